#include "core/kill_point.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <optional>
#include <string>

#include "platform/env.h"

namespace mirelda {

namespace {

struct KillAt {
    std::string name;
    long occurrence = 1;
};

// MIRELDA_KILL_AT as a point's name and the occurrence to end at; a count
// that is not a positive number never ends the program.
std::optional<KillAt> read_kill_at() {
    std::optional<std::string> text = platform::env_var("MIRELDA_KILL_AT");
    if (!text) return std::nullopt;
    KillAt at;
    const std::size_t hash = text->rfind('#');
    if (hash == std::string::npos) {
        at.name = *text;
        return at;
    }
    at.name = text->substr(0, hash);
    const char* first = text->data() + hash + 1;
    const char* last = text->data() + text->size();
    auto [end, ec] = std::from_chars(first, last, at.occurrence);
    if (ec != std::errc() || end != last || at.occurrence < 1) return std::nullopt;
    return at;
}

}  // namespace

void kill_point(std::string_view name) {
    // Read once: the variable is set before the program starts and never changes.
    static const std::optional<KillAt> wanted = read_kill_at();
    static std::atomic<long> reached{0};
    if (wanted && wanted->name == name && reached.fetch_add(1) + 1 == wanted->occurrence) std::raise(SIGKILL);
}

}  // namespace mirelda
