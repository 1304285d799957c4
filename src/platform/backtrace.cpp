/*
 * Walks the calling thread's stack with libbacktrace and renders it as text. The library calls
 * on_frame for the frames and on_error for failures, and both append to the Frames that
 * capture_backtrace keeps on its own stack. Only the symbol state is shared, built once on first
 * use.
 */
#include "platform/backtrace.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace mirelda::platform {

namespace {

backtrace_state* state() {
    static backtrace_state* s = backtrace_create_state(nullptr, /*threaded=*/1, nullptr, nullptr);
    return s;
}

struct Frames {
    std::string text;
    int index = 0;
};

// __cxa_demangle fails on plain C names such as main, which are then shown as they are; on success
// it returns a malloc'd buffer that must be freed here.
std::string demangle(const char* name) {
    if (name == nullptr) return "<inconnu>";
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || out == nullptr) return name;
    std::string s(out);
    std::free(out);
    return s;
}

int on_frame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
    auto* f = static_cast<Frames*>(data);
    fmt::format_to(std::back_inserter(f->text), "{:4}: {} (0x{:x})\n", f->index++, demangle(function), pc);
    if (file != nullptr) fmt::format_to(std::back_inserter(f->text), "             at {}:{}\n", file, line);
    // Zero tells libbacktrace to go on to the next frame.
    return 0;
}

void on_error(void* data, const char* msg, int) {
    auto* f = static_cast<Frames*>(data);
    fmt::format_to(std::back_inserter(f->text), "(trace incomplète : {})\n", msg ? msg : "?");
}

}  // namespace

// Builds the state now, outside any crash.
void prepare_backtrace() {
    (void)state();  // its value is not needed here
}

std::string capture_backtrace(int skip_frames) {
    Frames frames;
    // The extra one hides capture_backtrace itself, so with 0 the first frame is its caller.
    backtrace_full(state(), skip_frames + 1, on_frame, on_error, &frames);
    if (!frames.text.empty() && frames.text.back() == '\n') frames.text.pop_back();
    return frames.text;
}

}  // namespace mirelda::platform
