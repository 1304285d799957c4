// Two questions the folder and move code asks of a place before it makes or
// moves something there; they answer from the disk and change nothing.
#pragma once

#include <filesystem>

namespace mirelda {

// A folder there, reached through links; false on any failure to look.
bool is_existing_dir(const std::filesystem::path& p);

// Anything there, a dangling link included: a name that a rename or a new
// folder must not take.
bool is_taken(const std::filesystem::path& p);

}  // namespace mirelda
