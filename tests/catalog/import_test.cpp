/*
 * Runs folder imports against temporary libraries and compares what they leave: the summary,
 * catalogue rows, inbox files, records on disk and progress events. The Import fixture drives the
 * whole path through run_import, from checking the source to writing the summary, while the
 * ImportPieces and ImportTallyTest cases call single stages such as the clean-up, the walk and the
 * tally. Several tests act from inside an import through SQL triggers on the media table, which
 * refuse a row, hold the importing thread or fill the disk at a known moment. In a summary,
 * imported, duplicates and failed add up to examined, except that a folder or photo the walk could
 * not read is failed without being examined.
 */
#include "catalog/import.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <map>

#include "catalog/import_fixtures.h"
#include "catalog/library_photos.h"
#include "catalog/thumb_queue.h"
#include "catalog/thumbs.h"
#include "core/library_fixture.h"
#include "support/ordinary_user.h"
#include "support/small_disk.h"
#include "support/thumb_queue_idle.h"
#include "support/too_deep_folder.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// Every file below `dir` as "relative path=size", sorted.
std::map<std::string, std::string> tree_of(const fs::path& dir) {
    // The values are the files' whole contents, so comparing the maps taken before and after an
    // import shows a changed byte as well as an added or lost file. Folders have no entry of their
    // own.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file()) out[fs::relative(it->path(), dir).string()] = test::read_file(it->path());
    }
    return out;
}

// `source` sits beside the library root, because a folder inside the library or one that contains
// it is refused. It is only a path after SetUp: the tests create it when they put files in it.
class Import : public test::AppLibraryTest {
  protected:
    void SetUp() override {
        AppLibraryTest::SetUp();
        source = root.parent_path() / "carte";
    }

    // `allowed` says whether the originals may be offered for deletion; it decides
    // canDeleteSources and whether the list of deletable originals is written.
    Result<ImportResult> run(bool allowed = false) { return run_import(handle, source, allowed); }

    // One string per row with its columns joined by "|". The last column is 1 when the photo has a
    // visual hash and 0 for videos and for photos that could not be decoded.
    std::vector<std::string> inbox_rows() {
        return test::sql_rows(db, "SELECT name, rel_path, kind, phash IS NOT NULL FROM media ORDER BY name");
    }

    // Payloads in the order they were emitted. Call task_events() first when the count matters:
    // its marker comes after the events of the run, so none is still on its way.
    std::vector<std::string> progress() {
        std::vector<std::string> out;
        for (const auto& e : app->events_named("import-progress")) out.push_back(e.payload);
        return out;
    }

    fs::path source;
};

