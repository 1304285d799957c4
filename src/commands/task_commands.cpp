// The task list's command: pause, resume or cancel a task of the task bar.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/tasks.h"

namespace mirelda {

void task_control_command(Invocation& inv, const AppHandle& app, TaskControlArgs args) {
    auto result = task_control_action(app, args.get<"id">(), args.get<"action">());
    if (!result.ok()) return reply_error(inv, result.error());
    reply_null(inv);
}

}  // namespace mirelda
