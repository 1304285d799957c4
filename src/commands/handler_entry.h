// What runs between the dispatcher and a handler: the calling window, then
// the arguments of the handler's record, then the handler.  The handler's
// signature says what it needs, and the command table entry is made from it:
//   void h(Invocation&)                               no window, no argument
//   void h(Invocation&, const AppHandle&)             the window, no argument
//   void h(Invocation&, const AppHandle&, SomeArgs)   the window and an ArgRecord
// When the window or an argument cannot be had, its error is the reply and
// the handler does not run.
#pragma once

#include <string_view>
#include <utility>

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "commands/invocation.h"
#include "commands/reply.h"
#include "platform/window.h"

namespace mirelda {

namespace detail {

// How a handler of the given signature is called: what is read before it
// runs, and the arguments its record declares.
template <typename Signature>
struct HandlerCall;

template <>
struct HandlerCall<void (*)(platform::Invocation&)> {
    static constexpr CommandArgs declared{};
    template <auto H>
    static void run(platform::Invocation& inv) {
        H(inv);
    }
};

template <>
struct HandlerCall<void (*)(platform::Invocation&, const platform::AppHandle&)> {
    static constexpr CommandArgs declared{};
    template <auto H>
    static void run(platform::Invocation& inv) {
        if (auto app = take_window(inv)) H(inv, *app);
    }
};

template <typename Record>
struct HandlerCall<void (*)(platform::Invocation&, const platform::AppHandle&, Record)> {
    static constexpr CommandArgs declared = Record::declared;
    template <auto H>
    static void run(platform::Invocation& inv) {
        auto app = take_window(inv);
        if (!app) return;
        platform::ArgResult<Record> args = Record::read(inv);
        if (!args.ok()) return reply_arg_error(inv, args.error);
        H(inv, *app, std::move(*args.value));
    }
};

}  // namespace detail

// The table entry of the command `name`, run by `Handler`, with the arguments
// that the handler's record declares.
template <auto Handler>
constexpr CommandEntry command(std::string_view name, CommandKind kind, std::string_view lead_in = {}) {
    using Call = detail::HandlerCall<decltype(Handler)>;
    return CommandEntry{name, kind, &Call::template run<Handler>, lead_in, Call::declared};
}

}  // namespace mirelda
