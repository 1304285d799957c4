/*
 * Checks how the settings file is found, parsed, normalised, saved and loaded. Parsing and
 * normalising are tested on plain values, while the file tests point `MIRRELDA_GLOBAL_CONFIG` at a
 * fresh folder and go through `save_config` and `load_config`. Loading has three outcomes that the
 * tests keep apart: settings, none (no file, or one that does not parse and is moved to a `.bak`),
 * and an Io error that leaves the file where it is. The environment is shared by the whole
 * process, so a test sets the variable before it calls the code that reads it.
 */
#include "core/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>

#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// Every test starts with an empty folder and the variable naming `v3.json` inside it. The file
// itself is not created, and a test that needs another path sets the variable again.
class ConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::fresh_dir("cfg");
        path_ = dir_ / "v3.json";
        setenv("MIRRELDA_GLOBAL_CONFIG", path_.c_str(), 1);
    }
    fs::path dir_, path_;
};

TEST(ConfigParse, AcceptedTexts) {
    struct Case {
        std::string text;
        AppConfig expected;
    };
    AppConfig only_lib;
    only_lib.libraryPath = "/photos";
    // The values follow the order of the fields: library path, thumbnail size, faces, the empty
    // folder question, then backup path, mirror and date. The array form of the settings relies on
    // the same order.
    AppConfig full{"/p", 200, "pause", false, "/b", true, "2024-01-02T03:04:05"};
    AppConfig array_two = only_lib;
    // Zero is kept here because parsing does not clamp. Bringing the size into its range is the
    // work of `normalize_config`.
    array_two.thumbPx = 0;
    AppConfig big = only_lib;
    big.thumbPx = 4294967295u;
    // Only `libraryPath` is required; a missing field keeps its default. Unknown keys are skipped
    // with whatever they hold, even when repeated, as `other` is. An array fills the fields from
    // the first on and may stop early: `["/photos",0]` sets the path and the size. 4294967295 is
    // the largest size 32 bits can hold.
    const Case cases[] = {
        {R"({"libraryPath":"/photos"})", only_lib},
        {" \t\r\n{\"libraryPath\":\"/photos\"}\n ", only_lib},
        {R"({"libraryPath":"/p","thumbPx":200,"faces":"pause","askEmptyFolder":false,"backupPath":"/b",)"
         R"("backupMirror":true,"backupAt":"2024-01-02T03:04:05"})",
         full},
        {R"({"libraryPath":"/photos","other":{"x":[1,2,{"y":null}]},"other":3})", only_lib},
        {R"(["/photos",0])", array_two},
        {R"({"libraryPath":"/photos","thumbPx":4294967295})", big},
        {R"({"libraryPath":"caf\u00e9 \\ \"x\""})", AppConfig{"café \\ \"x\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_config_text(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(ConfigParse, RefusedTexts) {
    // Parsing is strict where a guess could hide damage. A byte order mark, text after the record
    // and a key in another case are refused. A size must be written as an integer, so `1e2` fails
    // although it equals 100, and 4294967296 is one past 32 bits. Null does not stand for the
    // default, a known key may not come twice even with the same value, and the array of eight
    // values has one more than there are fields.
    const char* cases[] = {
        "",
        "   \n",
        "\xEF\xBB\xBF{\"libraryPath\":\"/p\"}",
        R"({"thumbPx":180})",
        R"({"libraryPath":"/p","thumbPx":180.5})",
        R"({"libraryPath":"/p","thumbPx":1e2})",
        R"({"libraryPath":"/p","thumbPx":-1})",
        R"({"libraryPath":"/p","thumbPx":4294967296})",
        R"({"libraryPath":"/p","thumbPx":null})",
        R"({"libraryPath":"/p","faces":null})",
        R"({"libraryPath":"/p","askEmptyFolder":"true"})",
        R"({"libraryPath":"/p","libraryPath":"/q"})",
        R"({"libraryPath":"/p","faces":"on","faces":"on"})",
        R"({"libraryPath":"/p"}{"libraryPath":"/q"})",
        R"({"libraryPath":"/p"} x)",
        R"([])",
        R"(["/p",1,"on",true,"",false,"",8])",
        R"("just a string")",
        R"({"LibraryPath":"/p"})",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parse_config_text(text).has_value()) << text;
    }
}

