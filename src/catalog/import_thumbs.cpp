#include "catalog/import_thumbs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "catalog/decode/formats.h"
#include "catalog/decode/resize.h"
#include "catalog/thumbs.h"
#include "core/atomic_file.h"
#include "core/files/layout.h"
#include "platform/threads.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// Makes the thumbnail from the decode of the visual hash, where that decode
// is the one make_thumbnail would make, and declines it otherwise.
class ThumbnailFromDecode : public PictureSink {
  public:
    explicit ThumbnailFromDecode(const fs::path& source) : source_(source) {}

    // A JPEG's rows at full size: the thumbnail's own decode only when it
    // would not shrink the picture on load.  The rows then go through the
    // resize that make_thumbnail gives the whole picture, or are kept whole
    // when the picture fits the box.  Such a picture is at most 1,600 pixels
    // across, or 3 rows high: its whole decode, which make_thumbnail holds,
    // lies far within the limit of one decode, and what is kept here beside
    // the streamed decode is not counted in the budget, like the miniature's
    // own rows.
    bool start(std::uint32_t width, std::uint32_t height, PixelLayout layout) override {
        if (jpeg_shrink_for_box(width, height, kThumbBox) != 1) return false;
        height_ = height;
        if (width > kThumbBox || height > kThumbBox) {
            const ImageSize size = fit_in_box(width, height, kThumbBox);
            resizer_.emplace(width, height, layout, size.width, size.height);
        } else {
            whole_.width = width;
            whole_.height = height;
            whole_.layout = layout;
            whole_.pixels.resize(whole_.row_bytes() * height);
        }
        taking_rows_ = true;
        return true;
    }
    void add_row(const std::uint8_t* row) override {
        if (rows_ == height_) return;
        if (resizer_) {
            resizer_->add_row(row);
        } else {
            std::memcpy(whole_.pixels.data() + rows_ * whole_.row_bytes(), row, whole_.row_bytes());
        }
        ++rows_;
    }

    // Any other photo: make_thumbnail decodes it the same way, whole.  What
    // the thumbnail adds beside the picture (a resize's rows, the fitted
    // picture and its copies) is not counted, as on make_thumbnail's road.
    void picture(const DecodedImage& image) override {
        jpeg_ = thumbnail_of_picture(image, image.width, image.height, thumbnail_orientation(source_));
    }

    // The thumbnail, once the decode has succeeded; none when it was declined.
    std::optional<std::string> finish() {
        if (!taking_rows_) return std::move(jpeg_);
        if (rows_ != height_) return std::nullopt;
        DecodedImage fitted = resizer_ ? resizer_->finish() : std::move(whole_);
        return thumbnail_of_fitted(std::move(fitted), thumbnail_orientation(source_));
    }

  private:
    fs::path source_;
    bool taking_rows_ = false;
    std::uint32_t height_ = 0;
    std::uint32_t rows_ = 0;
    std::optional<TriangleResizer> resizer_;
    DecodedImage whole_;
    std::optional<std::string> jpeg_;
};

}  // namespace

HashedPhoto hash_photo_for_import(const fs::path& source) {
    HashedPhoto out;
    // make_thumbnail takes the embedded thumbnail without decoding the photo.
    if (embedded_thumbnail_of(source)) {
        out.visual = visual_hash(source);
        return out;
    }
    ThumbnailFromDecode thumbnail(source);
    out.visual = visual_hash(source, thumbnail);
    if (out.visual) out.thumbnail = thumbnail.finish();
    return out;
}

void ImportThumbnails::hold(std::int64_t id, std::string jpeg) {
    bytes_ += jpeg.size();
    held_.push_back({id, std::move(jpeg)});
    if (bytes_ > most_) write_all();
}

void ImportThumbnails::forget(std::int64_t id) {
    std::erase_if(held_, [&](const Held& h) {
        if (h.id != id) return false;
        bytes_ -= h.jpeg.size();
        return true;
    });
}

void ImportThumbnails::write_all() {
    if (held_.empty()) return;
    std::error_code ec;
    // A failure here shows in the writes below.
    fs::create_directories(thumbs_dir(root_), ec);
    platform::run_on_threads(held_.size(), std::max(1u, std::thread::hardware_concurrency()),
                             [&](std::size_t i) {
                                 const fs::path thumb = thumb_path(root_, held_[i].id);
                                 if (is_finished_thumbnail(thumb)) return;
                                 // Not written, it is made by the workers.
                                 (void)write_file_atomically(thumb, held_[i].jpeg);
                             });
    held_.clear();
    bytes_ = 0;
}

}  // namespace mirelda
