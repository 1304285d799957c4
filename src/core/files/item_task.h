// The loop of the commands that move or trash a selection item by item: one
// item runs alone, two or more run under a task of the task list with a
// checkpoint before each item and the progress after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// Runs `work` for each id in order.  With two or more ids the task `task_id`
// labelled `label` lists them; a cancel ends the loop without error, the
// first failure ends it with that failure.  The task is ended either way.
// The caller may hold the settings and catalogue locks (they come before the
// task list's).
Result<void> run_items_under_task(const platform::AppHandle& app, const std::string& task_id,
                                  const std::string& label, const std::vector<std::int64_t>& ids,
                                  const std::function<Result<void>(std::int64_t id)>& work);

}  // namespace mirelda
