// The task list's command: pause, resume or cancel a task of the task bar.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/tasks.h"

namespace mirelda {

void task_control_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto id = read_text(inv, "id");
    if (!id) return;
    auto action = read_text(inv, "action");
    if (!action) return;
    auto result = task_control_action(*app, *id, *action);
    if (!result.ok()) return reply_error(inv, result.error());
    reply_null(inv);
}

}  // namespace mirelda