// Of the eight files examined, five are imported (a, b, c, clip, coupée), two are duplicates
// (Lot/a.jpg by content, c-petite.jpg by look) and one fails (refus.jpg). c-petite.jpg is also the
// one inferior file, and notes.txt and the hidden photo are the two ignored.
TEST_F(Import, MixedFolderGivesSummaryRowsAndFilesTogether) {
    REQUIRE_MEDIA_TOOLS();
    ASSERT_TRUE(test::make_photo(*convert, source / "a.jpg", 1));
    ASSERT_TRUE(test::make_photo(*convert, source / "b.jpg", 2));
    ASSERT_TRUE(test::make_photo(*convert, source / "c.jpg", 3, 128, 96));
    ASSERT_TRUE(test::make_photo(*convert, root.parent_path() / "d.jpg", 4));
    ASSERT_TRUE(test::make_video(*ffmpeg, source / "clip.mp4"));
    fs::create_directories(source / "Lot");
    fs::copy_file(source / "a.jpg", source / "Lot" / "a.jpg");  // exact duplicate
    ASSERT_TRUE(
        test::make_smaller_copy(*convert, source / "c.jpg", source / "Lot" / "c-petite.jpg"));  // visual
    // The first 300 bytes still start like a JPEG, so the file is taken as a photo and imported,
    // but it cannot be decoded and its row has no visual hash. The whole photo stays outside
    // `source`, so it is not imported itself.
    test::write_file(source / "coupée.jpg", test::read_file(root.parent_path() / "d.jpg").substr(0, 300));
    ASSERT_TRUE(test::make_photo(*convert, source / "refus.jpg", 5));
    test::write_file(source / "notes.txt", "pas un média");
    fs::copy_file(source / "b.jpg", source / ".cachée.jpg");
    // A system folder is not entered at all: its photo is neither examined nor counted as ignored.
    fs::create_directories(source / "$RECYCLE.BIN");
    fs::copy_file(source / "b.jpg", source / "$RECYCLE.BIN" / "jetée.jpg");
    // The catalogue refuses one row: that file fails, the others go on.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON media WHEN NEW.name = 'refus.jpg' "
        "BEGIN SELECT RAISE(ABORT, 'ligne refusée'); END");
    const auto before = tree_of(source);

    auto result = run();
    ASSERT_TRUE(result.ok()) << error_text(result.error());
    const ImportSummary& s = result.value().summary;
    EXPECT_EQ(s, (ImportSummary{5, 2, 1, 8, std::string("ligne refusée"), 0, false, std::nullopt, 1, 2}));
    EXPECT_EQ(inbox_rows(),
              (std::vector<std::string>{"a.jpg|À trier/a.jpg|photo|1", "b.jpg|À trier/b.jpg|photo|1",
                                        "c.jpg|À trier/c.jpg|photo|1", "clip.mp4|À trier/clip.mp4|video|0",
                                        "coupée.jpg|À trier/coupée.jpg|photo|0"}));
    EXPECT_EQ(test::names_in(inbox_dir(root)),
              (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "clip.mp4", "coupée.jpg"}));
    EXPECT_EQ(test::read_file(inbox_dir(root) / "c.jpg"), before.at("c.jpg"));
    EXPECT_EQ(test::names_in(import_tmp_dir(root)), std::vector<std::string>{});
    // An import reads the source and must leave it untouched, including the files it refused or
    // ignored.
    EXPECT_EQ(tree_of(source), before);
    std::vector<std::string> ids;
    for (auto id : result.value().ids) ids.push_back(std::to_string(id));
    // Both sides are ordered as text, where "10" comes before "9"; a numeric sort on one side
    // would make them differ once ids reach two digits.
    std::sort(ids.begin(), ids.end());
    auto row_ids = test::sql_rows(db, "SELECT id FROM media ORDER BY CAST(id AS TEXT)");
    EXPECT_EQ(ids, row_ids);
    EXPECT_EQ(load_last_import(root), s);
    EXPECT_FALSE(fs::exists(deletable_originals_path(root)));

    auto tasks = task_events();  // its marker follows every event of the run
    auto events = progress();
    // One event announces the preparation, with a total still at 0, then one follows for each of
    // the 8 files examined. The name in the last event is left open, so the test does not depend
    // on the order of the walk.
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0], R"({"current":0,"filename":"Préparation…","total":0})");
    EXPECT_NE(events[8].find(R"({"current":8,"filename":")"), std::string::npos);
    EXPECT_NE(events[8].find(R"(","total":8})"), std::string::npos);
    ASSERT_FALSE(tasks.empty());
    EXPECT_NE(tasks.front().find(R"("id":"import","label":"Import")"), std::string::npos) << tasks.front();
    EXPECT_EQ(tasks.back(), R"({"tasks":[]})");

    // The same folder again brings nothing new.
    auto again = run();
    ASSERT_TRUE(again.ok());
    // The five files imported the first time now count as duplicates along with the two earlier
    // ones, 5 + 2 = 7, and refus.jpg fails again. coupée.jpg is recognised although it has no
    // visual hash, so a duplicate does not need one.
    EXPECT_EQ(again.value().summary,
              (ImportSummary{0, 7, 1, 8, std::string("ligne refusée"), 0, false, std::nullopt, 1, 2}));
    EXPECT_TRUE(again.value().ids.empty());
    EXPECT_EQ(inbox_rows().size(), 5u);
    EXPECT_EQ(test::names_in(inbox_dir(root)).size(), 5u);
    EXPECT_EQ(test::names_in(import_tmp_dir(root)), std::vector<std::string>{});
}

