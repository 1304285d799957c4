// The thumbnails an import makes from the decode of its visual hashes.  Where
// that decode gives the very pixels that make_thumbnail would decode (a photo
// other than a JPEG; a JPEG that make_thumbnail decodes at full size, not
// shrunk on load), and make_thumbnail would not take an embedded thumbnail
// instead, the thumbnail is made from it by make_thumbnail's own steps: the
// same file, byte for byte.  The import keeps the JPEGs of the photos it
// keeps and writes them once its records are written, when the thumbnail
// workers would have written them; the workers then find them made.  Every
// other photo keeps the workers' road.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/phash.h"

namespace mirelda {

struct HashedPhoto {
    std::optional<VisualHash> visual;
    std::optional<std::string> thumbnail;  // the JPEG make_thumbnail would write
};

// visual_hash of `source`, with its thumbnail when the same decode gives it
// (none when it cannot be made: the workers try again later).
HashedPhoto hash_photo_for_import(const std::filesystem::path& source);

// The thumbnails made by an import for the photos it kept, by media id,
// until they are written.  Once they hold more than `most` bytes they are
// written at once, so that a long import holds no more.
class ImportThumbnails {
  public:
    static constexpr std::size_t kHeldBytes = 64u << 20;

    ImportThumbnails() = default;
    explicit ImportThumbnails(std::filesystem::path root, std::size_t most = kHeldBytes)
        : root_(std::move(root)), most_(most) {}

    void hold(std::int64_t id, std::string jpeg);
    // The item is gone again: its thumbnail is not written.
    void forget(std::int64_t id);
    // Writes each thumbnail, on several threads, under its id's name, unless
    // a finished thumbnail is there (make_thumbnail returns that one); then
    // holds none.  A thumbnail that cannot be written is left to the workers.
    void write_all();

  private:
    struct Held {
        std::int64_t id = 0;
        std::string jpeg;
    };
    std::filesystem::path root_;
    std::size_t most_ = kHeldBytes;
    std::vector<Held> held_;
    std::size_t bytes_ = 0;
};

}  // namespace mirelda