// Each key reaches its own field and no other, whatever its place in the text.
TEST(ConfigParse, EachKeyFillsItsOwnField) {
    struct Case {
        const char* member;  // the one member given besides libraryPath
        AppConfig expected;
    };
    AppConfig base{"/p"};
    // Copies the base record and changes one field, so the comparison also catches a key that
    // spills into another field.
    auto with = [&](auto change) {
        AppConfig c = base;
        change(c);
        return c;
    };
    const Case cases[] = {
        {R"("thumbPx":222)", with([](AppConfig& c) { c.thumbPx = 222; })},
        {R"("faces":"pause")", with([](AppConfig& c) { c.faces = "pause"; })},
        {R"("askEmptyFolder":false)", with([](AppConfig& c) { c.askEmptyFolder = false; })},
        {R"("backupPath":"/b")", with([](AppConfig& c) { c.backupPath = "/b"; })},
        {R"("backupMirror":true)", with([](AppConfig& c) { c.backupMirror = true; })},
        {R"("backupAt":"2024-05-06T07:08:09")",
         with([](AppConfig& c) { c.backupAt = "2024-05-06T07:08:09"; })},
    };
    for (const auto& c : cases) {
        // Each member is tried after and before `libraryPath`, so the result cannot depend on the
        // order of the keys.
        for (const std::string& text : {std::string("{\"libraryPath\":\"/p\",") + c.member + "}",
                                        std::string("{") + c.member + ",\"libraryPath\":\"/p\"}"}) {
            SCOPED_TRACE(text);
            auto parsed = parse_config_text(text);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(*parsed, c.expected);
        }
    }
}

// A value of another field's type is refused under every key.
TEST(ConfigParse, EachKeyKeepsItsOwnType) {
    // No conversion between types takes place: `1` is not true, `"180"` is not a number and
    // `"true"` is not a boolean.
    const char* cases[] = {
        R"({"libraryPath":1})",
        R"({"libraryPath":"/p","thumbPx":"180"})",
        R"({"libraryPath":"/p","faces":true})",
        R"({"libraryPath":"/p","askEmptyFolder":1})",
        R"({"libraryPath":"/p","backupPath":false})",
        R"({"libraryPath":"/p","backupMirror":"true"})",
        R"({"libraryPath":"/p","backupAt":0})",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parse_config_text(text).has_value()) << text;
    }
}

TEST(ConfigNormalize, ClampsTrimsAndFixesFaces) {
    struct Case {
        std::uint32_t px_in, px_out;
        std::string faces_in, faces_out;
    };
    // Sizes are held between 120 and 260, both included: 0 becomes 120, 121 and 259 stay,
    // 4294967295 becomes 260. For faces only the exact words `off` and `pause` are seen to last;
    // `On`, ` on` and the unknown `marche` all end as `on`.
    const Case cases[] = {
        {0, 120, "on", "on"},   {120, 120, "off", "off"}, {121, 121, "pause", "pause"},
        {259, 259, "On", "on"}, {260, 260, " on", "on"},  {4294967295u, 260, "marche", "on"},
    };
    for (const auto& c : cases) {
        // The path is surrounded by a space, tabs and a no-break space (U+00A0), so trimming has
        // to know more than ASCII blanks.
        AppConfig cfg{" \t/photos\u00a0\t", c.px_in, c.faces_in};
        normalize_config(cfg);
        EXPECT_EQ(cfg.thumbPx, c.px_out);
        EXPECT_EQ(cfg.faces, c.faces_out);
        EXPECT_EQ(cfg.libraryPath, "/photos");
    }
}

