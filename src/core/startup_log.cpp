#include "core/startup_log.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/time_text.h"
#include "platform/env.h"
#include "platform/error_box.h"
#include "platform/local_time.h"
#include "platform/signal_safe_file.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogName = "demarrage.log";
constexpr const char* kPreviousName = "demarrage-precedent.log";
constexpr const char* kBoxCaption = "Mirelda";

// Kept for the crash filter, which may not allocate.
char g_log_path[4096];

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void append(std::string_view line) {
    std::error_code ec;
    fs::create_directories(startup_log_dir(), ec);  // a failure shows when opening
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(startup_log_path().c_str(), "ab"));
    if (!f) return;
    // Unbuffered: the entry goes out in one append, so entries of other
    // threads never land inside a long one (a backtrace).
    std::setvbuf(f.get(), nullptr, _IONBF, 0);
    std::fwrite(line.data(), 1, line.size(), f.get());
}

std::string box_message(std::string_view text) {
    return fmt::format("{}\n\nDétails : {}\n\nSi le problème continue, envoyez ce fichier à Brokvale.", text,
                       startup_log_path().string());
}

}  // namespace

fs::path startup_log_dir() {
    fs::path base;
    if (auto dir = platform::local_app_data_dir()) {
        base = *dir;
    } else {
        base = platform::temp_dir();
    }
    return base / "Mirelda" / "logs";
}

fs::path startup_log_path() {
    return startup_log_dir() / kLogName;
}

void rotate_startup_log() {
    std::error_code ec;
    fs::path dir = startup_log_dir();
    // A folder that cannot be made shows when the log is opened, which then writes nothing.
    fs::create_directories(dir, ec);
    if (fs::exists(dir / kLogName, ec)) {
        fs::rename(dir / kLogName, dir / kPreviousName, ec);  // on failure the old log goes on growing
    }
}

void log_line(std::string_view text) {
    std::string line = log_timestamp_text(platform::local_now());
    line += ' ';
    line += text;
    line += '\n';
    append(line);
}

void log_raw_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    append(line);
}

void show_error_box(std::string_view text) {
    if (error_box_shown.exchange(true)) return;
    std::string message = box_message(text);
    platform::show_error_box_blocking(kBoxCaption, message.c_str());
}

void prepare_signal_safe_log() {
    std::string path = startup_log_path().string();
    std::error_code ec;
    // The crash writer opens the file itself and writes nothing when it cannot.
    fs::create_directories(startup_log_dir(), ec);
    std::snprintf(g_log_path, sizeof g_log_path, "%s", path.c_str());
    platform::remember_utc_offset();
    platform::prepare_error_box();
}

void signal_safe_log_line(const char* text) {
    if (g_log_path[0] == '\0') return;
    char stamp[24];
    platform::signal_safe_local_timestamp(stamp);
    const char* parts[] = {stamp, " ", text, "\n"};
    platform::signal_safe_append(g_log_path, parts, 4);
}

void signal_safe_error_box(const char* text) {
    if (error_box_shown.exchange(true)) return;
    static char message[8192];  // only ever written by the one thread that won the flag
    const char* path = g_log_path;
    const char* parts[] = {text, "\n\nDétails : ", path,
                           "\n\nSi le problème continue, envoyez ce fichier à Brokvale."};
    std::size_t pos = 0;
    for (const char* p : parts) {
        for (; *p != '\0' && pos + 1 < sizeof message; ++p) message[pos++] = *p;
    }
    message[pos] = '\0';
    platform::show_error_box_blocking(kBoxCaption, message);
}

}  // namespace mirelda