TEST_F(Import, DeletableOriginalsWhenSourceDeletionIsAllowed) {
    // The PNG signature is enough for a file to count as a photo; what follows makes the content.
    // Both files have the same bytes, so one is imported and the other is an exact duplicate.
    test::write_file(source / "one.png", std::string("\x89PNG\r\n\x1a\n", 8) + "one");
    test::write_file(source / "Lot" / "same.png", std::string("\x89PNG\r\n\x1a\n", 8) + "one");
    // Leftovers named part-… in the temporary folder go when an import runs, while a file with
    // another name there is not the import's to delete.
    test::write_file(root / ".mirelda" / "import-tmp" / "part-1-1", "left by a crash");
    test::write_file(root / ".mirelda" / "import-tmp" / "other", "kept");
    auto result = run(true);
    ASSERT_TRUE(result.ok()) << error_text(result.error());
    EXPECT_EQ(result.value().summary, (ImportSummary{1, 1, 0, 2, std::nullopt, 2, true, std::nullopt, 0, 0}));
    // The exact duplicate is deletable too, since the library holds the same bytes.
    ASSERT_EQ(result.value().deletable.size(), 2u);
    EXPECT_EQ(read_deletable_originals(root).value(), result.value().deletable);
    EXPECT_EQ(test::names_in(import_tmp_dir(root)), std::vector<std::string>{"other"});

    // Without it the list goes.
    auto plain = run(false);
    // A run that may not delete sources removes the list of the run before, which would otherwise
    // still name originals as deletable.
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain.value().summary.canDeleteSources);
    EXPECT_FALSE(fs::exists(deletable_originals_path(root)));
}

TEST_F(Import, SourcesThatAreRefused) {
    const char* not_folder = "Choisissez un dossier qui contient des photos ou des vidéos.";
    const char* library =
        "Ce dossier fait partie de la bibliothèque, ou la contient. Choisissez un autre dossier.";
    test::write_file(root.parent_path() / "file.jpg", "x");
    // The library is refused as itself, from inside, from its parent and through a path with "."
    // and "..", so the comparison cannot rest on the text as typed.
    const std::pair<fs::path, const char*> cases[] = {
        {root.parent_path() / "absent", not_folder},
        {root.parent_path() / "file.jpg", not_folder},
        {root, library},
        {inbox_dir(root), library},
        {root.parent_path(), library},
        {root / "." / "À trier" / ".." / "À trier/", library},
    };
    for (const auto& [path, text] : cases) {
        auto r = run_import(handle, path, false);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(error_text(r.error()), text) << path;
    }
    // The check comes before the task starts: a refused source shows neither progress nor a task.
    EXPECT_TRUE(progress().empty());
    EXPECT_TRUE(task_events().empty());
    EXPECT_TRUE(check_import_source(root, root.parent_path() / "Photos-bis").error().is_message());
    // The same path is accepted as soon as the folder exists; lying next to the library is no
    // obstacle.
    fs::create_directories(root.parent_path() / "Photos-bis");
    EXPECT_TRUE(check_import_source(root, root.parent_path() / "Photos-bis").ok());
}

TEST(ImportPieces, ClearImportTmpRemovesWhatEndedWritersLeft) {
    test::TestLibrary lib = test::fresh_library("clear");
    const std::string own = std::to_string(getpid());
    // No process has the id 0: its files are those of a writer that ended.
    const std::string other = "0";
    struct Case {
        fs::path file;
        bool removed;
    };
    // The near misses stay: an id that is not a number, a name with two numbers instead of three,
    // and a part-… name outside the import's temporary folder.
    const Case cases[] = {
        {import_tmp_dir(lib.root) / "part-1-1", true},
        {import_tmp_dir(lib.root) / "part-1-1.part", true},
        {import_tmp_dir(lib.root) / "other", false},
        {thumbs_dir(lib.root) / ("7.jpg.tmp-" + other + "-3-123456"), true},
        {previews_dir(lib.root) / ("7-full.jpg.tmp-" + other + "-0-9"), true},
        // A write of this process in progress.
        {thumbs_dir(lib.root) / ("8.jpg.tmp-" + own + "-4-55"), false},
        {thumbs_dir(lib.root) / "7.jpg", false},
        {thumbs_dir(lib.root) / "7.jpg.tmp-x-3-1", false},
        {thumbs_dir(lib.root) / "7.jpg.tmp-12-3", false},
        {thumbs_dir(lib.root) / "part-1-2", false},
    };
    for (const auto& c : cases) test::write_file(c.file, "reste");
    // A folder whose name fits the pattern is kept, because the clean-up removes files only.
    fs::create_directories(thumbs_dir(lib.root) / ("9.jpg.tmp-" + other + "-1-1"));
    clear_import_tmp(lib.root);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.file), !c.removed) << c.file;
    EXPECT_TRUE(fs::is_directory(thumbs_dir(lib.root) / ("9.jpg.tmp-" + other + "-1-1")));
}

