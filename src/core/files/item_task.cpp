/*
 * Runs the same work over a list of ids, in order, showing it as a task only from two ids up.
 */
#include "core/files/item_task.h"

#include "core/tasks.h"

namespace mirelda {

Result<void> run_items_under_task(const platform::AppHandle& app, const std::string& task_id,
                                  const std::string& label, const std::vector<std::int64_t>& ids,
                                  const std::function<Result<void>(std::int64_t id)>& work) {
    if (ids.empty()) return ok();
    if (ids.size() == 1) return work(ids.front());
    const std::uint64_t total = ids.size();
    start_task(app, task_id, label, total);
    for (std::uint64_t i = 0; i < total; ++i) {
        if (!task_checkpoint(app, task_id)) break;  // cancelled: what is done stays done
        Result<void> done = work(ids[i]);
        // The task is closed before the error goes up, since nothing else ends it on this way out;
        // items already done are not undone here.
        if (!done.ok()) {
            end_task(app, task_id);
            return done;
        }
        task_progress(app, task_id, i + 1, total, static_cast<double>(i + 1) / static_cast<double>(total));
    }
    end_task(app, task_id);
    return ok();
}

}  // namespace mirelda
