#include "faces/covers.h"

namespace mirelda {

// Covers come with the face groups; until persons exist there is nothing to make.
void build_missing_covers(platform::AppHandle) {}

}  // namespace mirelda
