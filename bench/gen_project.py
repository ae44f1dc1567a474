#!/usr/bin/env python3
"""Writes a deterministic C++ project for the benchmarks.

Headers are spread over several include folders and included by name only, so
the compiler searches the folders in order (the misses are what file caches
save). Some headers are included by every source, each "group" header by about
a tenth of the sources, the rest by a few. Every header has an include guard.
"""
import argparse
import json
import os
import random


def header_text(name, rng, lines):
    guard = name.upper().replace(".", "_") + "_INCLUDED"
    out = [f"#ifndef {guard}", f"#define {guard}", ""]
    stem = name[:-2]
    for i in range(lines // 6):
        out += [
            f"#define {stem.upper()}_LIMIT_{i} ({rng.randint(1, 1 << 20)})",
            f"typedef struct {stem}_rec{i} {{ int id; unsigned flags; char tag[{rng.randint(4, 32)}]; }} {stem}_rec{i};",
            f"static inline int {stem}_get{i}(const {stem}_rec{i}* r) {{ return r->id + {stem.upper()}_LIMIT_{i}; }}",
            f"/* {stem} accessor {i}: kept small so the preprocessor does real work per byte */",
            f"#if {stem.upper()}_LIMIT_{i} > 1000",
            f"enum {{ {stem}_big{i} = 1 }};\n#endif",
        ]
    out += ["", f"#endif /* {guard} */", ""]
    return "\n".join(out)


def source_text(index, includes, rng):
    out = [f'#include "{h}"' for h in includes]
    out.append("")
    for f in range(rng.randint(3, 8)):
        out += [
            f"int unit{index}_fn{f}(int a, int b)",
            "{",
            f"    int s = a * {rng.randint(2, 9)} + b;",
            "    for (int i = 0; i < b; ++i) s += i ^ a;",
            "    return s;",
            "}",
            "",
        ]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--sources", type=int, default=40)
    ap.add_argument("--headers", type=int, default=12, help="headers included by each source")
    ap.add_argument("--dirs", type=int, default=6, help="include folders")
    ap.add_argument("--header-lines", type=int, default=120)
    ap.add_argument("--pool-headers", type=int, default=0,
                    help="headers a few sources each include (default: three per include)")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    common_count = max(1, args.headers // 4)
    group_count = max(1, args.headers // 4)
    groups = 10
    pool_count = args.pool_headers or max(args.headers * 3, 20)

    common = [f"common{i}.h" for i in range(common_count)]
    grouped = [[f"group{g}_{i}.h" for i in range(group_count)] for g in range(groups)]
    pool = [f"part{i}.h" for i in range(pool_count)]
    all_headers = common + [h for g in grouped for h in g] + pool
    folder_of = {h: f"inc{rng.randrange(args.dirs)}" for h in all_headers}

    for d in range(args.dirs):
        os.makedirs(os.path.join(args.out, f"inc{d}"), exist_ok=True)
    os.makedirs(os.path.join(args.out, "src"), exist_ok=True)
    for h in all_headers:
        with open(os.path.join(args.out, folder_of[h], h), "w", newline="\r\n") as f:
            f.write(header_text(h, rng, args.header_lines))

    sources = []
    source_includes = []
    for s in range(args.sources):
        own = rng.sample(pool, max(0, args.headers - common_count - group_count))
        includes = common + grouped[s % groups] + own
        source_includes.append(includes)
        name = f"src/unit{s:04d}.cpp"
        with open(os.path.join(args.out, name), "w", newline="\r\n") as f:
            f.write(source_text(s, includes, rng))
        sources.append(name)

    touch = grouped[0][0]
    manifest = {
        "sources": sources,
        "include_dirs": [f"inc{d}" for d in range(args.dirs)],
        "touch_header": f"{folder_of[touch]}/{touch}",
        "touch_dependents": [s for i, s in enumerate(sources) if i % groups == 0],
        "distinct_files": len(sources) + len(all_headers),
        # What the include search of each source asks for, in order.
        "header_folders": folder_of,
        "source_includes": source_includes,
    }
    with open(os.path.join(args.out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)


if __name__ == "__main__":
    main()
