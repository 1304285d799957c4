// A point between two steps of an operation where the kill tests end the
// program.  Started with MIRELDA_KILL_AT naming a point, the process ends by
// SIGKILL the first time it reaches it, as a crash or a power cut would leave
// it; without the variable nothing happens.  The names are "<operation>:<step>"
// ("trash:moved", "import:recorded", …).
#pragma once

#include <string_view>

namespace mirelda {

void kill_point(std::string_view name);

}  // namespace mirelda
