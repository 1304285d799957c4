#include "core/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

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
    AppConfig full{"/p", 200, "pause", false, "/b", true, "2024-01-02T03:04:05"};
    AppConfig array_two = only_lib;
    array_two.thumbPx = 0;
    AppConfig big = only_lib;
    big.thumbPx = 4294967295u;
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

TEST(ConfigNormalize, ClampsTrimsAndFixesFaces) {
    struct Case {
        std::uint32_t px_in, px_out;
        std::string faces_in, faces_out;
    };
    const Case cases[] = {
        {0, 120, "on", "on"},        {120, 120, "off", "off"},   {121, 121, "pause", "pause"},
        {259, 259, "On", "on"},      {260, 260, " on", "on"},    {4294967295u, 260, "marche", "on"},
    };
    for (const auto& c : cases) {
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

    test::write_file(dir_ / "blocker", "x");
    fs::path blocked = dir_ / "blocker" / "v3.json";
    setenv("MIRRELDA_GLOBAL_CONFIG", blocked.c_str(), 1);
    auto r = save_config(AppConfig{"/p"});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
}

TEST_F(ConfigFile, UnparsableFileMovesToBak) {
    struct Case {
        std::string file;
        std::string bak;
    };
    const Case cases[] = {{"v3.json", "v3.json.bak"}, {"settings.cfg", "settings.json.bak"}, {"réglages", "réglages.json.bak"}};
    for (const auto& c : cases) {
        fs::path p = dir_ / c.file;
        setenv("MIRRELDA_GLOBAL_CONFIG", p.c_str(), 1);
        test::write_file(dir_ / c.bak, "older");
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
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ConfigFile, UnreadableFileIsAnIoErrorAndStaysInPlace) {
    fs::create_directories(path_);  // a folder named v3.json
    auto r = load_config();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    EXPECT_TRUE(fs::is_directory(path_));

    fs::remove(path_);
    test::write_file(path_, "{\"libraryPath\":\"/p\xff\"}");
    r = load_config();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(dir_ / "v3.json.bak"));
}

TEST(ConfigPath, EnvironmentRules) {
    fs::path home = test::fresh_dir("home");
    setenv("USERPROFILE", home.c_str(), 1);
    struct Case {
        const char* global;  // nullptr: unset
        fs::path expected;
    };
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
    unsetenv("USERPROFILE");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(config_path(), home / ".mirrelda" / "v3.json");
    unsetenv("HOME");
    EXPECT_EQ(config_path(), fs::path(".") / ".mirrelda" / "v3.json");
}

}  // namespace
}  // namespace mirelda
