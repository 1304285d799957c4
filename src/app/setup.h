// The setup hook: settings, library layout, catalogue, purge and seeding,
// then the one AppState and the background threads.  The only place that
// knows every subsystem's start-up step.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/window.h"

namespace mirelda {

void setup_app(const platform::AppHandle& app);

// The library folder used when there are no usable settings and no MIRELDA_LIBRARY.
std::string default_library_path();
// "La bibliothèque de photos n'a pas pu être ouverte : ..." with the settings path.
std::string fatal_setup_message(const AppError& error);

}  // namespace mirelda
