#include "faces/covers.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "catalog/decode/decode.h"
#include "catalog/decode/resize.h"
#include "catalog/thumbs.h"
#include "core/atomic_file.h"
#include "faces/face_match.h"
#include "faces/face_rows.h"
#include "platform/durable_file.h"

namespace mirelda {

namespace fs = std::filesystem;

fs::path person_cover_path(const fs::path& library_root, std::int64_t person_id) {
    return faces_dir(library_root) / (std::to_string(person_id) + ".jpg");
}

namespace {

bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// The user's choice, while it is still one of the person's own faces.
std::optional<std::int64_t> chosen_cover_face(db::Connection& db, std::int64_t person_id) {
    // A failed read is taken as no choice: the mean face still gives a cover.
    Result<std::optional<std::int64_t>> found = chosen_cover_face_id(db, person_id);
    return found.ok() ? found.value() : std::nullopt;
}

Result<std::optional<std::int64_t>> face_closest_to_mean(db::Connection& db, std::int64_t person_id) {
    const std::vector<FaceEmbedding> faces = TRY(read_person_faces(db, person_id));
    if (faces.empty()) return std::optional<std::int64_t>{};
    if (faces.size() == 1) return std::optional<std::int64_t>{faces.front().id};
    Embedding mean{};
    for (const FaceEmbedding& f : faces) {
        for (std::size_t i = 0; i < kEmbeddingValues; ++i) mean[i] += f.embedding[i];
    }
    const float count = static_cast<float>(faces.size());
    for (float& v : mean) v /= count;
    std::int64_t best = faces.front().id;
    float best_similarity = face_similarity(faces.front().embedding, mean);
    for (std::size_t i = 1; i < faces.size(); ++i) {
        const float s = face_similarity(faces[i].embedding, mean);
        if (s >= best_similarity) {  // the later face wins a tie
            best = faces[i].id;
            best_similarity = s;
        }
    }
    return std::optional<std::int64_t>{best};
}

// The image put whole under the cover's name, so that the interface never
// reads half a cover; a failure leaves the old cover.  Face images are
// written durably and only ever replaced, so the cover can share the
// image's data through a second name: no copy and no flush under the
// catalogue lock.  Where the filesystem has no hard links, the bytes are
// copied and flushed.
void copy_face_image(const fs::path& image, const fs::path& cover) {
    if (!is_plain_file(image)) return;
    std::error_code ec;
    if (fs::file_size(image, ec) == 0 || ec) return;
    if (platform::link_file_over(image, cover).ok()) return;
    std::ifstream in(image, std::ios::binary);
    if (!in) return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty()) return;
    (void)write_file_atomically(cover, bytes);  // a failure leaves the old cover
}

DecodedImage centre_square(const DecodedImage& image) {
    const std::uint32_t side = std::max<std::uint32_t>(std::min(image.width, image.height), 1);
    const std::uint32_t left = (image.width - side) / 2;
    const std::uint32_t top = (image.height - side) / 2;
    DecodedImage out;
    out.width = side;
    out.height = side;
    out.layout = image.layout;
    const std::size_t pixel = bytes_per_pixel(image.layout);
    const std::size_t row = out.row_bytes();
    out.pixels.resize(row * side);
    for (std::uint32_t y = 0; y < side; ++y) {
        const std::uint8_t* from =
            image.pixels.data() + (std::size_t{top} + y) * image.row_bytes() + left * pixel;
        std::copy(from, from + row, out.pixels.data() + std::size_t{y} * row);
    }
    return out;
}

std::optional<std::string> best_photo(AppState& state, std::int64_t person_id) {
    auto db = state.catalog.lock();
    // A failed read passes the person over, as one without a photo.
    Result<std::optional<std::string>> found = best_photo_path(*db, person_id);
    return found.ok() ? found.value() : std::nullopt;
}

}  // namespace

Result<void> refresh_person_cover(const fs::path& library_root, db::Connection& db, std::int64_t person_id) {
    std::optional<std::int64_t> face = chosen_cover_face(db, person_id);
    if (!face) face = TRY(face_closest_to_mean(db, person_id));
    if (face) {
        copy_face_image(faces_dir(library_root) / ("f" + std::to_string(*face) + ".jpg"),
                        person_cover_path(library_root, person_id));
    }
    return ok();
}

void make_missing_covers(AppState& state) {
    const fs::path library = state.settings.copy().libraryPath;
    std::vector<std::int64_t> persons;
    {
        auto db = state.catalog.lock();
        Result<std::vector<std::int64_t>> ids = list_person_ids(*db);
        if (!ids.ok()) return;
        persons = std::move(ids).release_value();
    }
    for (std::int64_t person : persons) {
        const fs::path cover = person_cover_path(library, person);
        if (is_plain_file(cover)) continue;
        std::optional<std::string> rel = best_photo(state, person);
        if (!rel) continue;
        Result<fs::path> file = safe_join(library, *rel);
        if (!file.ok()) continue;
        // A photo that does not decode leaves the person without a cover, as
        // every failure of cover making does, without a word.
        Result<DecodedImage> photo = open_photo_upright(file.value());
        if (!photo.ok() || photo->width == 0 || photo->height == 0) continue;
        const DecodedImage square = to_rgb8(centre_square(photo.value()));
        std::error_code ec;  // a missing folder shows as a failed write, which is dropped
        fs::create_directories(cover.parent_path(), ec);
        // A failed write leaves the person without a cover, like any failure above.
        (void)write_jpeg(resize_triangle(square, kCoverSide, kCoverSide), cover, kCoverQuality);
    }
}

void build_missing_covers(const platform::AppHandle& app) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    make_missing_covers(app_state(app));
}

void remove_person_cover(const std::filesystem::path& library_root, std::int64_t person_id) {
    std::error_code ignored;  // a cover left behind is only a stale file, never shown
    std::filesystem::remove(person_cover_path(library_root, person_id), ignored);
}

}  // namespace mirelda