TEST_F(ConfigFile, SaveWritesTheExactBytesAndLoadReadsThemBack) {
    AppConfig cfg{"C:\\Users\\Zoé\\Images\\Mirelda", 180, "on", true, "", false, "2025-06-01T10:00:00"};
    ASSERT_TRUE(save_config(cfg).ok());
    // The layout is fixed to the byte: fields in record order, two spaces of indent, backslashes
    // doubled, accents left as UTF-8 and no newline at the end.
    EXPECT_EQ(test::read_file(path_),
              "{\n"
              "  \"libraryPath\": \"C:\\\\Users\\\\Zoé\\\\Images\\\\Mirelda\",\n"
              "  \"thumbPx\": 180,\n"
              "  \"faces\": \"on\",\n"
              "  \"askEmptyFolder\": true,\n"
              "  \"backupPath\": \"\",\n"
              "  \"backupMirror\": false,\n"
              "  \"backupAt\": \"2025-06-01T10:00:00\"\n"
              "}");
    auto loaded = load_config();
    ASSERT_TRUE(loaded.ok());
    // Two layers to check: the result tells whether the file could be read, the optional inside it
    // whether it gave settings.
    ASSERT_TRUE(loaded.value().has_value());
    EXPECT_EQ(*loaded.value(), cfg);
    // Only the settings file is left in the folder: no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ConfigFile, SaveCreatesMissingFoldersAndFailsOnAFileInTheWay) {
    fs::path nested = dir_ / "a" / "b" / "v3.json";
    setenv("MIRRELDA_GLOBAL_CONFIG", nested.c_str(), 1);
    ASSERT_TRUE(save_config(AppConfig{"/p"}).ok());
    EXPECT_TRUE(fs::exists(nested));

    // A plain file where a folder is needed: `blocker/v3.json` can be neither created nor written,
    // and the save must report this as an Io error.
    test::write_file(dir_ / "blocker", "x");
    fs::path blocked = dir_ / "blocker" / "v3.json";
    setenv("MIRRELDA_GLOBAL_CONFIG", blocked.c_str(), 1);
    auto r = save_config(AppConfig{"/p"});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
}

// A settings file kept elsewhere through a link: the link stays, the file it
// leads to gets the new settings and keeps its permissions.
TEST_F(ConfigFile, SaveWritesThroughALinkAndKeepsThePermissions) {
    const fs::path real = dir_ / "ailleurs" / "v3.json";
    test::write_file(real, "{}");
    // Owner-only rights differ from what a new file usually gets, so a save that put a fresh file
    // in place without copying them would be noticed.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path link = dir_ / "lien.json";
    fs::create_symlink(real, link);
    setenv("MIRRELDA_GLOBAL_CONFIG", link.c_str(), 1);
    ASSERT_TRUE(save_config(AppConfig{"/photos", 222}).ok());
    // Renaming a new file over the link's own path would turn the link into a plain file and leave
    // the real settings old.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(test::read_file(real).find("\"thumbPx\": 222"), std::string::npos);
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A save cut short by a crash leaves its temporary file beside the settings.
TEST_F(ConfigFile, TheSweepRemovesOnlyTheSettingsTemporariesOfEndedProcesses) {
    test::write_file(path_, "{}");
    // The first number after `tmp-` is the process id of the save. 999999999 is above the highest
    // id Linux gives out, so no running process can own this file.
    const fs::path stale = dir_ / "v3.json.tmp-999999999-0-12";
    const std::vector<fs::path> kept = {
        dir_ / ("v3.json.tmp-" + std::to_string(::getpid()) + "-0-12"),  // a save of this process
        dir_ / "autre.json.tmp-999999999-0-12",                          // another file's
        dir_ / "v3.json.tmp-notes",                                      // not a name saves make
    };
    test::write_file(stale, "{");
    for (const fs::path& p : kept) test::write_file(p, "{");
    // The sweep has to tell three things from the name alone: that it belongs to this settings
    // file, that it has the form saves use, and that its process has ended. Each file in `kept`
    // fails one of them.
    remove_stale_config_temporaries();
    EXPECT_FALSE(fs::exists(stale));
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(test::read_file(path_), "{}");
}

TEST_F(ConfigFile, UnparsableFileMovesToBak) {
    struct Case {
        std::string file;
        std::string bak;
    };
    // The backup's name replaces the extension, if there is one, by `.json.bak`: `settings.cfg`
    // gives `settings.json.bak`, and a name without extension just gets it added.
    const Case cases[] = {
        {"v3.json", "v3.json.bak"}, {"settings.cfg", "settings.json.bak"}, {"réglages", "réglages.json.bak"}};
    for (const auto& c : cases) {
        fs::path p = dir_ / c.file;
        setenv("MIRRELDA_GLOBAL_CONFIG", p.c_str(), 1);
        // An older backup is already there, and the move must replace it instead of failing.
        test::write_file(dir_ / c.bak, "older");
        // Valid JSON with a number as the path: a wrong type counts as unparsable just like broken
        // text.
        test::write_file(p, "{\"libraryPath\": 3}");
        auto r = load_config();
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(r.value().has_value());
        EXPECT_FALSE(fs::exists(p));
        EXPECT_EQ(test::read_file(dir_ / c.bak), "{\"libraryPath\": 3}");
    }
}

TEST_F(ConfigFile, MissingFileIsNone) {
    auto r = load_config();
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().has_value());
    // Loading alone creates nothing; the file appears only with a save.
    EXPECT_FALSE(fs::exists(path_));
}

