// Folders reached through GIO rather than through a local path: a phone or
// another portable device through gvfs's MTP backend, or any folder given as
// a file:// URI.  Their display name, and a recursive copy of one onto the
// local disk that the caller can pause between files and cancel at any time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace mirelda::platform {

// The display name of the location (G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME),
// as GIO gives it to the user (not checked for UTF-8 here), or GIO's message.
Result<std::string> location_display_name(const std::string& uri);

// How the caller steers a copy.
struct CopyWatch {
    // Asked after each file copied, before the next; false cancels the
    // copy.  It may wait (a paused job): no file is open while it does.
    std::function<bool()> between_files;
    // Asked before the copy starts, after each folder made and while a
    // file's bytes are copied; true cancels at once.
    std::function<bool()> cancelled;
};

struct LocationCopy {
    enum class End { Done, Cancelled, Failed };
    End end = End::Done;
    std::string error;  // Failed: GIO's message
};

// Copies the location at `uri` to `target` (which must not exist; its
// folder must): a folder with everything below it (a folder's files, in
// listing order, before its sub-folders), each file with its modification
// time.  Links and special files are left out
// (the import would skip them: a link may lead anywhere).  The first failure
// ends the copy; what was copied stays for the caller to remove.
LocationCopy copy_location(const std::string& uri, const std::filesystem::path& target,
                           const CopyWatch& watch);

}  // namespace mirelda::platform
