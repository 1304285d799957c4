// Name matching and the two kinds of arms.  Names are compared as raw bytes by
// fixed-width words, so a lookup never allocates and never looks beyond the
// commands of the name's length.
#include "commands/dispatcher.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "commands/invocation.h"

namespace mirelda {

namespace {

std::uint64_t word_at(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// A constant-size compare: one 16-byte comparison once inlined.
bool same_block(const char* a, const char* b) {
    return std::memcmp(a, b, 16) == 0;
}

// Both texts have `n` bytes, 8 <= n <= 25: 8-byte words, the last one
// overlapping the one before; two overlapping 16-byte blocks for the longest.
bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 23) return same_block(a, b) && same_block(a + n - 16, b + n - 16);
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) {
        if (word_at(a + i) != word_at(b + i)) return false;
    }
    return word_at(a + n - 8) == word_at(b + n - 8);
}

}  // namespace

const CommandEntry* match_command(std::string_view name) noexcept {
    for (const CommandEntry& entry : commands_of_length(name.size())) {
        if (same_bytes(name.data(), entry.name.data(), name.size())) return &entry;
    }
    return nullptr;
}

bool dispatch_command(platform::Invocation& inv) {
    const CommandEntry* entry = match_command(inv.name);
    if (entry == nullptr) return false;

    if (entry->kind == CommandKind::Call) {
        entry->handler(inv);
        return true;
    }

    // The task reads the arguments and replies by itself; nothing here waits.
    if (!take_window(inv)) return true;
    platform::Runtime& runtime = inv.app.runtime();
    auto responder = inv.responder;
    auto started =
        runtime.spawn([handler = entry->handler, task_inv = std::move(inv)]() mutable { handler(task_inv); });
    if (!started.ok()) responder->reject(error_text(started.error()));
    return true;
}

}  // namespace mirelda
