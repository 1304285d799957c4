/*
 * Gives a test process its own root folder and environment, with helpers that make, read and
 * compare files. The root is state shared by the whole process and must be set before the first
 * fresh folder is asked for, since that folder's path is built from it. The environment is best
 * changed before threads start, as setenv is not guarded against readers in other threads.
 * Contents travel as whole byte strings, and the folder listing uses the same read as the tests.
 */
#include "support/test_env.h"

#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/url_text.h"

namespace mirelda::test {

namespace fs = std::filesystem;

namespace {
fs::path g_root;
std::atomic<int> g_counter{0};
}  // namespace

void set_test_root(const fs::path& root) {
    g_root = root;
}

const fs::path& test_root() {
    return g_root;
}

fs::path fresh_dir(const std::string& hint) {
    // With the hint "tmp" and the counter at 4 this is work/tmp-4 below the root. The counter is
    // atomic, so two threads get different folders.
    fs::path p = g_root / "work" / (hint + "-" + std::to_string(g_counter++));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::string read_file(const fs::path& p) {
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pattern_bytes(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    // Seed 3 gives 3, 10, 17 and so on. The row repeats after 253 bytes, and seeds equal modulo
    // 253 give the same bytes.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 253);
    return bytes;
}

void write_file(const fs::path& p, const std::string& bytes) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string file_uri(const fs::path& p) {
    std::string uri = "file://";
    for (const fs::path& part : p.relative_path()) {
        uri += '/';
        uri += platform::percent_encode_component(part.native());
    }
    return uri;
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(dir).string();
        // Asked first, because is_directory follows a link and would show a link to a folder as a
        // folder.
        if (it->is_symlink()) {
            out.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
        } else if (it->is_directory()) {
            out.push_back(rel + "/");
        } else {
            out.push_back(rel + "=" + read_file(it->path()));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void isolate_environment(const fs::path& root) {
    fs::create_directories(root / "home");
    fs::create_directories(root / "tmp");
    auto set = [](const char* k, const fs::path& v) { setenv(k, v.c_str(), 1); };
    set("HOME", root / "home");
    set("USERPROFILE", root / "home");
    set("MIRRELDA_GLOBAL_CONFIG", root / "config" / "v3.json");
    set("LOCALAPPDATA", root / "localappdata");
    set("XDG_CONFIG_HOME", root / "xdg-config");
    set("XDG_CACHE_HOME", root / "xdg-cache");
    set("XDG_DATA_HOME", root / "xdg-data");
    set("XDG_STATE_HOME", root / "xdg-state");
    set("XDG_RUNTIME_DIR", root / "xdg-runtime");
    set("TMPDIR", root / "tmp");
    setenv("TZ", "UTC", 1);
    // The system's texts in English, as the tests compare them with the C
    // library's; a test of the user's language names its own.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    unsetenv("MIRELDA_LIBRARY");
    unsetenv("MIRELDA_SEED");
    unsetenv("MIRELDA_OPEN");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    tzset();
}

std::optional<std::string> french_messages_missing() {
    locale_t french = newlocale(LC_MESSAGES_MASK, "fr_FR.UTF-8", nullptr);
    if (french == nullptr) return "the locale fr_FR.UTF-8 is not generated here";
    // strerror uses the process's current locale and strerror_l the French one, so equal texts
    // mean that no translation was found.
    const bool translated = std::string(strerror(ENOSPC)) != strerror_l(ENOSPC, french);
    freelocale(french);
    if (!translated) return "libc's French messages (libc-l10n) are not installed here";
    return std::nullopt;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is read, so even a limit of zero allows one try.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace mirelda::test
