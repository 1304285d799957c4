// The program's Debian package: unpacked with dpkg-deb, it holds the program
// with ONNX Runtime beside it, the .desktop file and the icons; the program
// starts from there in browser mode and answers bootstrap; apt-get resolves
// what it depends on.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "support/process.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// The length is given because the value begins with a NUL: built from the pointer alone, the
// string would stop there and be empty. No real environment value can contain a NUL, so this one
// cannot be mistaken for a setting.
const std::string kUnset("\0unset", 6);

// With the error code passed in, a directory that is missing or cannot be opened gives an empty
// range, so the answer is false instead of an exception.
bool has_package_lists() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/var/lib/apt/lists", ec)) {
        if (e.path().filename().string().find("_Packages") != std::string::npos) return true;
    }
    return false;
}

class DebianPackage : public ::testing::Test {
  protected:
    // A skip in SetUp also keeps the test's body from running, so the tests below can take the
    // package file for granted.
    void SetUp() override {
        if (!fs::exists(MIRELDA_DEB)) {
            GTEST_SKIP() << "the Debian package is not built (cmake --build build --target mirelda_deb)";
        }
    }
    // The output keeps its final newline, which is why the comparisons below end in \n. A failure
    // comes back as text, so the failed expectation prints the reason.
    static std::string field(const char* name) {
        auto r = test::run_process({"/usr/bin/dpkg-deb", "-f", MIRELDA_DEB, name});
        return r.exit_code == 0 ? r.out : "dpkg-deb failed: " + r.err;
    }
};

TEST_F(DebianPackage, HoldsTheProgramItsRuntimeTheDesktopFileAndIcons) {
    fs::path root = test::fresh_dir("unpacked");
    auto unpacked = test::run_process({"/usr/bin/dpkg-deb", "-x", MIRELDA_DEB, root.string()});
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
    for (const char* file :
         {"usr/lib/mirelda/mirelda", "usr/lib/mirelda/libonnxruntime.so.1",
          "usr/share/applications/mirelda.desktop", "usr/share/icons/hicolor/128x128/apps/mirelda.png",
          "usr/share/icons/hicolor/256x256/apps/mirelda.png"}) {
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    }
    // The target is relative, so the link also works inside the unpacked tree: from usr/bin it
    // leads to usr/lib/mirelda/mirelda below the same root.
    EXPECT_EQ(fs::read_symlink(root / "usr/bin/mirelda"), "../lib/mirelda/mirelda");
    // The newlines on both sides ask for the whole line; Exec=mirelda followed by arguments would
    // not match.
    EXPECT_NE(test::read_file(root / "usr/share/applications/mirelda.desktop").find("\nExec=mirelda\n"),
              std::string::npos);
    EXPECT_EQ(fs::file_size(root / "usr/lib/mirelda/libonnxruntime.so.1"),
              fs::file_size(MIRELDA_ORT_BESIDE_PROGRAM));

    std::string depends = field("Depends");
    for (const char* dep : {"libwebkit2gtk-4.1-0", "libsqlite3-0", "libcurl4", "libsodium23",
                            "gstreamer1.0-plugins-good", "gstreamer1.0-libav", "pkexec"}) {
        EXPECT_NE(depends.find(dep), std::string::npos) << dep << " in " << depends;
    }
    EXPECT_EQ(field("Recommends"), "ffmpeg\n");
    EXPECT_EQ(field("Version"), "0.3.0\n");

    // Started through the link, as a user would: it finds its runtime beside
    // itself and answers the page's first command.
    fs::path home = test::fresh_dir("home");
    // The library, settings and local data lie below a fresh folder, away from the user's own, and
    // both display variables are removed so that the program runs with no screen to reach.
    test::ChildProcess program({(root / "usr/bin/mirelda").string(), "--serve"},
                               {{"MIRELDA_LIBRARY", (home / "Mirelda").string()},
                                {"MIRRELDA_GLOBAL_CONFIG", (home / "v3.json").string()},
                                {"LOCALAPPDATA", (home / "lad").string()},
                                {"DISPLAY", kUnset},
                                {"WAYLAND_DISPLAY", kUnset}});
    ASSERT_TRUE(program.wait_for_output("MIRELDA_URL=http://127.0.0.1:"));
    std::string line;
    // The text waited for above may arrive before the rest of its line. Up to 20 rounds look for
    // the line's end; the three newlines are not expected in the output, so that call is only a
    // pause that lets more in.
    for (int i = 0; i < 20 && line.empty(); ++i) {
        const std::string& out = program.output();
        std::size_t at = out.find("MIRELDA_URL=");
        std::size_t end = out.find('\n', at);
        if (end != std::string::npos) {
            // 12 is the length of "MIRELDA_URL=", so line holds the bare address.
            line = out.substr(at + 12, end - at - 12);
        } else {
            program.wait_for_output("\n\n\n", 1);
        }
    }
    ASSERT_FALSE(line.empty()) << program.output();
    int port = std::stoi(line.substr(line.rfind(':') + 1));
    std::string host = "127.0.0.1:" + std::to_string(port);
    auto exchange = test::http_request(port, "GET", line.substr(line.find('/', 7)), {{"Host", host}});
    std::string cookie = exchange.header("set-cookie");
    // Only the name=value pair goes back to the server; attributes after the first semicolon are
    // dropped.
    cookie = cookie.substr(0, cookie.find(';'));
    ASSERT_FALSE(cookie.empty());
    auto reply = test::http_request(port, "POST", "/__mirelda/ipc/bootstrap",
                                    {{"Host", host}, {"Origin", "http://" + host}, {"Cookie", cookie}}, "{}",
                                    std::chrono::seconds(30));
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto body = nlohmann::json::parse(reply.body);
    EXPECT_EQ(body["ok"], true) << reply.body;
    EXPECT_EQ(body["value"]["version"], "0.3.0") << reply.body;
    EXPECT_EQ(body["value"]["libraryPath"], (home / "Mirelda").string());
    // Exit code 0 shows that the program handled SIGTERM and ended by itself.
    auto ended = program.stop(SIGTERM);
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
}

TEST_F(DebianPackage, AptResolvesWhatItDependsOn) {
    if (!fs::exists("/usr/bin/apt-get")) GTEST_SKIP() << "apt-get is not on this machine";
    // A simulated install changes nothing on the machine and needs no root rights.
    auto r = test::run_process(
        {"/usr/bin/apt-get", "install", "--simulate", "--no-install-recommends", MIRELDA_DEB}, {}, 120);
    // A failure is excused only when the lists are absent; with lists present it means that a
    // dependency cannot be met, and the test fails.
    if (r.exit_code != 0 && !has_package_lists()) {
        GTEST_SKIP() << "apt-get cannot simulate without package lists (apt-get update)";
    }
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The second text covers a machine where the package is already installed. The space after the
    // name keeps longer package names from matching.
    bool resolved = r.out.find("Inst mirelda ") != std::string::npos ||
                    r.out.find("mirelda is already the newest version") != std::string::npos;
    EXPECT_TRUE(resolved) << r.out;
}

}  // namespace
}  // namespace mirelda