// Only a path where nothing can be is "no settings file": then the start
// writes default settings there.  Any other failure to look at the path is an
// error, so that a file merely out of sight is never written over.
TEST_F(ConfigFile, OnlyAPathWhereNothingIsCountsAsNoFile) {
    struct Case {
        const char* what;
        std::function<fs::path()> make;  // the settings path
        bool none;                       // true: no file; false: an Io error
    };
    // The first two paths cannot hold a file, so there is nothing to lose. In the last two the
    // lookup itself fails: the link never resolves, and a name of 300 bytes is over the usual
    // limit of 255. The load cannot know what is there, so it reports an error.
    const Case cases[] = {
        {"nothing at the path", [&] { return dir_ / "absent" / "v3.json"; }, true},
        {"a file where its folder should be (ENOTDIR)",
         [&] {
             test::write_file(dir_ / "fichier", "x");
             return dir_ / "fichier" / "v3.json";
         },
         true},
        {"a link that leads back to itself (ELOOP)",
         [&] {
             fs::create_symlink(dir_ / "boucle.json", dir_ / "boucle.json");
             return dir_ / "boucle.json";
         },
         false},
        {"a name longer than the system allows (ENAMETOOLONG)", [&] { return dir_ / std::string(300, 'n'); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `make` may create files, so it has to run before the listing is taken. The listing then
        // shows only what the load itself changes.
        const fs::path path = c.make();
        setenv("MIRRELDA_GLOBAL_CONFIG", path.c_str(), 1);
        const std::vector<std::string> before = test::listing(dir_);
        auto r = load_config();
        if (c.none) {
            ASSERT_TRUE(r.ok()) << error_text(r.error());
            EXPECT_FALSE(r.value().has_value());
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_TRUE(r.error().is_io());
        }
        EXPECT_EQ(test::listing(dir_), before);
    }
}

TEST_F(ConfigFile, UnreadableFileIsAnIoErrorAndStaysInPlace) {
    // A path that exists but cannot be read as a file is an error, not a missing file.
    fs::create_directories(path_);  // a folder named v3.json
    auto r = load_config();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    EXPECT_TRUE(fs::is_directory(path_));

    fs::remove(path_);
    // The byte 0xFF never occurs in UTF-8. Such a file counts as unreadable, not as unparsable, so
    // it stays in place and no `.bak` is made.
    test::write_file(path_, "{\"libraryPath\":\"/p\xff\"}");
    r = load_config();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(dir_ / "v3.json.bak"));
}

// A settings text of `size` bytes that parses: the record, padded with spaces.
std::string settings_of_size(std::size_t size) {
    std::string text = R"({"libraryPath":"/p"})";
    // `size` must be at least the 20 bytes of the record, since `resize` would cut a longer text
    // short. Blanks after the record are allowed, so the padded text still parses.
    text.resize(size, ' ');
    return text;
}

// A file far larger than any settings file is not read: it is unreadable
// settings, left where it is.
TEST_F(ConfigFile, AFileLargerThanOneMebibyteIsUnreadableAndStaysInPlace) {
    // The limit is inclusive: 1048576 bytes load and 1048577 do not.
    constexpr std::size_t kLimit = 1024 * 1024;
    struct Case {
        const char* name;
        std::size_t size;
        bool readable;
    };
    const Case cases[] = {
        {"just below the limit", kLimit - 1, true},
        {"at the limit", kLimit, true},
        {"one byte past it", kLimit + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(path_, settings_of_size(c.size));
        auto r = load_config();
        if (c.readable) {
            ASSERT_TRUE(r.ok()) << error_text(r.error());
            ASSERT_TRUE(r.value().has_value());
            EXPECT_EQ(r.value()->libraryPath, "/p");
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_TRUE(r.error().is_io());
            // The refused file keeps its full size: it was neither moved away nor cut.
            EXPECT_EQ(fs::file_size(path_), c.size);
        }
        EXPECT_FALSE(fs::exists(dir_ / "v3.json.bak"));
    }
}

TEST_F(ConfigFile, AHugeSparseFileIsRefusedWithoutReadingIt) {
    // 1 GiB of holes: made at once, and read whole it would take a GiB of memory.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Growing a file with `ftruncate` sets its length to 2^30 bytes without writing any data.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
    auto r = load_config();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    // 27 is Linux's EFBIG. The same text is expected for the endless file below, so both ways of
    // being too large look alike to the caller.
    EXPECT_EQ(error_text(r.error()), "File too large (os error 27)");
    EXPECT_EQ(fs::file_size(path_), std::uintmax_t{1} << 30);
    EXPECT_FALSE(fs::exists(dir_ / "v3.json.bak"));
}

// A file that never ends (or keeps growing while it is read) is cut off one
// byte past the limit.
TEST_F(ConfigFile, AFileWithoutEndIsRefusedAfterTheLimit) {
    // The device reports no length that could be checked beforehand, so the limit must also hold
    // for the bytes actually read.
    setenv("MIRRELDA_GLOBAL_CONFIG", "/dev/zero", 1);
    auto r = load_config();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "File too large (os error 27)");
}

TEST(ConfigPath, EnvironmentRules) {
    fs::path home = test::fresh_dir("home");
    // The home folder is taken from `USERPROFILE` first, then from `HOME`, and last from the
    // current folder. The end of this test removes them one by one to reach each step.
    setenv("USERPROFILE", home.c_str(), 1);
    struct Case {
        const char* global;  // nullptr: unset
        fs::path expected;
    };
    // A value of blanks only counts as unset, and blanks around a real path are trimmed off, while
    // the accented name stays as it is.
    const Case cases[] = {
        {nullptr, home / ".mirrelda" / "v3.json"},
        {"   ", home / ".mirrelda" / "v3.json"},
        {"  /etc/x/réglages.json \t", "/etc/x/réglages.json"},
    };
    for (const auto& c : cases) {
        if (c.global) {
            setenv("MIRRELDA_GLOBAL_CONFIG", c.global, 1);
        } else {
            unsetenv("MIRRELDA_GLOBAL_CONFIG");
        }
        EXPECT_EQ(config_path(), c.expected);
    }
    unsetenv("MIRRELDA_GLOBAL_CONFIG");
    setenv("USERPROFILE", "", 1);  // empty counts as existing: relative to the current folder
    EXPECT_EQ(config_path(), fs::path("") / ".mirrelda" / "v3.json");
    // `HOME` is consulted only when `USERPROFILE` does not exist at all, so it has to be removed
    // here; leaving it empty would still win.
    unsetenv("USERPROFILE");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(config_path(), home / ".mirrelda" / "v3.json");
    unsetenv("HOME");
    EXPECT_EQ(config_path(), fs::path(".") / ".mirrelda" / "v3.json");
}

}  // namespace
}  // namespace mirelda
