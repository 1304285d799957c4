// The private world of one test process.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace mirelda::test {

// The process's own temporary root (created by test_main, removed at exit).
const std::filesystem::path& test_root();
// A fresh empty folder below test_root().
std::filesystem::path fresh_dir(const std::string& hint = "t");

std::string read_file(const std::filesystem::path& p);
// `length` bytes that differ from one `seed` to another (file contents for copies).
std::string pattern_bytes(std::size_t length, unsigned seed);
void write_file(const std::filesystem::path& p, const std::string& bytes);
// The file:// URI of an absolute path, each component percent-encoded.
std::string file_uri(const std::filesystem::path& p);
// Every entry below `dir` as "rel=content", "rel/" for a folder or
// "rel -> target" for a link (never followed), sorted.
std::vector<std::string> listing(const std::filesystem::path& dir);

// Why the system cannot write its texts in French here (the locale
// fr_FR.UTF-8 not generated, or libc's French messages not installed:
// scripts/setup.sh sees to both), or nothing when it can.
std::optional<std::string> french_messages_missing();

// Waits until `done` holds; false once `limit` has passed (a fault, not a timing).
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// 0 for a success, else the system error number of the failure (0 too for
// an error that has none), so that a table of cases can name errno values.
template <typename T>
int error_number(const Result<T>& result) {
    return result.ok() ? 0 : result.error().os_code();
}

// Sets the isolation variables (HOME, USERPROFILE, MIRRELDA_GLOBAL_CONFIG,
// LOCALAPPDATA, XDG_*, TMPDIR, TZ=UTC) below `root`.
void isolate_environment(const std::filesystem::path& root);

}  // namespace mirelda::test
