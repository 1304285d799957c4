// What the desktop window does with a navigation the page starts: stay on
// the application's own pages, hand a link to the system's default program,
// or refuse it.  Pure: nothing here touches the window or starts a program.
#pragma once

#include <string>
#include <string_view>

namespace mirelda::platform {

// One navigation as the web view reports it.
struct LinkNavigation {
    std::string_view uri;
    bool new_window = false;    // the page asked for a window of its own
    std::string_view target;    // the link's target when it asked for one ("_blank")
    bool link_clicked = false;  // started by activating a link (not a script, a form or a reload)
    unsigned mouse_button = 0;  // 0 when activated from the keyboard, 1 left, 2 middle, 3 right
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    bool app_uri = false;  // the address is one of the application's own pages
};

enum class LinkDecision {
    Follow,                  // the view goes there itself
    OpenWithDefaultProgram,  // the address goes to the system's default program
    Refuse,
};

// True for the addresses the default program may get: web (plain or secure),
// mail and telephone.
bool opens_with_default_program(std::string_view uri);

// A left click on a link (or its keyboard activation) without Alt or Meta,
// on a link whose target is "_blank" or with Ctrl or Shift held, opens a
// web, mail or telephone address with the default program.  Otherwise the
// view follows only its own pages in place; every other navigation and
// every other new window is refused.
LinkDecision decide_link(const LinkNavigation& nav);

}  // namespace mirelda::platform
