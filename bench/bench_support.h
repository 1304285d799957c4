// What the benchmark programs share: ending with a message, unwrapping
// results, wall times, and quoting for the reference tools' command lines.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/result.h"

namespace mirelda::bench {

// Ends the benchmark with its message on the standard error stream.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(2);
}

template <typename T>
T check(Result<T> result, const char* what) {
    if (!result.ok()) fail(std::string(what) + ": " + error_text(result.error()));
    return std::move(result).release_value();
}

inline void check(Result<void> result, const char* what) {
    if (!result.ok()) fail(std::string(what) + ": " + error_text(result.error()));
}

// Wall seconds since `t`.
inline double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// `s` as one word for the shell.
inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace mirelda::bench
