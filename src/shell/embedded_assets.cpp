/*
 * Finds an interface file by binary search and decompresses it into a new string at each call, so
 * the caller owns the result.
 */
#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace mirelda::shell {

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
    // Relies on the table being sorted by path; lower_bound may also stop at the next greater key,
    // hence the equality test below.
    const EmbeddedAsset* it = std::lower_bound(
        begin(), end(), key, [](const EmbeddedAsset& a, std::string_view k) { return a.path < k; });
    if (it == end() || it->path != key) return std::nullopt;
    std::string out(it->plain_size, '\0');
    // Goes in as the room available and comes out as the bytes written; longer data fails to
    // decode, shorter data fails the comparison.
    std::size_t decoded = out.size();
    BrotliDecoderResult r = BrotliDecoderDecompress(
        it->compressed.size(), reinterpret_cast<const std::uint8_t*>(it->compressed.data()), &decoded,
        reinterpret_cast<std::uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->plain_size) return std::nullopt;
    return out;
}

EmbeddedAssetTable embedded_asset_table() {
    return EmbeddedAssetTable(generated::kInterfaceFiles, generated::kInterfaceFileCount);
}

std::string_view embedded_window_icon() {
    return generated::kWindowIconPng;
}

}  // namespace mirelda::shell
