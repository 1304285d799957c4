// Threads of the program: detached, with an explicit stack size, optionally
// named (the name is what a panic report shows; unnamed threads show "?").
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace mirelda::platform {

inline constexpr std::size_t kDefaultStack = 2 * 1024 * 1024;

// Starts a detached thread; returns the system's error text when it cannot.
std::optional<std::string> spawn_thread(std::size_t stack_bytes, std::function<void()> body,
                                        std::string name = {});
// Starts a joinable thread and waits for it (the context-creation thread).
std::optional<std::string> run_thread_and_wait(std::size_t stack_bytes, std::function<void()> body,
                                               std::string name = {});

void set_current_thread_name(std::string name);
// The name given to the calling thread, or none.
std::optional<std::string> current_thread_name();

// Lowers the calling thread's scheduling priority (below normal).
void lower_current_thread_priority();

}  // namespace mirelda::platform