TEST(ImportPieces, FileNamesAndWalk) {
    // Characters such as ":", "?", "|" and tab become "_", and blanks at both ends and dots at the
    // end are dropped. "/s/a:b?c .jpg " thus gives "a_b_c .jpg", where the blank before the
    // extension stays. A name with nothing left, or a path without one, falls back to "photo.jpg".
    const std::pair<const char*, const char*> names[] = {
        {"/s/a:b?c .jpg ", "a_b_c .jpg"}, {"/s/. . .", "photo.jpg"}, {"/s/ x\ty.jpg", "x_y.jpg"},
        {"/s/..", "photo.jpg"},           {"/", "photo.jpg"},        {"/s/été|1.JPG..", "été_1.JPG"},
    };
    for (const auto& [in, out] : names) EXPECT_EQ(import_file_name(in), out) << in;

    fs::path dir = test::fresh_dir("walk");
    test::write_file(dir / ".hidden" / "x.png", std::string("\x89PNG\r\n\x1a\n", 8));
    fs::path inside = dir / "src";
    test::write_file(inside / "p.png", std::string("\x89PNG\r\n\x1a\n", 8));
    test::write_file(inside / "fake.png", "not a png");
    test::write_file(inside / ".dot.png", std::string("\x89PNG\r\n\x1a\n", 8));
    test::write_file(inside / "node_modules" / "q.png", std::string("\x89PNG\r\n\x1a\n", 8));
    fs::create_symlink(inside / "p.png", inside / "link.png");
    ImportScan scan = scan_import_source(inside);
    EXPECT_EQ(scan.files, std::vector<fs::path>{inside / "p.png"});
    // The two ignored are fake.png, whose content is no image, and the hidden .dot.png. The
    // symbolic link and the photo in node_modules are passed over without being counted.
    EXPECT_EQ(scan.ignored, 2u);
    // A hidden folder yields nothing even when it is the starting point of the walk, although
    // x.png itself is not hidden.
    ImportScan hidden = scan_import_source(dir / ".hidden");
    EXPECT_TRUE(hidden.files.empty());
    EXPECT_EQ(hidden.ignored, 0u);
}

// Plays the import loop by hand. p100 goes in first; p400 looks the same but is larger, so no
// entry qualifies as its match and it is imported too, after which the tally drops p100. q400 then
// meets an entry of equal size and is a visual duplicate.
TEST(ImportTallyTest, LargerSimilarPhotoReplacesSmallerOnesOfTheRun) {
    test::TestLibrary lib = test::fresh_library("tally");
    const fs::path src = lib.root.parent_path() / "src";
    // Three similar photos of 100, 400 and 400 pixels, in this order.
    const std::uint64_t h = 0xF0F0F0F0F0F0F0F0u;
    const std::pair<std::string, std::uint64_t> photos[] = {
        {"p100.jpg", 100}, {"p400.jpg", 400}, {"q400.jpg", 400}};
    ImportTally tally(lib.root, lib.db, true, {});
    std::vector<std::int64_t> made;
    for (const auto& [name, pixels] : photos) {
        test::write_file(src / name, "content of " + name);
        // The smallest photo's hash differs in its three lowest bits, ending in F7 instead of F0,
        // so the match has to accept near hashes and not just equal ones.
        std::uint64_t hash = h ^ (pixels == 100 ? 0b111u : 0u);
        // Starts as a visual duplicate; the branch below replaces it when the file is really
        // imported.
        Result<ImportOutcome> outcome = ImportOutcome{ImportOutcome::Kind::VisualDuplicate};
        bool duplicate = false;
        for (const auto& e : tally.index()) duplicate |= visual_match_qualifies(e, hash, pixels);
        if (!duplicate) {
            auto imported = import_one_file(lib.root, lib.db, src / name, name, true, tally.index());
            ASSERT_TRUE(imported.ok());
            made.push_back(imported.value().id);
            outcome =
                ImportOutcome{ImportOutcome::Kind::Imported, imported.value().id, VisualHash{hash, pixels}};
        }
        // The replacement happens here: adding the larger photo removes the smaller one's row and
        // inbox file, so the index seen by the next round no longer holds it.
        tally.add(src / name, std::move(outcome));
    }
    ASSERT_EQ(made.size(), 2u);
    ImportResult r = tally.take_result(3, 0);
    // Two files were imported but one was replaced, which leaves 1. The replaced p100 and the
    // refused q400 both count as duplicates and as inferior. Just p400 is deletable: the other two
    // look alike, but their bytes are not in the library.
    EXPECT_EQ(r.summary, (ImportSummary{1, 2, 0, 3, std::nullopt, 1, true, std::nullopt, 2, 0}));
    EXPECT_EQ(r.ids, std::vector<std::int64_t>{made[1]});
    EXPECT_EQ(r.deletable, std::vector<fs::path>{src / "p400.jpg"});
    EXPECT_EQ(test::names_in(inbox_dir(lib.root)), std::vector<std::string>{"p400.jpg"});
    EXPECT_EQ(test::sql_rows(lib.db, "SELECT name FROM media"), std::vector<std::string>{"p400.jpg"});
    EXPECT_TRUE(fs::exists(src / "p100.jpg"));
}

