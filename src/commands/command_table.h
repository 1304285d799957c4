// The core's 47 commands as the dispatcher knows them: name, kind of arm, the
// handler, the lead-in of a failed blocking job, and the arguments in their
// reading order.  The entries are grouped by the length of their names so
// that matching a name looks only at the commands of its length.  Each entry's
// arguments are those of the record its handler receives (arguments.h, handler_entry.h),
// so what the table declares is what is read, and the table is also what the
// interface's calls are checked against.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/window.h"

namespace mirelda {

enum class CommandKind {
    Call,         // runs to the end inside the dispatcher call
    RuntimePool,  // spawned on the runtime; its file and catalogue work on the blocking pool
    Runtime,      // spawned on the runtime; runs on its worker threads only
};

// Each type is read by the window layer's reader for it (platform/args.h).
enum class ArgType {
    Id,            // a JSON integer, signed 64-bit
    IdList,        // an array of such integers
    Text,          // a JSON string
    OptionalText,  // a JSON string, null, or no key at all
    TextList,      // an array of JSON strings
    Boolean,
    Size,  // a JSON integer, unsigned 32-bit
};

struct ArgDeclaration {
    std::string_view key;
    ArgType type = ArgType::Text;
};

inline constexpr std::size_t kMostArgs = 4;

// A command's arguments in the order in which they are read.
class CommandArgs {
  public:
    constexpr CommandArgs() = default;
    // More than kMostArgs does not compile.
    constexpr CommandArgs(std::initializer_list<ArgDeclaration> args) {
        for (const ArgDeclaration& a : args) declarations_[count_++] = a;
    }
    constexpr const ArgDeclaration* begin() const { return declarations_.data(); }
    constexpr const ArgDeclaration* end() const { return declarations_.data() + count_; }
    constexpr std::size_t size() const { return count_; }
    constexpr const ArgDeclaration& operator[](std::size_t i) const { return declarations_[i]; }

  private:
    std::array<ArgDeclaration, kMostArgs> declarations_{};
    std::size_t count_ = 0;
};

// Takes the window, reads the command's arguments, runs it and replies once.
using CommandHandler = void (*)(platform::Invocation& inv);

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    CommandHandler handler;
    // "Affichage interrompu : {}" and the like; empty for the other kinds.
    std::string_view lead_in;
    CommandArgs args;
};

inline constexpr std::size_t kCommandCount = 47;
inline constexpr std::size_t kShortestCommandName = 8;
inline constexpr std::size_t kLongestCommandName = 25;

// Every command, ordered by the length of its name.
std::span<const CommandEntry> command_table();
// The commands whose names have `length` bytes (empty outside 8..25).
std::span<const CommandEntry> commands_of_length(std::size_t length);

// "call", "runtime + pool", "runtime".
std::string_view command_kind_name(CommandKind kind);
// "id", "id list", "text", "optional text", "text list", "boolean", "size".
std::string_view arg_type_name(ArgType type);

}  // namespace mirelda
