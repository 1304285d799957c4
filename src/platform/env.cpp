/*
 * Reads the environment and derives the program's folders from it. Nothing is cached, so each call
 * sees the variables as they are then. The folder functions go through env_var and try their
 * variables in a fixed order; they differ in whether an empty value counts. Only ensure_temp_dir
 * changes the disk.
 */
#include "platform/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/utf8.h"

namespace mirelda::platform {

namespace fs = std::filesystem;

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    // Copied, since a later setenv could invalidate the pointer getenv gave.
    return std::string(v);
}

std::optional<std::string> env_var_trimmed(const char* name) {
    auto v = env_var(name);
    if (!v || !is_valid_utf8(*v)) return std::nullopt;
    std::string t = trim_unicode_space(*v);
    if (t.empty()) return std::nullopt;
    return t;
}

fs::path home_dir() {
    if (auto v = env_var("USERPROFILE")) return fs::path(*v);
    if (auto v = env_var("HOME")) return fs::path(*v);
    return fs::path(".");
}

std::optional<fs::path> local_app_data_dir() {
    if (auto v = env_var("LOCALAPPDATA")) return fs::path(*v);
    if (auto v = env_var("XDG_STATE_HOME"); v && !v->empty()) return fs::path(*v);
    if (auto v = env_var("HOME"); v && !v->empty()) return fs::path(*v) / ".local" / "state";
    return std::nullopt;
}

// With HOME=/home/u and no XDG_CACHE_HOME this gives /home/u/.cache/mirelda/tmp. The error_code
// form below keeps the last fallback from throwing.
fs::path temp_dir() {
    fs::path cache;
    if (auto v = env_var("XDG_CACHE_HOME"); v && !v->empty()) {
        cache = *v;
    } else if (auto h = env_var("HOME"); h && !h->empty()) {
        cache = fs::path(*h) / ".cache";
    } else {
        std::error_code ec;
        cache = fs::temp_directory_path(ec);
        if (ec) cache = "/tmp";
    }
    return cache / "mirelda" / "tmp";
}

Result<void> ensure_temp_dir() {
    fs::path dir = temp_dir();
    std::error_code ec;
    // A parent that cannot be made fails the mkdir just after.
    fs::create_directories(dir.parent_path(), ec);
    // The last folder is made by mkdir so that it has mode 0700 from the start; create_directories
    // would give it the default mode.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return AppError::io_errno(errno);
    // EEXIST is also what mkdir reports when a plain file has the name, so the kind is checked
    // here.
    if (!fs::is_directory(dir, ec)) return AppError::io_errno(ENOTDIR);
    return ok();
}

std::string executable_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    // An empty string stands for unknown, for instance when /proc is not mounted.
    if (ec) return {};
    return to_valid_utf8(p.string());
}

bool has_display() {
    auto d = env_var("DISPLAY");
    auto w = env_var("WAYLAND_DISPLAY");
    return (d && !d->empty()) || (w && !w->empty());
}

}  // namespace mirelda::platform
