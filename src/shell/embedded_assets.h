// The interface files built from ui/ into ui/dist and compiled into the
// program (brotli-compressed, sorted by key), and the window icon.  The
// table only points at that constant data; each lookup decompresses anew.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirelda::shell {

struct EmbeddedAsset {
    std::string_view path;        // key: "/index.html", "/assets/index-….js"
    std::string_view compressed;  // brotli (RFC 7932)
    std::size_t plain_size = 0;
};

class EmbeddedAssetTable {
  public:
    EmbeddedAssetTable() = default;
    // `files` sorted by key, without repeats.
    EmbeddedAssetTable(const EmbeddedAsset* files, std::size_t count) : files_(files), count_(count) {}

    // The decompressed bytes of that file, or none when the key is not in the
    // table or its data does not decode.
    std::optional<std::string> get(std::string_view key) const;
    const EmbeddedAsset* begin() const { return files_; }
    const EmbeddedAsset* end() const { return files_ + count_; }
    std::size_t size() const { return count_; }

  private:
    const EmbeddedAsset* files_ = nullptr;
    std::size_t count_ = 0;
};

// The program's own interface files.
EmbeddedAssetTable embedded_asset_table();
// The program's icon (PNG, 128 × 128).
std::string_view embedded_window_icon();

// Written by the build (the generated source).
namespace generated {
extern const EmbeddedAsset kInterfaceFiles[];
extern const std::size_t kInterfaceFileCount;
extern const std::string_view kWindowIconPng;
}  // namespace generated

}  // namespace mirelda::shell
