#!/usr/bin/env bash
# The cache's ActionResult bytes against protoc, the protocol's own tool:
# what the encoder writes, read without a schema by --decode_raw, and what
# protoc writes from text with the API's field numbers, read by the decoder.
# Usage: ActionResultProtocTest.sh ACTION_RESULT_BYTES_EXE TESTS_CACHE_FOLDER
set -euo pipefail
tool=$1
here=$2
run="bash $here/../../scripts/wine-run.sh $tool"
proto=$here/protoc/remote_execution.proto
message=build.bazel.remote.execution.v2.ActionResult
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

check() { # NAME EXPECTED ACTUAL
    checks=$((checks + 1))
    if [ "$2" == "$3" ]; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        diff <(echo "$2") <(echo "$3") || true
        failures=$((failures + 1))
    fi
}

$run encode "Z:${work//\//\\}"

check "encoded empty result" '9 {
  1: "ferrulecc"
}' "$(protoc --decode_raw <"$work/empty.bin")"

check "encoded object" '2 {
  1: "obj/a.obj"
  2 {
    1: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
  }
}
9 {
  1: "ferrulecc"
}' "$(protoc --decode_raw <"$work/object.bin")"

# A negative int32 is the 64-bit two's complement of its varint.
check "encoded failed compile" '2 {
  1: "a.obj"
  2 {
    1: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
    2: 1234
  }
}
2 {
  1: "a.asm"
  2 {
    1: "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"
    2: 25769803776
  }
}
4: 18446744073709551614
9 {
  1: "ferrulecc"
}' "$(protoc --decode_raw <"$work/failed.bin")"

check "encoded inline bytes" '5: "bytes\000\377"
9 {
  1: "ferrulecc"
}' "$(protoc --decode_raw <"$work/inline.bin")"

# With the schema, the same bytes read as the API's typed fields.
check "encoded failed compile, typed" 'exit_code: -2' \
    "$(protoc --decode=$message -I "$here/protoc" "$proto" <"$work/failed.bin" | grep exit_code)"

decoded() { # TEXT: what the decoder makes of protoc's bytes for TEXT
    echo "$1" | protoc --encode=$message -I "$here/protoc" "$proto" >"$work/in.bin"
    $run decode "Z:${work//\//\\}\\in.bin" | tr -d '\r'
}

check "decoded result with fields it skips" 'file lib/x.obj 2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824 70000
file y.obj e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 0
exit_code -7
stdout_raw 4 bytes' "$(decoded '
output_files {
  path: "lib/x.obj"
  digest { hash: "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824" size_bytes: 70000 }
  is_executable: true
  contents: "inline"
}
output_directories { path: "out" tree_digest { hash: "ab" size_bytes: 1 } }
output_files {
  path: "y.obj"
  digest { hash: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" }
}
exit_code: -7
stdout_raw: "text"
stderr_digest { hash: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" size_bytes: 0 }
execution_metadata { worker: "elsewhere" }
')"

check "decoded result without files" 'exit_code 0
stdout_raw 4 bytes' "$(decoded 'stdout_raw: "only"')"

# A hash that is no digest makes the whole result unusable.
check "decoded result with a short hash" 'malformed' "$(decoded '
output_files { path: "a.obj" digest { hash: "abc" size_bytes: 3 } }')"

# Cut inside its last field, protoc's bytes are no result.
echo 'output_files { path: "a.obj" digest { hash: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" } }' |
    protoc --encode=$message -I "$here/protoc" "$proto" | head -c 40 >"$work/cut.bin"
check "decoded cut result" 'malformed' "$($run decode "Z:${work//\//\\}\\cut.bin" | tr -d '\r')"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
