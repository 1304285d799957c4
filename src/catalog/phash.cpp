#include "catalog/phash.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "catalog/decode/decode.h"
#include "catalog/decode/formats.h"
#include "catalog/decode/resize.h"
#include "core/files/kinds.h"
#include "platform/utf8.h"

// Stored hashes are compared with later ones: no fused multiply-add rounding.
#pragma GCC optimize("fp-contract=off")

namespace mirelda {
namespace {

// The extension rule of the hash: the text after the last "." of the file
// name, unless the name is "..", the dot comes first or the text is empty or
// not UTF-8; ASCII letters lowered.
std::string hash_extension(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    if (ext.empty() || !platform::is_valid_utf8(ext)) return {};
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

constexpr std::uint32_t kMiniatureWidth = 9, kMiniatureHeight = 8;

bool is_video_extension(std::string_view ext) {
    static constexpr std::array<std::string_view, 6> kVideo = {"mp4", "mov", "m4v", "mkv", "avi", "webm"};
    return std::find(kVideo.begin(), kVideo.end(), ext) != kVideo.end();
}

// One sample scaled to 0..1.
float unit_sample(const DecodedImage& img, std::size_t index) {
    switch (sample_type(img.layout)) {
        case SampleType::U8:
            return static_cast<float>(img.pixels[index]) / 255.0f;
        case SampleType::U16: {
            std::uint16_t v;
            std::memcpy(&v, img.pixels.data() + index * 2, 2);
            return static_cast<float>(v) / 65535.0f;
        }
        case SampleType::F32: {
            float v;
            std::memcpy(&v, img.pixels.data() + index * 4, 4);
            return v;
        }
    }
    return 0.0f;
}

// The difference hash of the 9 × 8 miniature: its grey values, then one bit
// per pair of neighbours in a row.
std::uint64_t hash_of_miniature(const DecodedImage& small) {
    const unsigned channels = channel_count(small.layout);
    std::array<std::uint8_t, 72> grey{};
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::size_t base = i * channels;
        float g = 0.0f;
        if (is_colour(small.layout)) {
            g = 0.2126f * unit_sample(small, base) + 0.7152f * unit_sample(small, base + 1) +
                0.0722f * unit_sample(small, base + 2);
        } else {
            g = unit_sample(small, base);
        }
        grey[i] = static_cast<std::uint8_t>(std::clamp(std::round(g * 255.0f), 0.0f, 255.0f));
    }
    std::uint64_t hash = 0;
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            if (grey[y * 9 + x] > grey[y * 9 + x + 1]) hash |= std::uint64_t{1} << (8 * y + x);
        }
    }
    return hash;
}

// A JPEG's rows go straight into the miniature as libjpeg makes them: the
// decoded picture is never held whole, and the sums are the ones the resize
// of a whole picture makes.
class MiniatureRows : public RowSink {
  public:
    // The rows go to `also` as well, unless it declines them.
    explicit MiniatureRows(RowSink* also) : also_(also) {}

    bool start(std::uint32_t width, std::uint32_t height, PixelLayout layout) override {
        if (width < 2 || height < 2) return false;
        pixels_ = std::uint64_t{width} * height;
        resizer_.emplace(width, height, layout, kMiniatureWidth, kMiniatureHeight);
        if (also_ != nullptr && !also_->start(width, height, layout)) also_ = nullptr;
        return true;
    }
    void add_row(const std::uint8_t* row) override {
        resizer_->add_row(row);
        if (also_ != nullptr) also_->add_row(row);
    }

    VisualHash finish() { return {hash_of_miniature(resizer_->finish()), pixels_}; }

  private:
    RowSink* also_;
    std::optional<TriangleResizer> resizer_;
    std::uint64_t pixels_ = 0;
};

bool is_jpeg_extension(std::string_view ext) {
    return ext == "jpg" || ext == "jpeg" || ext == "jfif";
}

// visual_hash, the decode shown to `also` when there is one.
std::optional<VisualHash> hash_and_show(const std::filesystem::path& file, PictureSink* also) {
    const std::string ext = hash_extension(file);
    if (is_video_extension(ext)) return std::nullopt;
    // The JPEG decoder that decode_photo would use, its rows streamed.
    if (is_jpeg_extension(lower_extension(file))) {
        MiniatureRows rows(also);
        if (!decode_jpeg_rows(file, rows)) return std::nullopt;
        return rows.finish();
    }
    DecodeLease lease;
    // A photo that does not decode has no visual hash; its thumbnail's own
    // decode is what says why.
    Result<DecodedImage> image = decode_photo(file, lease);
    if (!image.ok() || image->width < 2 || image->height < 2) return std::nullopt;
    const VisualHash hash = visual_hash_of(image.value());
    if (also != nullptr) also->picture(image.value());
    return hash;
}

}  // namespace

VisualHash visual_hash_of(const DecodedImage& image) {
    return {hash_of_miniature(resize_triangle(image, kMiniatureWidth, kMiniatureHeight)),
            std::uint64_t{image.width} * image.height};
}

std::optional<VisualHash> visual_hash(const std::filesystem::path& file) {
    return hash_and_show(file, nullptr);
}

std::optional<VisualHash> visual_hash(const std::filesystem::path& file, PictureSink& also) {
    return hash_and_show(file, &also);
}

std::string phash_text(std::uint64_t hash) {
    return fmt::format("{:016x}", hash);
}

std::optional<std::uint64_t> parse_phash(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (value > (~std::uint64_t{0} >> 4)) return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

Result<VisualIndex> load_visual_index(db::Connection& db) {
    db::Statement statement =
        TRY(db.prepare_cached("SELECT id, phash, pixels FROM media WHERE trashed_at IS NULL AND phash IS NOT "
                              "NULL AND pixels IS NOT NULL"));
    struct Row {
        std::int64_t id = 0;
        std::string phash;
        std::int64_t pixels = 0;
    };
    std::vector<Row> rows = TRY(statement.all_rows([](const db::Statement& s) -> Result<Row> {
        // One step at a time: a TRY inside a braced initialiser would leak the
        // members already built when a later one fails.
        Row row;
        row.id = TRY(s.get<std::int64_t>(0));
        row.phash = TRY(s.get<std::string>(1));
        row.pixels = TRY(s.get<std::int64_t>(2));
        return row;
    }));
    VisualIndex index;
    index.reserve(rows.size());
    for (const Row& row : rows) {
        std::optional<std::uint64_t> hash = parse_phash(row.phash);
        if (!hash || row.pixels <= 0) continue;
        index.push_back({row.id, *hash, static_cast<std::uint64_t>(row.pixels)});
    }
    return index;
}

bool visual_match_qualifies(const VisualIndexEntry& entry, std::uint64_t hash, std::uint64_t pixels) {
    return std::popcount(entry.hash ^ hash) <= kVisualMatchBits && entry.pixels >= pixels;
}

const VisualIndexEntry* best_visual_match(const VisualIndex& index, std::uint64_t hash,
                                          std::uint64_t pixels) {
    const VisualIndexEntry* best = nullptr;
    for (const VisualIndexEntry& entry : index) {
        if (!visual_match_qualifies(entry, hash, pixels)) continue;
        if (best == nullptr || entry.pixels >= best->pixels) best = &entry;
    }
    return best;
}

}  // namespace mirelda
