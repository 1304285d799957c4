// A point between two steps of an operation where the kill tests end the
// program.  Started with MIRELDA_KILL_AT naming a point, the process ends by
// SIGKILL when it reaches it, as a crash or a power cut would leave it;
// without the variable nothing happens.  The names are "<operation>:<step>"
// ("trash:moved", "import:recorded", …).  "<name>#N" ends it the Nth time the
// point is reached (an operation on many items, killed at its Nth item);
// a plain name is the first time.
#pragma once

#include <string_view>

namespace mirelda {

void kill_point(std::string_view name);

}  // namespace mirelda
