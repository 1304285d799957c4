// Every reader of files the program did not write (media in the library, an
// import's source) refuses what is not a regular file reached without a link:
// a named pipe would hold it for ever, a device would give it endless or
// empty data, and a link may lead anywhere.  Each fails at once instead.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "catalog/dates.h"
#include "catalog/decode/decode.h"
#include "catalog/decode/formats.h"
#include "catalog/decode/input_file.h"
#include "catalog/embedded_thumb.h"
#include "catalog/hash.h"
#include "catalog/phash.h"
#include "catalog/thumbs.h"
#include "catalog/video.h"
#include "catalog/video_thumbs.h"
#include "core/files/copy.h"
#include "core/files/kinds.h"
#include "date_fixtures.h"
#include "image_fixtures.h"
#include "non_regular_file_fixtures.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longer than any of these reads takes on a small file, far shorter than the
// wait on a pipe that no one writes.
constexpr auto kPrompt = 5s;

struct Reader {
    const char* name;
    const char* file;  // the fixture it reads: special files are made under the same extension
    // True when the read succeeded.
    std::function<bool(const fs::path&)> read;
};

class SpecialFiles : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(test::fresh_dir("special"));
        make_fixtures(*dir_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static void make_fixtures(const fs::path& dir) {
        const auto convert = test::find_tool("convert");
        const auto exiftool = test::find_tool("exiftool");
        const auto heif_enc = test::find_tool("heif-enc");
        const auto ffmpeg = test::find_tool("ffmpeg");
        if (!convert || !exiftool || !heif_enc || !ffmpeg) {
            missing_ = "convert, exiftool, heif-enc and ffmpeg are needed";
            return;
        }
        const fs::path ppm = dir / "source.ppm";
        test::write_ppm(ppm, test::pattern_rgb(320, 240));
        for (const char* name : {"photo.png", "photo.gif", "photo.tif", "photo.bmp", "photo.webp"})
            ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), (dir / name).string()}));
        ASSERT_TRUE(test::run_tool(
            *heif_enc, {"-q", "90", (dir / "photo.png").string(), "-o", (dir / "photo.heic").string()}));
        // A camera's JPEG: a date, an orientation and a thumbnail in its EXIF block.
        const fs::path thumb = dir / "thumb.jpg";
        ASSERT_TRUE(
            test::run_tool(*convert, {ppm.string(), "-resize", "160x120", "-quality", "95", thumb.string()}));
        ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "-quality", "90", (dir / "photo.jpg").string()}));
        ASSERT_TRUE(test::run_tool(
            *exiftool,
            {"-q", "-overwrite_original", "-DateTimeOriginal=2019:05:04 10:11:12", "-Orientation#=6",
             "-ThumbnailImage<=" + thumb.string(), (dir / "photo.jpg").string()}));
        ASSERT_TRUE(test::run_tool(
            *ffmpeg,
            {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=5", "-t", "1", "-c:v", "mpeg4",
             "-metadata", "creation_time=2018-03-02T01:02:03Z", "-y", (dir / "clip.mp4").string()}));
        // The modification times differ from the dates inside, so that a date
        // read from a file's content can be told from its fallback.
        for (const char* name : {"photo.jpg", "clip.mp4"}) test::set_mtime_unix(dir / name, 1'000'000'000);
    }

    // A named pipe, a link to the fixture and a device node (the kind of
    // /dev/null), each under the fixture's extension; the device is left out
    // where this process may not make one.
    static std::vector<std::pair<std::string, fs::path>> specials(const Reader& r, const fs::path& here) {
        const fs::path fixture = *dir_ / r.file;
        const std::string ext = fixture.extension().string();
        std::vector<std::pair<std::string, fs::path>> out;
        test::make_pipe(here / ("pipe" + ext));
        out.emplace_back("pipe", here / ("pipe" + ext));
        fs::create_symlink(fixture, here / ("link" + ext));
        out.emplace_back("link", here / ("link" + ext));
        if (test::make_null_device(here / ("device" + ext)))
            out.emplace_back("device", here / ("device" + ext));
        return out;
    }

    static fs::path* dir_;
    static std::string missing_;
};

