# Sourced: the fixed Wine environment of every build, test and demo run.
FERRULE_ROOT=${FERRULE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${FERRULE_WINEPREFIX:-$FERRULE_ROOT/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export TZ=UTC

# A persistent server, detached from the caller's pipes, so that Wine's helper
# processes never keep a test runner waiting. A second start is refused by the
# running server at once. The first boot creates the prefix (a few seconds).
ferrule_wine_start() {
    mkdir -p "$WINEPREFIX"
    setsid wineserver -p </dev/null >/dev/null 2>&1 &
    setsid wineboot </dev/null >/dev/null 2>&1
}

ferrule_wine_stop() {
    wineserver -k 2>/dev/null || true
}
