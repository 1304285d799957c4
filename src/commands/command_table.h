// The core's 47 commands as the dispatcher knows them: name, kind of arm,
// the lead-in of a failed blocking job, and the handler.  The entries are
// grouped by the length of their names so that matching a name looks only at
// the commands of its length.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/window.h"

namespace mirelda {

enum class CommandKind {
    Call,         // runs to the end inside the dispatcher call
    RuntimePool,  // spawned on the runtime; its file and catalogue work on the blocking pool
    Runtime,      // spawned on the runtime; runs on its worker threads only
};

// Reads the command's arguments from the invocation, runs it and replies once.
using CommandHandler = void (*)(platform::Invocation& inv);

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    CommandHandler handler;
    // "Affichage interrompu : {}" and the like; empty for the other kinds.
    std::string_view lead_in;
};

inline constexpr std::size_t kCommandCount = 47;
inline constexpr std::size_t kShortestCommandName = 8;
inline constexpr std::size_t kLongestCommandName = 25;

// Every command, ordered by the length of its name.
std::span<const CommandEntry> command_table();
// The commands whose names have `length` bytes (empty outside 8..25).
std::span<const CommandEntry> commands_of_length(std::size_t length);

}  // namespace mirelda
