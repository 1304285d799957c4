// Backtraces of the calling thread, through libbacktrace (ships with g++).
#pragma once

#include <string>

namespace mirelda::platform {

// Prepares the symbol reader so that later captures do not have to.
void prepare_backtrace();
// One numbered frame a line, with the function name and, below it, the
// source position when they are known.
std::string capture_backtrace(int skip_frames = 0);

}  // namespace mirelda::platform
