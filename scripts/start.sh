#!/usr/bin/env bash
# Builds everything and starts the program.  Without MIRELDA_LIBRARY it runs
# on a demo library beside the build, with settings of its own and a few
# generated sample photos imported at its first start, so that the user's
# pictures and settings are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh mirelda
if [[ -z "${MIRELDA_LIBRARY:-}" ]]; then
    demo="$PWD/demo-library"
    samples="$demo/samples"
    if [[ ! -d "$samples" ]]; then
        rm -rf "$samples.tmp"
        mkdir -p "$samples.tmp"
        # All at once, one thread each; a plasma drawn small and enlarged is
        # as smooth as a blurred one and takes a fraction of its time.
        pids=()
        for i in 1 2 3 4 5 6 7 8 9 10 11; do
            photo="$samples.tmp/photo-$i.jpg"
            (MAGICK_THREAD_LIMIT=1 convert -size 300x200 -seed "$i" plasma:fractal -resize 1200x800 "$photo" &&
                touch -d "2024-06-$((10 + i)) 1$((i % 10)):00:00" "$photo") &
            pids+=($!)
        done
        for pid in "${pids[@]}"; do wait "$pid"; done
        mv "$samples.tmp" "$samples"
    fi
    export MIRELDA_LIBRARY="$demo/Mirelda"
    export MIRRELDA_GLOBAL_CONFIG="$demo/settings/v3.json"
    export MIRELDA_SEED="$samples"
    export MIRELDA_SEED_LAYOUT=demo
fi
exec build/src/mirelda "$@"
