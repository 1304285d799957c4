/*
 * Turns panics and native crashes into a log entry and an error box. A panic may allocate, so it
 * formats its text freely, adds a backtrace and passes on to the handler that was there before. A
 * native crash arrives inside a signal handler, so its text is assembled in stack buffers by the
 * small put_ functions and goes out through the signal-safe log and box.
 */
#include "core/crash_reports.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/startup_log.h"
#include "platform/backtrace.h"
#include "platform/crash_signals.h"
#include "platform/threads.h"

namespace mirelda {

namespace {

std::string thread_label() {
    if (auto name = platform::current_thread_name()) return *name;
    return "?";
}

// Writes v as hexadecimal digits, at least `min_digits` of them.
char* put_hex(char* out, std::uint64_t v, int min_digits) {
    // Sixteen digits hold any 64-bit value, and min_digits must not exceed that. They are made
    // lowest first, then copied out reversed: 0x1F with a minimum of 8 gives 0000001F. Nothing
    // checks the room at `out`; the caller must leave enough.
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (n < min_digits) digits[n++] = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* put_text(char* out, const char* end, const char* s) {
    while (*s != '\0' && out < end) *out++ = *s++;
    return out;
}

}  // namespace

// Never null: an unknown code gives an empty text, which the crash filter can append without a
// test.
const char* crash_code_text(std::uint32_t code) {
    switch (code) {
        case 0xC0000005u:
            return " (accès mémoire invalide)";
        case 0xC000001Du:
            return " (instruction non prise en charge par ce processeur)";
        case 0xC0000135u:
        case 0xC06D007Eu:
            return " (DLL introuvable)";
        case 0xC0000409u:
            return " (arrêt de sécurité)";
        default:
            return "";
    }
}

void panic_hook(const PanicInfo& info, const PanicHandler& previous) {
    std::string location = fmt::format("{}:{}", info.file, info.line);
    std::string message = info.message.value_or("erreur inconnue");
    std::string thread = thread_label();
    if (fatal_error_started.load()) {
        log_line(fmt::format("panique secondaire ignorée [{}] {}", thread, message));
        // The fatal start-up path alone ends the process.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    log_line(fmt::format("PANIQUE [{}] {} ({})", thread, message, location));
    log_line(platform::capture_backtrace(1));
    show_error_box(fmt::format("Mirelda a rencontré une erreur et doit se fermer.\n\n{}", message));
    if (previous) previous(info);
}

void install_panic_hook() {
    platform::prepare_backtrace();
    // Taken before the new handler is set, otherwise the hook would find itself as its previous
    // handler and call itself without end.
    PanicHandler previous = take_panic_handler();
    set_panic_handler([previous](const PanicInfo& info) { panic_hook(info, previous); });
    terminate_as_panic();
}

void native_crash_filter(std::uint32_t code, std::uintptr_t address) {
    const char* text = crash_code_text(code);
    char line[160];
    // One byte is kept for the closing zero. The longest line takes 109 bytes, so the unchecked
    // put_hex calls fit too.
    char* end = line + sizeof line - 1;
    char* p = put_text(line, end, "PLANTAGE natif code 0x");
    p = put_hex(p, code, 8);
    p = put_text(p, end, text);
    p = put_text(p, end, " adresse 0x");
    p = put_hex(p, address, 1);
    *p = '\0';
    signal_safe_log_line(line);

    char box[200];
    end = box + sizeof box - 1;
    p = put_text(box, end, "Mirelda s'est arrêté de façon inattendue.\n\nCode 0x");
    p = put_hex(p, code, 8);
    p = put_text(p, end, text);
    p = put_text(p, end, ".");
    *p = '\0';
    signal_safe_error_box(box);
}

void install_native_crash_filter() {
    // Comes first, since a crash can reach the filter as soon as the handlers are installed.
    prepare_signal_safe_log();
    platform::install_crash_signal_handlers(native_crash_filter);
}

}  // namespace mirelda
