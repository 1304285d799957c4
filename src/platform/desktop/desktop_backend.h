// The desktop window layer: a GTK 3 window with a WebKitGTK view per
// declared window.  The page comes from the embedded files under
// mirelda://app/, local files under asset://localhost/<encoded path>;
// commands arrive through the script-message handler "mirelda" and run on
// the command pool; replies and events return through the GTK main loop.
// Links that ask for a window of their own (or are clicked with Ctrl or
// Shift) go to the system's default program when they are web, mail or
// telephone addresses (platform/link_policy.h); nothing else leaves the view.
#pragma once

#include <memory>

#include "platform/window.h"

namespace mirelda::platform {

// True when GTK can open the display (initialises GTK for this process).
bool desktop_available();

std::unique_ptr<WindowBackend> make_desktop_backend();

}  // namespace mirelda::platform
