#include "commands/dispatcher.h"

#include "core/tasks.h"

namespace mirelda {

bool dispatch_command(platform::Invocation& inv) {
    if (inv.name == "task_control") {
        task_control(inv);
        return true;
    }
    return false;
}

}  // namespace mirelda
