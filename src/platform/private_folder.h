// Whether a folder is the current user's alone: a real folder (not a link),
// owned by the user, that neither the group nor others may enter or write.
// Files that a later step runs (an update's installer and script) are only
// written into such a folder, so no other user can swap them in between.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace mirelda::platform {

// Success, or the Io error of the look-up, or a Message naming the fault.
Result<void> check_private_folder(const std::filesystem::path& folder);

}  // namespace mirelda::platform
