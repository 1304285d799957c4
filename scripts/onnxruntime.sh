#!/usr/bin/env bash
# Fetches ONNX Runtime's shared library for Linux x86-64 from the npm package
# onnxruntime-node (its C interface version 31 is the one the face engine
# asks for) into .deps/, checked against the SHA-256 below; idempotent.  The
# package comes through `npm pack`, which only downloads it: the package's own
# install script never runs.  Prints the library's path.
set -euo pipefail
cd "$(dirname "$0")/.."

VERSION=1.31.1
MEMBER=package/bin/napi-v6/linux/x64/libonnxruntime.so.1
SHA256=f19a4da48c4c65e0cdccff82354482f657fa91a3455b66174195b94ca55b0e6f
DEST=.deps/onnxruntime-node-$VERSION
LIB=$DEST/libonnxruntime.so.1

good() { [[ -f "$1" ]] && [[ "$(sha256sum "$1" | cut -d' ' -f1)" == "$SHA256" ]]; }

if ! good "$LIB"; then
    mkdir -p "$DEST"
    work=$(mktemp -d "$DEST/fetch.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && npm pack "onnxruntime-node@$VERSION" --ignore-scripts --silent >/dev/null)
    tar -xzf "$work/onnxruntime-node-$VERSION.tgz" -C "$work" "$MEMBER"
    if ! good "$work/$MEMBER"; then
        echo "onnxruntime: $MEMBER of onnxruntime-node@$VERSION does not have the expected SHA-256" >&2
        exit 1
    fi
    chmod 644 "$work/$MEMBER"
    mv "$work/$MEMBER" "$LIB"
fi
# Newer than this script, so that the build takes it as made (touched only
# when it is not, so that a build with nothing new copies nothing).
[[ "$LIB" -nt "$0" ]] || touch "$LIB"
echo "$PWD/$LIB"
