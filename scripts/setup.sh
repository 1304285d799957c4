#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those
# that are missing, then fetches ONNX Runtime's library (scripts/onnxruntime.sh)
# and makes the substitute face recogniser (scripts/recogniser.sh)
# (idempotent).  Run as root, or with sudo available.
#
# Every start and build runs it, so once all is in place it writes a stamp
# (.deps/setup.stamp): the hash of this script and of the scripts it runs,
# the time the package database last changed, the library's path and the
# recogniser's.  While they hold and both files are there, it stops at once
# instead of asking dpkg about every package again.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
stamp="$here/../.deps/setup.stamp"

setup_key() {
    local scripts dpkg
    scripts=$(cat "$here/setup.sh" "$here/onnxruntime.sh" "$here/recogniser.sh" "$here/recogniser-wrap.py" |
        sha256sum | cut -d' ' -f1)
    dpkg=$(stat -c %Y /var/lib/dpkg/status 2>/dev/null || echo none)
    echo "$scripts $dpkg"
}

if [[ -f "$stamp" ]] && command -v npm >/dev/null 2>&1; then
    { read -r key && read -r ort_lib && read -r recogniser; } <"$stamp" || true
    if [[ "${key:-}" == "$(setup_key)" && -f "${ort_lib:-}" && -f "${recogniser:-}" ]]; then exit 0; fi
fi

PACKAGES=(
    # build
    build-essential cmake ninja-build pkg-config git ca-certificates
    libsqlite3-dev nlohmann-json3-dev libfmt-dev libicu-dev librust-blake3-dev
    libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev libwebp-dev libheif-dev libheif1
    libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
    libcurl4-openssl-dev libsodium-dev zlib1g-dev
    # the Debian package: CPack computes its Depends with dpkg-shlibdeps
    dpkg-dev
    # the substitute face recogniser is wrapped with it (scripts/recogniser.sh)
    python3-onnx
    # the window's video playback: GStreamer's demuxers (MP4, MOV, WebM) and
    # decoders (H.264, HEVC, AAC and others through libav; VP8, VP9)
    gstreamer1.0-plugins-good gstreamer1.0-libav
    # tests
    googletest libgtest-dev libgmock-dev xvfb xauth sqlite3
    imagemagick libimage-exiftool-perl libheif-examples ffmpeg b3sum libvips-tools libjpeg-turbo-progs
    # the style check: the layout (.clang-format) and clang-tidy's checks (.clang-tidy)
    clang-format clang-tidy
    # the share's tests run a session bus of their own; the backup's bench compares with rsync
    dbus-daemon rsync
    chromium x11-utils
    # the update tests: a certificate of their own, Debian's minisign for interop
    openssl libssl-dev minisign
    # the tests of the system's texts in the user's language: libc's French
    # messages and the locale fr_FR.UTF-8 (generated below)
    locales libc-l10n
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# The interface is built with Node.js and npm; a machine that has them (the
# CI image ships a newer Node.js than Debian's) keeps its own.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
if ((${#missing[@]} > 0)); then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The locale the tests of French system texts read, added to the generated
# ones only when it is missing.
if ! locale -a 2>/dev/null | grep -qix 'fr_FR\.utf-\?8'; then
    echo "setup: generating the locale fr_FR.UTF-8"
    $SUDO sed -i 's/^# *\(fr_FR\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
    if ! grep -qx 'fr_FR.UTF-8 UTF-8' /etc/locale.gen; then
        echo 'fr_FR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen
fi

# The face engine's runtime, put beside the program by the build, and the
# recogniser a build embeds when it is not given SFace.
ort_lib=$(bash "$here/onnxruntime.sh")
recogniser=$(bash "$here/recogniser.sh")

mkdir -p "$(dirname "$stamp")"
tmp=$(mktemp "$stamp.XXXXXX")
printf '%s\n%s\n%s\n' "$(setup_key)" "$ort_lib" "$recogniser" >"$tmp"
mv "$tmp" "$stamp"