fs::path* SpecialFiles::dir_ = nullptr;
std::string SpecialFiles::missing_;

std::vector<Reader> readers(const fs::path& scratch) {
    auto decodes = [](const fs::path& p) { return decode_photo(p).ok(); };
    auto measured = [](const fs::path& p) { return image_header_size(p).width != 0; };
    return {
        {"InputFile::open", "photo.jpg", [](const fs::path& p) { return InputFile().open(p); }},
        {"read_whole_file", "photo.jpg", [](const fs::path& p) { return read_whole_file(p).ok(); }},
        {"read_exif_date", "photo.jpg", [](const fs::path& p) { return read_exif_date(p).has_value(); }},
        {"read_exif_orientation", "photo.jpg",
         [](const fs::path& p) { return read_exif_orientation(p) == 6; }},
        {"capture_date of a photo", "photo.jpg",
         [](const fs::path& p) { return capture_date(p) == "2019-05-04T10:11:12"; }},
        {"capture_date of a video", "clip.mp4",
         [](const fs::path& p) { return capture_date(p) == "2018-03-02T01:02:03"; }},
        {"video_date", "clip.mp4", [](const fs::path& p) { return video_date(p).has_value(); }},
        {"decode_photo jpg", "photo.jpg", decodes},
        {"decode_photo png", "photo.png", decodes},
        {"decode_photo gif", "photo.gif", decodes},
        {"decode_photo tif", "photo.tif", decodes},
        {"decode_photo bmp", "photo.bmp", decodes},
        {"decode_photo webp", "photo.webp", decodes},
        {"decode_photo heic", "photo.heic", decodes},
        {"decode_photo_for_box jpg", "photo.jpg",
         [](const fs::path& p) { return decode_photo_for_box(p, 400).ok(); }},
        {"image_header_size jpg", "photo.jpg", measured},
        {"image_header_size png", "photo.png", measured},
        {"image_header_size gif", "photo.gif", measured},
        {"image_header_size tif", "photo.tif", measured},
        {"image_header_size bmp", "photo.bmp", measured},
        {"image_header_size webp", "photo.webp", measured},
        {"read_embedded_thumbnail", "photo.jpg",
         [](const fs::path& p) { return read_embedded_thumbnail(p).has_value(); }},
        {"detect_media_kind", "photo.jpg",
         [](const fs::path& p) { return detect_media_kind(p).has_value(); }},
        {"hash_file_content", "photo.jpg", [](const fs::path& p) { return hash_file_content(p).ok(); }},
        {"copy_file_via_part", "photo.jpg",
         [scratch](const fs::path& p) { return copy_file_via_part(p, scratch / "copy.jpg").ok(); }},
        {"visual_hash", "photo.jpg", [](const fs::path& p) { return visual_hash(p).has_value(); }},
        {"ffmpeg_video_thumbnail", "clip.mp4",
         [scratch](const fs::path& p) {
             const fs::path thumb = scratch / "thumbs" / "1.jpg";
             std::error_code ec;
             fs::remove(thumb, ec);
             return ffmpeg_video_thumbnail(find_ffmpeg(), p, thumb, 30s).has_value();
         }},
    };
}

TEST_F(SpecialFiles, EachReaderFailsAtOnceForAPipeALinkAndADevice) {
    if (!missing_.empty()) GTEST_SKIP() << missing_;
    const fs::path scratch = test::fresh_dir("special-out");
    for (const Reader& r : readers(scratch)) {
        SCOPED_TRACE(r.name);
        // The fixture itself reads: a failure below is the special file's.
        ASSERT_TRUE(r.read(*dir_ / r.file));
        const fs::path here = test::fresh_dir("special-files");
        for (const auto& [kind, file] : specials(r, here)) {
            SCOPED_TRACE(kind);
            bool succeeded = true;
            const fs::path& read = file;
            EXPECT_TRUE(test::ends_within(kPrompt, [&] { succeeded = r.read(read); }, {read}));
            EXPECT_FALSE(succeeded);
        }
    }
}

}  // namespace
}  // namespace mirelda
