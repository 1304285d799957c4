/*
 * Turns a broken invariant or an uncaught exception into one report and the end of the process.
 * Both panic and the terminate hook build a PanicInfo and pass it to panic_with, which runs the
 * handler in the shared slot, or the default report when the slot is empty, then calls fail_fast.
 * A mutex guards the slot, since one thread may panic while another swaps the handler.
 */
#include "platform/panic.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/crash_signals.h"
#include "platform/threads.h"

namespace mirelda {

namespace {

// The process's panic handler slot, like a language runtime's panic hook.
std::mutex g_handler_mutex;
std::shared_ptr<PanicHandler> g_handler;

[[noreturn]] void on_terminate() {
    PanicInfo info;
    info.file = "?";
    // Null when std::terminate was reached without an exception, as when a joinable std::thread is
    // destroyed.
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            info.message = ex.what();
        } catch (const std::string& s) {
            info.message = s;
        } catch (const char* s) {
            info.message = std::string(s);
        } catch (...) {
        }
    } else {
        info.message = "std::terminate";
    }
    panic_with(info);
}

}  // namespace

void default_panic_report(const PanicInfo& info) {
    std::string thread = platform::current_thread_name().value_or("<unnamed>");
    std::fprintf(stderr, "thread '%s' panicked at %s:%u:%u:\n%s\n", thread.c_str(), info.file.c_str(),
                 info.line, info.column, info.message.value_or("Box<dyn Any>").c_str());
}

PanicHandler take_panic_handler() {
    std::lock_guard lock(g_handler_mutex);
    auto h = std::move(g_handler);
    if (!h) return default_panic_report;
    return *h;
}

void set_panic_handler(PanicHandler handler) {
    std::lock_guard lock(g_handler_mutex);
    g_handler = std::make_shared<PanicHandler>(std::move(handler));
}

void panic_with(const PanicInfo& info) {
    // A panic inside the panic hook is not reported again: the process ends.
    thread_local bool in_hook = false;
    if (in_hook) platform::fail_fast();
    in_hook = true;
    std::shared_ptr<PanicHandler> h;
    {
        // The lock covers only the copy, so a handler may itself set or take the slot without
        // deadlock; the shared pointer keeps it alive if another thread replaces it meanwhile.
        std::lock_guard lock(g_handler_mutex);
        h = g_handler;
    }
    if (h) {
        (*h)(info);
    } else {
        default_panic_report(info);
    }
    platform::fail_fast();
}

void panic(std::string message, SourcePlace where) {
    panic_with(PanicInfo{std::move(message), where.file_name(), where.line(), where.column()});
}

void terminate_as_panic() {
    std::set_terminate(on_terminate);
}

}  // namespace mirelda
