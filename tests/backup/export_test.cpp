// Exports on a library of the test's own: plain copies byte for byte, JPEG
// copies of at most 1600 pixels at quality 70 that carry no metadata (read
// back with exiftool and ImageMagick), names that never replace a file, the
// items that are passed over, links in the copies' way and a destination
// drive unplugged during a run.
#include "backup/export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "backup/export_jpeg.h"
#include "catalog/image_fixtures.h"
#include "catalog/thumbs.h"
#include "core/library_fixture.h"
#include "core/state.h"
#include "core/tasks.h"
#include "support/small_disk.h"

namespace mirelda::test {
namespace {

namespace fs = std::filesystem;

TEST(ExportJpeg, TheLongerSideBecomes1600) {
    struct Row {
        std::uint32_t w, h;
        ImageSize size;
    };
    // 5000x1 scaled by 1600/5000 gives a height of 0.32, and 1x40000 a width of 0.04: both are
    // expected as 1, so a side does not fall to zero pixels. 1601x3 gives 2.998 and must come out
    // as 3, which cutting off the fraction would turn into 2. 800x600 keeps its size, as a small
    // picture is not enlarged.
    const Row rows[] = {
        {4000, 3000, {1600, 1200}}, {3000, 4000, {1200, 1600}}, {5000, 1, {1600, 1}},
        {1600, 1600, {1600, 1600}}, {1601, 3, {1600, 3}},       {800, 600, {800, 600}},
        {3264, 2448, {1600, 1200}}, {1, 40000, {1, 1600}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        EXPECT_EQ(export_size(r.w, r.h), r.size);
    }
}

TEST(ExportJpeg, NamesTakeTheStemAndJpg) {
    // Just the last extension gives way, so archive.tar.gz keeps its .tar. The dot that opens
    // .hidden starts no extension, and the new one is added behind the whole name. An empty name
    // has no stem to take, so the item's id, 42 here, stands in for it.
    const std::pair<const char*, const char*> rows[] = {
        {"IMG_1.HEIC", "IMG_1.jpg"}, {"archive.tar.gz", "archive.tar.jpg"},
        {".hidden", ".hidden.jpg"},  {"sans extension", "sans extension.jpg"},
        {"a.jpg", "a.jpg"},          {"", "42.jpg"},
    };
    for (const auto& [name, expected] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(export_jpeg_name(name, 42), expected);
    }
}

class ExportTest : public AppLibraryTest {
  public:
    void SetUp() override {
        AppLibraryTest::SetUp();
        // The cases compare the whole listing of dest with what they expect, so it has to start
        // without files from another case.
        dest = fresh_dir("export");
    }
    // Registers the item first, then puts a real JPEG at its path, so that the compressed export
    // has something to decode. The check is an EXPECT because gtest's ASSERT macros return without
    // a value and do not compile in a function that returns an id.
    std::int64_t add_photo(const std::string& rel, std::uint32_t w, std::uint32_t h) {
        const std::int64_t id = add(rel, std::nullopt, true);
        EXPECT_TRUE(write_jpeg(pattern_rgb(w, h), root / rel, 92));
        return id;
    }
    // The row is turned into a video by SQL once it exists. The content is a byte pattern and no
    // real film, which is enough because exports are expected to hand videos over byte for byte,
    // even when compression is asked for.
    std::int64_t add_video(const std::string& rel) {
        const std::int64_t id = add(rel, std::nullopt, true, pattern_bytes(70'000, 9));
        sql("UPDATE media SET kind = 'video' WHERE id = " + std::to_string(id));
        return id;
    }
    // What exiftool reads of one tag, "" when it is absent.
    static std::string tag(const fs::path& file, const std::string& name) {
        // The result of find_tool is dereferenced without a test, so a case has to make sure that
        // exiftool is there before it calls this. The option -s3 prints the bare value without the
        // tag's name, which leaves just the line end to strip.
        ProcessResult r = run_process({find_tool("exiftool")->string(), "-s3", "-" + name, file.string()});
        while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
        return r.out;
    }

    fs::path dest;
};

TEST_F(ExportTest, PlainCopiesAreTheSameBytesUnderTheirNames) {
    const std::int64_t photo = add("Vacances/plage.jpg", "Vacances", false, pattern_bytes(600'000, 1));
    const std::int64_t video = add_video("À trier/film.mp4");
    Result<std::uint32_t> written = export_media_files(handle, {photo, video}, false, dest.string());
    ASSERT_TRUE(written.ok()) << error_text(written.error());
    EXPECT_EQ(written.value(), 2u);
    // Each entry reads name=content. The two sources lie in different folders of the library, yet
    // both copies land directly in dest, with no sub-folder made for them.
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"film.mp4=" + pattern_bytes(70'000, 9),
                                                       "plage.jpg=" + pattern_bytes(600'000, 1)}));
    const auto events = task_events();
    ASSERT_FALSE(events.empty());
    // The quotes belong to the search: they tell the plain title "Partage" from "Partage
    // compressé", which has no quote right after its first word.
    EXPECT_NE(events.front().find("\"Partage\""), std::string::npos) << events.front();
    // By the time the export returns, its task must have left the list of running tasks. The cases
    // that end in an error check the same.
    EXPECT_TRUE(app_state(handle).tasks.copy().empty());
}

TEST_F(ExportTest, CompressedPhotosAreSmallJpegsWithoutMetadata) {
    if (!find_tool("exiftool") || !find_tool("identify"))
        GTEST_SKIP() << "exiftool or ImageMagick is missing";
    const std::int64_t big = add_photo("À trier/IMG_1.jpg", 4000, 3000);
    const fs::path source = root / "À trier/IMG_1.jpg";
    // The source gets a place, a maker, an author and a date, so that their absence from the copy
    // means something. With -overwrite_original exiftool leaves no backup of the untouched file
    // beside the photo in the library.
    ASSERT_TRUE(run_tool(*find_tool("exiftool"),
                         {"-q", "-overwrite_original", "-GPSLatitude=48.8584", "-GPSLatitudeRef=N",
                          "-GPSLongitude=2.2945", "-GPSLongitudeRef=E", "-Make=Appareil", "-XMP:Creator=Anne",
                          "-DateTimeOriginal=2024:05:01 10:00:00", source.string()}));
    // Reads one tag back before the export. Had the tags not been written, the checks for empty
    // output further down would pass without proving anything.
    ASSERT_EQ(tag(source, "GPSLatitudeRef"), "North");
    const std::int64_t small = add_photo("À trier/petite.png.jpg", 640, 480);
    const std::int64_t video = add_video("À trier/film.mp4");
    // Text under a .png name cannot be decoded. The export is expected to fall back to a plain
    // copy, which keeps the name cassée.png instead of taking .jpg, and to count it among the four
    // files written.
    const std::int64_t broken = add("À trier/cassée.png", std::nullopt, true, "pas une image");

    Result<std::uint32_t> written =
        export_media_files(handle, {big, small, video, broken}, true, dest.string());
    ASSERT_TRUE(written.ok()) << error_text(written.error());
    EXPECT_EQ(written.value(), 4u);

    const fs::path out = dest / "IMG_1.jpg";
    ASSERT_TRUE(fs::exists(out));
    // 4000x3000 shrinks by 1600/4000 = 0.4, hence 1600x1200. The 640x480 photo below is under the
    // limit and keeps its width.
    EXPECT_EQ(tag(out, "ImageWidth"), "1600");
    EXPECT_EQ(tag(out, "ImageHeight"), "1200");
    EXPECT_EQ(run_process({find_tool("identify")->string(), "-format", "%Q", out.string()}).out, "70");
    // Nothing of the camera, the place or the author leaves with the copy.
    EXPECT_EQ(run_process({find_tool("exiftool")->string(), "-s", "-EXIF:all", "-XMP:all", "-GPS:all",
                           "-ICC_Profile:all", out.string()})
                  .out,
              "");
    EXPECT_EQ(tag(out, "GPSLatitude"), "");
    EXPECT_EQ(tag(dest / "petite.png.jpg", "ImageWidth"), "640");
    EXPECT_EQ(read_file(dest / "film.mp4"), pattern_bytes(70'000, 9));
    EXPECT_EQ(read_file(dest / "cassée.png"), "pas une image");
    const auto events = task_events();
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.front().find("Partage compressé"), std::string::npos);
}

TEST_F(ExportTest, NothingInTheDestinationIsEverReplaced) {
    const std::int64_t a_png = add("À trier/a.png", std::nullopt, true);
    // JPEG bytes under a PNG name: the PNG decoder refuses them.
    ASSERT_TRUE(write_jpeg(pattern_rgb(40, 30), root / "À trier/a.png", 90));
    const std::int64_t a_jpg = add_photo("À trier/a.jpg", 40, 30);
    const std::int64_t plain = add("Album/doc.txt", "Album", false, "le document");
    write_file(dest / "doc.txt", "déjà là");

    // The same item is asked for twice while doc.txt is already taken. The first copy becomes
    // doc-2.txt and the second doc-3.txt: numbers start at 2, go before the extension, and also
    // step around files written earlier in the same run.
    Result<std::uint32_t> written = export_media_files(handle, {plain, plain}, false, dest.string());
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), 2u);
    EXPECT_EQ(read_file(dest / "doc.txt"), "déjà là");
    EXPECT_EQ(read_file(dest / "doc-2.txt"), "le document");
    EXPECT_EQ(read_file(dest / "doc-3.txt"), "le document");

    const fs::path second = fresh_dir("export");
    // All three items share the stem a. The photo asked for twice gives a.jpg and a-2.jpg. The
    // third would need yet another number if it became a JPEG, but as a plain copy it keeps its
    // own extension and a.png is free.
    written = export_media_files(handle, {a_jpg, a_jpg, a_png}, true, second.string());
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), 3u);
    EXPECT_TRUE(fs::exists(second / "a.jpg"));
    EXPECT_TRUE(fs::exists(second / "a-2.jpg"));
    // A .png that holds a JPEG does not decode as a PNG: copied as it is.
    EXPECT_TRUE(fs::exists(second / "a.png"));
}

TEST_F(ExportTest, MissingItemsMakeTheCountSmallerWithoutAnError) {
    const std::int64_t here = add("À trier/ici.jpg", std::nullopt, true, "ici");
    const std::int64_t gone = add("À trier/parti.jpg", std::nullopt, true, "parti");
    fs::remove(root / "À trier/parti.jpg");
    // Two ways to be missing: 9999 is an id without a row, and gone has a row whose file was
    // deleted. Both are passed over and the run goes on to the last item, so one file is counted
    // out of three ids.
    Result<std::uint32_t> written = export_media_files(handle, {9999, gone, here}, false, dest.string());
    ASSERT_TRUE(written.ok()) << error_text(written.error());
    EXPECT_EQ(written.value(), 1u);
    EXPECT_EQ(listing(dest), std::vector<std::string>{"ici.jpg=ici"});
    // An empty request is a success with a count of 0, not an error. The share relies on the count
    // to tell that there is nothing to show.
    EXPECT_EQ(export_media_files(handle, {}, false, dest.string()).value(), 0u);
}

TEST_F(ExportTest, ADestinationThatIsNoFolderIsRefusedWithoutATask) {
    const std::int64_t id = add("À trier/a.jpg", std::nullopt, true, "a");
    write_file(dest / "fichier", "x");
    // One path does not exist and the other is a regular file; both give the same message. The
    // folder has to be checked before the task starts, or the list of events below would not be
    // empty.
    for (const fs::path& bad : {dest / "absent", dest / "fichier"}) {
        Result<std::uint32_t> written = export_media_files(handle, {id, id}, true, bad.string());
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(error_text(written.error()), "Dossier de destination introuvable.");
    }
    EXPECT_TRUE(task_events().empty());
}

TEST_F(ExportTest, ALinkNamedLikeAPartFileIsNeverWrittenThrough) {
    const std::string bytes = "les octets de la photo";
    const std::int64_t plain = add("Album/p.jpg", "Album", false, bytes);
    const std::int64_t photo = add_photo("Album/q.jpg", 64, 48);
    const fs::path outside = fresh_dir("dehors");
    write_file(outside / "precieux.txt", "à ne pas toucher");
    struct Case {
        const char* what;
        std::int64_t id;
        bool compressed;
        const char* name;
    };
    for (const Case& c :
         {Case{"a plain copy", plain, false, "p.jpg"}, Case{"a JPEG copy", photo, true, "q.jpg"}}) {
        SCOPED_TRACE(c.what);
        const fs::path folder = fresh_dir("export");
        // The planted link bears the name of the copy plus .part. Opening that path for writing in
        // the ordinary way would follow the link and overwrite precieux.txt outside the
        // destination. Both kinds of copy are tried, so that a change to either one is covered.
        fs::create_symlink(outside / "precieux.txt", folder / (std::string(c.name) + ".part"));
        Result<std::uint32_t> written = export_media_files(handle, {c.id}, c.compressed, folder.string());
        ASSERT_TRUE(written.ok()) << error_text(written.error());
        EXPECT_EQ(written.value(), 1u);
        EXPECT_EQ(listing(outside), std::vector<std::string>{"precieux.txt=à ne pas toucher"});
        // symlink_status does not follow links, unlike status. The check therefore fails if the
        // planted link itself ended up under the final name, even though it leads to a regular
        // file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / c.name)));
        if (!c.compressed) {
            EXPECT_EQ(read_file(folder / c.name), bytes);
        }
        EXPECT_EQ(listing(folder).size(), 1u) << "a part file stayed";
    }
}

TEST_F(ExportTest, ADestinationUnpluggedDuringAnExportEndsItAndWritesNothingOnTheDiskBeneath) {
    const std::vector<std::int64_t> ids = {
        add("À trier/1.jpg", std::nullopt, true, pattern_bytes(100'000, 1)),
        add("À trier/2.jpg", std::nullopt, true, pattern_bytes(100'000, 2)),
        add("À trier/3.jpg", std::nullopt, true, pattern_bytes(100'000, 3))};
    // The destination at the top of a drive (its mount point stays, empty)
    // or in a folder on it (gone with the drive).
    for (const char* below : {"", "Export"}) {
        SCOPED_TRACE(std::string("destination: '") + below + "'");
        // 4 << 20 is 4 MiB, far more than the 300,000 bytes of the three photos, so a full disk
        // cannot be what ends the run.
        SmallDisk disk(4 << 20);
        if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
        const fs::path folder = disk.path() / below;
        fs::create_directories(folder);
        // The export blocks while it is paused, so it needs a thread of its own while this one
        // pulls the drive. Without launch::async the call could be deferred until get(), and the
        // task would not be reached before that. The lambda refers to folder and ids, which are
        // declared before the future and so outlive it.
        std::future<Result<std::uint32_t>> run = std::async(std::launch::async, [&] {
            return export_media_files(handle, ids, false, folder.string(), pause_at_first_block("share"));
        });
        ASSERT_TRUE(task_reached("share", 1));
        // The order matters: wait until the export has reached its pause, unmount, and only then
        // let it go on. Unmounting earlier would test a missing destination at the start, which
        // another case covers.
        disk.unmount();
        set_task_paused(handle, "share", false);
        Result<std::uint32_t> ended = run.get();
        ASSERT_FALSE(ended.ok()) << ended.value() << " written";
        EXPECT_EQ(error_text(ended.error()), "Dossier de destination introuvable.");
        // With the drive gone, this path shows the directory under the mount point. An export that
        // created its folder again, or went on writing to the same path, would leave files there.
        EXPECT_TRUE(listing(disk.path()).empty()) << "the export wrote on the disk beneath the drive";
        EXPECT_TRUE(app_state(handle).tasks.copy().empty());
    }
}

TEST_F(ExportTest, AStoredPathWithDotDotEndsTheRunAndKeepsWhatWasWritten) {
    const std::int64_t first = add("À trier/a.jpg", std::nullopt, true, "a");
    const std::int64_t bad = add("À trier/b.jpg", std::nullopt, true, "b");
    sql("UPDATE media SET rel_path = '../dehors.jpg' WHERE id = " + std::to_string(bad));
    // The file b.jpg still exists; it is the stored path that is refused. Unlike a missing item,
    // this ends the run: the third id would have given a-2.jpg, but just the first copy is there.
    // That one holds the text "a", no picture, so it was copied as it is despite the compressed
    // mode.
    Result<std::uint32_t> written = export_media_files(handle, {first, bad, first}, true, dest.string());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(error_text(written.error()), "Chemin invalide.");
    EXPECT_EQ(listing(dest), std::vector<std::string>{"a.jpg=a"});
    EXPECT_TRUE(app_state(handle).tasks.copy().empty());
}

}  // namespace
}  // namespace mirelda::test
