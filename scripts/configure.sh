#!/usr/bin/env bash
# Sourced by the scripts that configure a build folder.

# ferrule_configure SOURCE BUILD [cmake options...]: configures BUILD from
# SOURCE. A build folder configured from another path (a clone copied or
# moved after a build) is configured afresh instead of failing on its cache.
ferrule_configure() {
    local source=$1 build=$2
    shift 2
    local cache=$build/CMakeCache.txt fresh=()
    if [ -f "$cache" ]; then
        local home cached
        home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
        cached=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
        # Compared as real paths: a path through a symbolic link is no move.
        if [ "$(realpath -m "$home")" != "$(realpath -m "$source")" ] ||
            [ "$(realpath -m "$cached")" != "$(realpath -m "$build")" ]; then
            echo "ferrule: $build was configured from $home; configuring it afresh" >&2
            fresh=(--fresh)
        fi
    fi
    cmake "${fresh[@]}" -S "$source" -B "$build" "$@"
}
