// The default program through GIO: a handler of our own, registered for the
// test's private user folders, receives the address it is given.
#include "platform/default_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_env.h"

namespace mirelda::platform {
namespace {

namespace fs = std::filesystem;

// Registers a program that appends each address it gets to `record`, as the
// default for the given schemes, in the test's XDG folders.
void register_recorder(const fs::path& record, std::initializer_list<const char*> schemes) {
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    fs::path script = test::fresh_dir("bin") / "record";
    test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    std::string mime;
    std::string defaults = "[Default Applications]\n";
    for (const char* s : schemes) {
        mime += std::string("x-scheme-handler/") + s + ";";
        defaults += std::string("x-scheme-handler/") + s + "=mirelda-test-recorder.desktop\n";
    }
    fs::create_directories(data / "applications");
    test::write_file(data / "applications" / "mirelda-test-recorder.desktop",
                     "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                         " %u\nMimeType=" + mime + "\nNoDisplay=true\n");
    fs::create_directories(config);
    test::write_file(config / "mimeapps.list", defaults);
}

// The lines of `record` once it holds `count` of them (the program runs on its own).
std::string wait_for_lines(const fs::path& record, std::size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < end) {
        text = fs::exists(record) ? test::read_file(record) : std::string();
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

TEST(DefaultProgram, WebMailAndTelephoneAddressesReachTheUsersProgram) {
    fs::path record = test::fresh_dir("rec") / "opened";
    register_recorder(record, {"http", "https", "mailto", "tel"});
    const char* uris[] = {"https://example.org/aide?x=1&y=%C3%A9", "http://example.org/",
                          "mailto:anne@example.org", "tel:+33123456789"};
    std::size_t opened = 0;
    for (const char* uri : uris) {
        auto opened_now = open_with_default_program(uri);
        EXPECT_TRUE(opened_now.ok()) << uri << ": "
                                     << (opened_now.ok() ? "" : error_text(opened_now.error()));
        // One at a time, so that the record keeps their order.
        wait_for_lines(record, ++opened);
    }
    EXPECT_EQ(test::read_file(record),
              "https://example.org/aide?x=1&y=%C3%A9\nhttp://example.org/\nmailto:anne@example.org\n"
              "tel:+33123456789\n");
}

TEST(DefaultProgram, AnAddressWithoutAProgramIsAnError) {
    auto opened = open_with_default_program("mirelda-nothing-handles-this:x");
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(error_text(opened.error()).empty());
}

}  // namespace
}  // namespace mirelda::platform