// The photo of `seed` (far from the other seeds' for the visual hash) at w × h.
void write_grid_photo(const fs::path& file, unsigned seed, std::uint32_t w, std::uint32_t h) {
    // A failed ASSERT leaves this helper, not the test that called it.
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(write_jpeg(test::grid_picture(seed, w, h), file, 90)) << file;
}

// make_thumbnail of a copy of `photo` in a library of its own.
std::string worker_thumbnail(const fs::path& photo) {
    // Gives the reference bytes: what a thumbnail worker makes of the same photo. The library is
    // separate, so the id 1 and the file written for it cannot mix with those of the import under
    // test.
    const fs::path root = test::fresh_dir("worker") / "Mirelda";
    fs::create_directories(root / "À trier");
    fs::copy_file(photo, root / "À trier" / photo.filename());
    std::optional<fs::path> thumb = make_thumbnail(root, 1, "À trier/" + photo.filename().string());
    EXPECT_TRUE(thumb.has_value()) << photo;
    return thumb ? test::read_file(*thumb) : std::string();
}

// Detects a rewrite even when the bytes are the same: replacing the file by a rename changes the
// inode, and writing in place changes the modification time.
struct FileStamp {
    ino_t inode = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return {st.st_ino, std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The photos whose thumbnail make_thumbnail would make from the same decode
// as their visual hash have it when the import ends, the workers' own file;
// the workers then only announce them, and make the others.
TEST_F(Import, TheThumbnailsOfItsDecodesAreThereWhenItEndsAndTheWorkersKeepThem) {
    write_grid_photo(source / "small.jpg", 1, 300, 200);
    write_grid_photo(source / "fitted.jpg", 2, 1500, 1000);
    write_grid_photo(source / "shrunk.jpg", 3, 2000, 1500);  // decoded shrunk on load for its thumbnail
    auto result = run();
    ASSERT_TRUE(result.ok()) << error_text(result.error());
    ASSERT_EQ(result.value().ids.size(), 3u);
    // The result gives ids without names, so the catalogue supplies the link. Rows are cut at the
    // first "=", which none of the three file names contains.
    std::map<std::string, std::int64_t> ids;
    for (const std::string& row : test::sql_rows(db, "SELECT name || '=' || id FROM media"))
        ids[row.substr(0, row.find('='))] = std::stoll(row.substr(row.find('=') + 1));

    std::map<std::string, FileStamp> stamps;
    for (const char* name : {"small.jpg", "fitted.jpg"}) {
        SCOPED_TRACE(name);
        const fs::path thumb = thumb_path(root, ids.at(name));
        ASSERT_TRUE(fs::exists(thumb));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole JPEG files.
        EXPECT_TRUE(test::read_file(thumb) == worker_thumbnail(source / name));
        stamps[name] = stamp_of(thumb);
    }
    // Its thumbnail comes from a decode shrunk on load, not from the one that gave the visual
    // hash, so the import leaves it to the workers.
    EXPECT_FALSE(fs::exists(thumb_path(root, ids.at("shrunk.jpg"))));
    EXPECT_EQ(test::names_in(thumbs_dir(root)).size(), 2u);

    // As the import command queues them.
    request_thumbnails(handle, result.value().ids);
    // Three events are expected although two thumbnails exist already: the workers announce those
    // as well. Waiting for the queue to settle afterwards lets a surplus event or a late rewrite
    // show up in the checks below.
    ASSERT_TRUE(app->wait_for_events("thumb-ready", 3));
    ASSERT_TRUE(test::thumb_queue_settles());
    std::vector<std::string> ready;
    for (const auto& e : app->events_named("thumb-ready")) ready.push_back(e.payload);
    std::vector<std::string> expected;
    for (std::int64_t id : result.value().ids)
        expected.push_back(fmt::format(R"({{"id":{},"path":"{}"}})", id, thumb_path(root, id).string()));
    // The workers may finish in any order, so both lists are sorted before they are compared.
    std::sort(ready.begin(), ready.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ready, expected);
    for (const auto& [name, stamp] : stamps)
        EXPECT_EQ(stamp_of(thumb_path(root, ids.at(name))), stamp) << name;
    EXPECT_TRUE(test::read_file(thumb_path(root, ids.at("shrunk.jpg"))) ==
                worker_thumbnail(source / "shrunk.jpg"));
}

// A photo that a larger similar one of the same run replaces gets no thumbnail.
TEST(ImportTallyTest, APhotoReplacedInTheRunLeavesNoThumbnail) {
    test::TestLibrary lib = test::fresh_library("replaced");
    const fs::path src = lib.root.parent_path() / "src";
    write_grid_photo(src / "petite.jpg", 4, 300, 200);
    // The same seed gives the same picture, here with 960,000 pixels against 60,000, so the second
    // photo replaces the first.
    write_grid_photo(src / "grande.jpg", 4, 1200, 800);
    ImportTally tally(lib.root, lib.db, false, {});
    ASSERT_EQ(import_files(tally, {src / "petite.jpg", src / "grande.jpg"}, {}), 2u);
    ImportResult result = tally.take_result(2, 0);
    ASSERT_EQ(result.summary.inferior, 1u);
    ASSERT_EQ(result.ids.size(), 1u);
    // The tally's result holds the thumbnails back until write_all. A photo replaced later in the
    // run can therefore be dropped before any file exists for it.
    EXPECT_TRUE(test::names_in(thumbs_dir(lib.root)).empty());
    result.thumbnails.write_all();
    EXPECT_EQ(test::names_in(thumbs_dir(lib.root)),
              std::vector<std::string>{fmt::format("{}.jpg", result.ids.front())});
}

// Blocks the importing thread inside the row insert of the second file until
// the test lets it go.
struct Gate {
    int inserts = 0;
    std::promise<void> reached;
    std::promise<void> release;
};

void gate_function(sqlite3_context* context, int, sqlite3_value**) {
    auto* gate = static_cast<Gate*>(sqlite3_user_data(context));
    // Exactly the second insert stops. A promise can be fulfilled once, so later inserts must pass
    // without touching either of them.
    if (++gate->inserts == 2) {
        gate->reached.set_value();
        gate->release.get_future().wait();
    }
    sqlite3_result_null(context);
}

TEST_F(Import, CancelInTheMiddleKeepsWhatWasImportedAndNothingPartial) {
    REQUIRE_TOOL(convert, "convert");
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(test::make_photo(*convert, source / fmt::format("p{}.jpg", i), 10 + i));
    Gate gate;
    {
        // An SQL function belongs to the connection it is registered on, so it goes on the
        // application's own connection, which runs the import's inserts. The lock ends with the
        // block, before the import starts.
        auto catalog = app_state(handle).catalog.lock();
        ASSERT_EQ(sqlite3_create_function(catalog->raw(), "gate", 0, SQLITE_UTF8, &gate, gate_function,
                                          nullptr, nullptr),
                  SQLITE_OK);
    }
    sql("CREATE TRIGGER gate AFTER INSERT ON media BEGIN SELECT gate(); END");
    auto reached = gate.reached.get_future();
    auto running = std::async(std::launch::async, [&] { return run_import(handle, source, false); });
    // The wait is bounded so that an import that never reaches its second insert fails the test
    // instead of hanging it.
    const bool blocked = reached.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    test::HeadlessApp::Reply reply;
    // The cancel arrives while the second row is being inserted. That file is completed, and the
    // third is never begun.
    if (blocked) reply = app->invoke("task_control", R"({"id":"import","action":"cancel"})");
    // Released before the assertion, whatever the wait gave: leaving the test destroys `running`,
    // whose destructor waits for the import thread, and that thread could still be held at the
    // gate.
    gate.release.set_value();
    ASSERT_TRUE(blocked);
    auto result = running.get();
    ASSERT_TRUE(result.ok()) << error_text(result.error());
    EXPECT_TRUE(reply.ok) << reply.text;
    // A cancelled import is a success with a shorter count: `examined` is 2, the files actually
    // handled, not the 5 found.
    EXPECT_EQ(result.value().summary, (ImportSummary{2, 0, 0, 2}));
    EXPECT_EQ(result.value().ids.size(), 2u);
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM media"), std::vector<std::string>{"2"});
    EXPECT_EQ(test::names_in(inbox_dir(root)).size(), 2u);
    EXPECT_EQ(test::names_in(import_tmp_dir(root)), std::vector<std::string>{});
    EXPECT_EQ(load_last_import(root), result.value().summary);
    (void)task_events();
    // The preparation event and one for each of the two files handled.
    EXPECT_EQ(progress().size(), 3u);
    // The trigger is stored in the catalogue and calls a function that points to the local `gate`,
    // so it must not outlive this test.
    sql("DROP TRIGGER gate");
}

// Fills the small disk from inside the first row insert of an import, as a
// disk that fills during an import does.
struct Filler {
    int inserts = 0;
    test::SmallDisk* disk = nullptr;
};

void filler_function(sqlite3_context* context, int, sqlite3_value**) {
    auto* filler = static_cast<Filler*>(sqlite3_user_data(context));
    // Acts on the first insert alone: by then the first file's copy is already on the disk, so at
    // least one file can succeed.
    if (++filler->inserts == 1) filler->disk->fill();
    sqlite3_result_null(context);
}

// The disk fills while an import runs: the files that no longer fit fail
// with their copy's text, and the import still ends with its summary although
// its records find no room; what it imported stays whole, and no record of it
// is left half written.
TEST(ImportOnAFullDisk, EndsWithItsSummaryAndCountsTheFilesThatFailed) {
    // 2 MiB hold the library and its catalogue. The source lies outside this disk, so its files
    // take none of the room.
    test::SmallDisk disk(2 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    const fs::path root = disk.path() / "Mirelda";
    const fs::path source = test::fresh_dir("carte");
    constexpr std::uint32_t kFiles = 5;
    // Four small files of 4 + 4092 = 4096 bytes; the fifth is grande.jpg, of a little over 3 MiB.
    // Different seeds give different bytes, so none of them is a duplicate.
    for (std::uint32_t i = 0; i + 1 < kFiles; ++i) {
        // One page each: a JPEG's first bytes, then bytes of its own.
        test::write_file(source / fmt::format("p{}.jpg", i),
                         "\xFF\xD8\xFF\xE0" + test::pattern_bytes(4092, i));
    }
    // Larger than the whole disk: it never fits.
    test::write_file(source / "grande.jpg", "\xFF\xD8\xFF\xE0" + test::pattern_bytes(3 << 20, 99));
    ASSERT_TRUE(ensure_library_layout(root).ok());
    auto shared = db::open_catalog(db::catalog_path(root));
    ASSERT_TRUE(shared.ok());
    // Room in the write-ahead log that the rows of the import reuse: they go
    // in on the full disk, as on a disk with room left in its log.
    ASSERT_TRUE(
        shared.value()
            .execute_batch(
                "CREATE TABLE lest (b BLOB); INSERT INTO lest VALUES (zeroblob(400000)); DROP TABLE lest;"
                "PRAGMA wal_checkpoint(RESTART);")
            .ok());
    Filler filler{0, &disk};
    // Registered before the connection moves into the application's state; the function and the
    // trigger go along with it. `filler` has to live as long as the import uses them.
    ASSERT_EQ(sqlite3_create_function(shared.value().raw(), "filler", 0, SQLITE_UTF8, &filler,
                                      filler_function, nullptr, nullptr),
              SQLITE_OK);
    // A TEMP trigger belongs to this connection and is not stored in the catalogue file, so the
    // connection opened at the end does not meet a function it lacks.
    ASSERT_TRUE(
        shared.value()
            .execute_batch("CREATE TEMP TRIGGER fill AFTER INSERT ON media BEGIN SELECT filler(); END")
            .ok());
    test::HeadlessApp app(
        [](platform::Invocation&) { return false; },
        [&](platform::AppHandle h) {
            h.manage(std::make_shared<AppState>(AppConfig{root.string()}, std::move(shared).release_value()));
        });
    // An earlier import's summary: it must never pass for this one's.
    ASSERT_TRUE(write_import_summary(root, ImportSummary{9, 9, 9, 27}).ok());

    auto result = run_import(app.handle(), source, true);
    ASSERT_TRUE(result.ok()) << error_text(result.error());
    const ImportSummary& s = result.value().summary;
    EXPECT_EQ(s.examined, kFiles);
    // How many small files still fit is not fixed, so the counts are given as bounds: the first
    // one goes in before the disk fills, and grande.jpg fails in any case. The sum below pins the
    // rest, as there are no duplicates.
    EXPECT_GE(s.imported, 1u);
    EXPECT_GE(s.failed, 1u);
    EXPECT_EQ(s.imported + s.failed, kFiles);
    EXPECT_EQ(s.detail, std::optional<std::string>("Impossible d'écrire la copie dans la bibliothèque."));
    EXPECT_EQ(result.value().ids.size(), s.imported);
    EXPECT_EQ(test::names_in(inbox_dir(root)).size(), s.imported);
    EXPECT_EQ(test::names_in(import_tmp_dir(root)), std::vector<std::string>{});
    // The list of deletable originals found no room: the summary offers no
    // deletion, and no list is left behind.
    EXPECT_EQ(s.deletable, 0u);
    EXPECT_FALSE(s.canDeleteSources);
    EXPECT_TRUE(result.value().deletable.empty());
    EXPECT_FALSE(fs::exists(deletable_originals_path(root)));
    disk.make_room();
    // The summary on disk, if any, is this import's.
    if (auto on_disk = load_last_import(root)) {
        EXPECT_EQ(*on_disk, s);
    }
    // A fresh connection counts what was really committed, which must agree with the summary and
    // with the files in the inbox.
    auto reader = db::open_catalog(db::catalog_path(root));
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(test::sql_rows(reader.value(), "SELECT count(*) FROM media"),
              std::vector<std::string>{std::to_string(s.imported)});
}

// A folder of the source that cannot be listed counts as a failure with the
// system's text; the walk goes on with the rest.
TEST_F(Import, AFolderThatCannotBeListedCountsAsFailed) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
    test::write_file(source / "a.png", png + "a");
    test::write_file(source / "Lot" / "b.png", png + "b");
    test::write_file(source / "Lot" / "Profond" / "c.png", png + "c");
    // d.png lies too deep for its folder to be listed, while e.png, one level below Profond, is
    // still within reach. Finding e.png and z.png shows that the walk goes on both beside and
    // after the failure.
    const test::TooDeepFolder deep(source / "Lot" / "Profond", "d.png", png + "d");
    test::write_file(source / "Lot" / "Profond" / deep.first_name() / "e.png", png + "e");
    test::write_file(source / "z.png", png + "z");

    auto result = run();
    ASSERT_TRUE(result.ok()) << error_text(result.error());
    const std::string text = error_text(AppError::io(std::make_error_code(std::errc::filename_too_long)));
    // The folder counts as a failure but is no file examined: 5 imported and 1 failed against 5
    // examined. d.png appears in no count, since the walk never saw it.
    EXPECT_EQ(result.value().summary, (ImportSummary{5, 0, 1, 5, text, 0, false, std::nullopt, 0, 0}));
    EXPECT_EQ(test::names_in(inbox_dir(root)),
              (std::vector<std::string>{"a.png", "b.png", "c.png", "e.png", "z.png"}));
}

// A photo the import may not read is a failure with the system's text, never
// a file of no interest: hidden and non-media files alone count as ignored.
TEST_F(Import, APhotoThatCannotBeReadCountsAsFailed) {
    // Permission bits do not keep root from reading, so the refusal expected below needs an
    // ordinary user.
    if (test::ran_as_ordinary_user()) return;
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
    // The name is part of the content, so that no file is an exact duplicate of another.
    for (const char* name : {"a.png", "Lot/b.png", "c.png"}) test::write_file(source / name, png + name);
    test::write_file(source / "notes.txt", "pas un média");
    test::write_file(source / ".cachée.png", png + "cachée");
    test::write_file(source / "Lot" / "secrète.png", png + "secrète");
    fs::permissions(source / "Lot" / "secrète.png", fs::perms::none);

    auto result = run();
    ASSERT_TRUE(result.ok()) << error_text(result.error());
    // The refusal comes while the walk looks at the content, so secrète.png is failed without
    // being among the 3 examined. The two ignored are notes.txt and the hidden photo.
    EXPECT_EQ(result.value().summary, (ImportSummary{3, 0, 1, 3, error_text(AppError::io_errno(EACCES)), 0,
                                                     false, std::nullopt, 0, 2}));
    EXPECT_EQ(result.value().ids.size(), 3u);
    EXPECT_EQ(load_last_import(root), result.value().summary);
}

}  // namespace
}  // namespace mirelda
