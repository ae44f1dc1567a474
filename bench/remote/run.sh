#!/usr/bin/env bash
# Times lookups on a local nginx build-cache server (the tests' CacheServer.sh)
# under Wine, straight and through a proxy that adds DELAY_MS to each answer:
#   bash bench/remote/run.sh [KEYS [HIT_BYTES [DELAY_MS]]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
keys=${1:-1000}
bytes=${2:-300}
delay=${3:-10}
export FERRULE_BUILD_TARGET=remotebench
source "$root/scripts/setup.sh"
ferrule_wine_start
server=$(mktemp -d)
proxy_pid=""
cleanup() {
    [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null
    bash "$root/tests/cache/CacheServer.sh" stop "$server"
}
trap cleanup EXIT
bash "$root/tests/cache/CacheServer.sh" start "$server" >/dev/null
port=$(cat "$server/port")
bench="$BUILD_DIR/bench/bin/remotebench.exe"

echo "## loopback"
wine "$bench" "http://127.0.0.1:$port/bench-$$" "$keys" "$bytes" | tr -d '\r'

python3 "$root/bench/remote/delay_proxy.py" "$port" "$delay" "$server/proxy-port" &
proxy_pid=$!
for _ in $(seq 50); do
    [ -s "$server/proxy-port" ] && break
    sleep 0.1
done
echo "## through a proxy adding $delay ms to each answer"
wine "$bench" "http://127.0.0.1:$(cat "$server/proxy-port")/bench-$$" "$keys" "$bytes" | tr -d '\r'
