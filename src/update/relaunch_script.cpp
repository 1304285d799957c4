/*
 * Builds the shell script from a plan in two stages: every path is tested first, then all are put
 * between single quotes and placed by position in one fixed template. The test has to come first
 * because the quoting step escapes nothing. The version cleaner stands apart from this, and no
 * function here keeps state.
 */
#include "update/relaunch_script.h"

#include <fmt/format.h>

#include "platform/utf8.h"

namespace mirelda::update {

namespace {

// A byte search is enough once the text is known to be UTF-8: the banned characters are all ASCII,
// and their bytes never occur inside a longer sequence.
bool refused(const std::string& path) {
    if (!platform::is_valid_utf8(path)) return true;
    return path.find_first_of("\r\n!\"%&^'") != std::string::npos;
}

// Between single quotes nothing is special to sh but the quote itself,
// which refused() keeps out.
std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

}  // namespace

std::string safe_version_text(std::string_view version) {
    std::string out;
    for (std::size_t i = 0; i < version.size();) {
        char32_t cp = 0;
        std::size_t n = platform::utf8_decode(version, i, cp);
        // A zero from the decoder counts as one byte, so the loop always advances. "1.0+é" becomes
        // "1.0__": one underscore for "+", one for the two bytes of "é".
        if (n == 0) n = 1;
        char c = version[i];
        bool kept = n == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '.');
        out.push_back(kept ? c : '_');
        i += n;
    }
    return out;
}

Result<std::string> relaunch_script_text(const RelaunchPlan& plan) {
    for (const auto* p : {&plan.installer, &plan.notice, &plan.program, &plan.script, &plan.pkexec,
                          &plan.apt_get, &plan.setsid}) {
        if (refused(p->string())) {
            return AppError::message("Chemin d’installation incompatible avec le script de relance.");
        }
    }
    // EC is taken right after the install because each later command resets $?. The notice is
    // written before the program starts again, so the result is already there for it.
    return fmt::format(
        "#!/bin/sh\n"
        "PID={0}\n"
        "WAIT=0\n"
        "while kill -0 \"$PID\" 2>/dev/null; do\n"
        "    WAIT=$((WAIT + 1))\n"
        "    if [ \"$WAIT\" -ge 90 ]; then break; fi\n"
        "    sleep 1\n"
        "done\n"
        "{1} {2} install -y {3}\n"
        "EC=$?\n"
        "case \"$EC\" in\n"
        "    0) CODE=0 ;;\n"
        "    126|127) CODE=1602 ;;\n"
        "    *) CODE=1603 ;;\n"
        "esac\n"
        "printf '%s\\n' \"$CODE\" > {4}\n"
        "sleep 2\n"
        "{5} -f {6} </dev/null >/dev/null 2>&1\n"
        "rm -f -- {7}\n",
        plan.pid, quoted(plan.pkexec), quoted(plan.apt_get), quoted(plan.installer), quoted(plan.notice),
        quoted(plan.setsid), quoted(plan.program), quoted(plan.script));
}

}  // namespace mirelda::update
