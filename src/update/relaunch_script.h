// The relaunch script that installs a downloaded update once the program has
// ended: a POSIX sh script that waits for the program's process to go (at
// most 90 passes of one second), installs the package with
// `pkexec apt-get install -y <file>`, writes the result into the notice file
// (0; 1602 when the authorisation was dismissed or refused, pkexec's 126 or
// 127; 1603 for any other failure), starts the program again and deletes
// itself.  Every path in it stands between single quotes.  Pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirelda::update {

struct RelaunchPlan {
    std::uint32_t pid = 0;
    std::filesystem::path installer;
    std::filesystem::path notice;
    std::filesystem::path program;
    std::filesystem::path script;
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    std::filesystem::path apt_get = "/usr/bin/apt-get";
    std::filesystem::path setsid = "/usr/bin/setsid";
};

// The script's text; fails with "Chemin d’installation incompatible avec le
// script de relance." when a path is not valid UTF-8 or holds a carriage
// return, a line feed, "!", a quotation mark, "%", "&", "^" or an apostrophe.
Result<std::string> relaunch_script_text(const RelaunchPlan& plan);

// The version with every character other than an ASCII letter or digit, "-"
// or "." replaced by one "_" (a character of several bytes by one).
std::string safe_version_text(std::string_view version);

}  // namespace mirelda::update
