#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, build-fuzz/) and runs each for a bounded time,
# one after the other:
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 60); TARGET names such as exif_block or
# decode_jpg (default: all).  Seeds: tests/fuzz/seeds and regressions, and
# files of the right kind from ../shared/corpus (whole when small, else
# their first bytes); what a run adds is kept in build-fuzz/corpus/.  Prints
# per target the inputs tried and the seconds.  A crash, leak, time-out or
# memory fault stops the script with the input saved under
# build-fuzz/artifacts/<target>/: once mended, it belongs in
# tests/fuzz/regressions/<target>/, which the test command replays.
# Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
    echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi

# clang 14 and its runtimes (libFuzzer, the sanitizers) from Debian.
need=()
command -v clang++-14 >/dev/null || need+=(clang-14)
[[ -f $(clang++-14 -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-x86_64.a ]] ||
    need+=(libclang-rt-14-dev)
if ((${#need[@]} > 0)); then
    echo "fuzz: installing ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
bash scripts/setup.sh

build=build-fuzz
if [[ ! -f $build/build.ninja ]]; then
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    # -O1 keeps the fuzzers fast and the asserts on.
    cmake -S . -B $build -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DMIRELDA_FUZZ=ON -DBUILD_TESTING=OFF \
        -DMIRELDA_BUILD_UI=OFF "${launcher[@]}"
fi
cmake --build $build --target fuzz_targets -j "${FUZZ_BUILD_JOBS:-2}"

all=(exif_block tiff_directory jpeg_segments bmff_boxes video_date media_kind
    decode_jpg decode_png decode_gif decode_bmp decode_tiff decode_webp decode_heic
    settings import_records update_manifest minisign zip_reader http_head http_body)
targets=("$@")
((${#targets[@]} > 0)) || targets=("${all[@]}")

corpus_source=../shared/corpus
# The longest input of each target: decoders get whole small photos, the
# other readers the first bytes that hold their structures.
max_len() {
    case $1 in
        decode_*) echo 65536 ;;
        exif_block | bmff_boxes | video_date | tiff_directory | jpeg_segments) echo 65536 ;;
        zip_reader) echo 65536 ;;
        *) echo 8192 ;;
    esac
}
# The corpus files (by extension) each target starts from.
extensions() {
    case $1 in
        exif_block) echo "jpg jpeg png webp heic heif tif tiff" ;;
        tiff_directory | decode_tiff) echo "tif tiff" ;;
        jpeg_segments | decode_jpg) echo "jpg jpeg" ;;
        bmff_boxes) echo "mp4 mov m4v 3gp 3g2 heic heif avif" ;;
        video_date) echo "mp4 mov m4v 3gp 3g2" ;;
        decode_png) echo "png" ;;
        decode_gif) echo "gif" ;;
        decode_bmp) echo "bmp" ;;
        decode_webp) echo "webp" ;;
        decode_heic) echo "heic heif avif" ;;
        zip_reader) echo "zip" ;;
        *) echo "" ;;
    esac
}
corpus_files() {  # extensions...
    local args=() ext
    for ext in "$@"; do args+=(-o -iname "*.$ext"); done
    find "$corpus_source" -type f \( "${args[@]:1}" \) -print0 | sort -z
}

# Fills build-fuzz/seeds/<target> from the shared corpus, once.
gather_seeds() {
    local t=$1 limit dir n=0 f
    limit=$(max_len "$t")
    dir=$build/seeds/$t
    [[ -d $dir ]] && return 0
    mkdir -p "$dir.part"
    if [[ -d $corpus_source ]]; then
        local exts
        read -ra exts <<<"$(extensions "$t")"
        if ((${#exts[@]} > 0)); then
            while IFS= read -r -d '' f; do
                head -c "$limit" "$f" >"$dir.part/$n"
                n=$((n + 1))
            done < <(corpus_files "${exts[@]}")
        fi
        case $t in
            tiff_directory)
                # The EXIF blocks of the JPEG photos are TIFF structures too.
                if command -v exiftool >/dev/null; then
                    while IFS= read -r -d '' f; do
                        exiftool -b -EXIF "$f" 2>/dev/null | head -c "$limit" >"$dir.part/$n" || true
                        [[ -s $dir.part/$n ]] && n=$((n + 1))
                    done < <(find "$corpus_source/exif" "$corpus_source/orientation" -type f -iname '*.jp*g' -print0)
                fi
                ;;
            media_kind)
                # "name\n" and the file's first bytes, for a file of each extension.
                while IFS= read -r -d '' f; do
                    { printf '%s\n' "$(basename "$f")"; head -c 512 "$f"; } >"$dir.part/$n"
                    n=$((n + 1))
                done < <(find "$corpus_source" -type f -size +0 -print0 | sort -z | awk -v RS='\0' -v ORS='\0' \
                    '{ n = split($0, p, "."); e = tolower(p[n]); if (!(e in seen)) { seen[e] = 1; print } }')
                ;;
        esac
    else
        echo "fuzz: $corpus_source is absent; $t starts from its checked-in seeds only"
    fi
    find "$dir.part" -type f -empty -delete
    mv "$dir.part" "$dir"
}

# The readers that take a path write their input under TMPDIR: a memory file
# system spares the disk.
if [[ -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

summary=()
for t in "${targets[@]}"; do
    program=$build/tests/fuzz/fuzz_$t
    [[ -x $program ]] || { echo "fuzz: no target $t" >&2; exit 2; }
    gather_seeds "$t"
    work=$build/corpus/$t
    artifacts=$build/artifacts/$t
    mkdir -p "$work" "$artifacts"
    dirs=("$work" "$build/seeds/$t")
    for d in tests/fuzz/seeds/$t tests/fuzz/regressions/$t; do [[ -d $d ]] && dirs+=("$d"); done
    log=$build/logs/$t.log
    mkdir -p "$(dirname "$log")"
    echo "fuzz: $t for ${seconds} s"
    start=$(date +%s.%N)
    rc=0
    "$program" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=20 -rss_limit_mb=2560 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}" >"$log" 2>&1 || rc=$?
    end=$(date +%s.%N)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')
    line=$(printf '%-16s %10s inputs in %4s s' "$t" "${execs:-?}" "$took")
    summary+=("$line")
    echo "$line"
    if ((rc != 0)); then
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|.*Test unit written|ERROR: libFuzzer)' "$log" | head -n 20 || true
        echo "fuzz: $t found a fault (exit $rc); the input is in $artifacts/, the log in $log" >&2
        exit 1
    fi
done
echo "fuzz: every target ran without a fault:"
printf '  %s\n' "${summary[@]}"
