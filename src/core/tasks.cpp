/*
 * Keeps the list of running jobs in AppState and reports its changes to the window layer. Writers
 * hand a lambda to change_and_emit, which sends the whole list as task-progress. A job enters with
 * start_task, publish_task or claim_task, reports through task_progress, asks task_checkpoint
 * whether to go on, and leaves with end_task. task_control_action only sets flags: a cancelled job
 * stops when it next looks, and its entry stays until end_task.
 */
#include "core/tasks.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "core/state.h"
#include "platform/panic.h"

namespace mirelda {

namespace {

using ordered_json = nlohmann::ordered_json;

// Every change: (1) change under the lock, (2) copy and unlock, (3) emit.
template <typename Change>
void change_and_emit(const platform::AppHandle& app, Change change) {
    TaskList copy;
    {
        // The mutex is not recursive, so a change must not call a function here that locks the
        // list again, such as is_task_cancelled.
        auto tasks = app_state(app).tasks.lock();
        // A change returns false when it has altered nothing; no event is then sent.
        if (!change(*tasks)) return;
        copy = *tasks;
    }
    ordered_json payload;
    payload["tasks"] = tasks_to_json(copy);
    app.emit("task-progress", payload);
}

// The pointer leads into the list itself: use it only under the lock and before entries are added
// or removed.
TaskInfo* first_with_id(TaskList& tasks, const std::string& id) {
    for (auto& t : tasks)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace

AppState& app_state(const platform::AppHandle& app) {
    auto state = app.state<AppState>();
    if (!state) panic("AppState is not registered");
    // The registry keeps the state for the life of the process.
    return *state;
}

nlohmann::ordered_json tasks_to_json(const TaskList& tasks) {
    // Made an array explicitly, so that an empty list is sent as [] and not null.
    ordered_json list = ordered_json::array();
    for (const auto& t : tasks) {
        ordered_json o;
        o["done"] = t.done;
        o["id"] = t.id;
        o["label"] = t.label;
        o["paused"] = t.paused;
        // JSON has no NaN or infinity, so such a ratio is sent as null.
        if (std::isfinite(t.ratio)) {
            o["ratio"] = t.ratio;
        } else {
            o["ratio"] = nullptr;
        }
        o["total"] = t.total;
        list.push_back(std::move(o));
    }
    return list;
}

void start_task(const platform::AppHandle& app, const std::string& id, const std::string& label,
                std::uint64_t total) {
    publish_task(app, TaskInfo{id, label, 0, total, 0.0, false, false});
}

void publish_task(const platform::AppHandle& app, const TaskInfo& task) {
    change_and_emit(app, [&](TaskList& tasks) {
        if (TaskInfo* t = first_with_id(tasks, task.id)) {
            // The caller's cancelled value is ignored: a job republishing its progress just after
            // the user cancelled it would otherwise erase the request.
            bool cancelled = t->cancelled;
            *t = task;
            t->cancelled = cancelled;
        } else {
            tasks.push_back(task);
            tasks.back().cancelled = false;
        }
        return true;
    });
}

// The test and the insertion share one lock, so of two callers claiming the same new id only one
// gets true. A listed task that is not cancelled refuses the claim and is left as it was.
bool claim_task(const platform::AppHandle& app, const TaskInfo& task) {
    bool claimed = false;
    change_and_emit(app, [&](TaskList& tasks) {
        TaskInfo* t = first_with_id(tasks, task.id);
        if (t != nullptr && !t->cancelled) return false;
        if (t != nullptr) {
            // A cancelled job that has not ended yet: as publish_task, its
            // cancellation carries over.
            *t = task;
            t->cancelled = true;
        } else {
            tasks.push_back(task);
            tasks.back().cancelled = false;
        }
        claimed = true;
        return true;
    });
    return claimed;
}

void task_progress(const platform::AppHandle& app, const std::string& id, std::uint64_t done,
                   std::uint64_t total, double ratio) {
    change_and_emit(app, [&](TaskList& tasks) {
        TaskInfo* t = first_with_id(tasks, id);
        if (t == nullptr) return false;
        t->done = done;
        t->total = total;
        // 1.2 becomes 1.0 and -0.5 becomes 0.0, while NaN is kept and reaches the window as null.
        t->ratio = std::isnan(ratio) ? ratio : std::clamp(ratio, 0.0, 1.0);
        return true;
    });
}

void set_task_paused(const platform::AppHandle& app, const std::string& id, bool paused) {
    change_and_emit(app, [&](TaskList& tasks) {
        if (TaskInfo* t = first_with_id(tasks, id)) t->paused = paused;
        return true;
    });
}

// The cancelled flag goes with the entry: is_task_cancelled answers false from here on, so a job
// must read it before ending its task.
void end_task(const platform::AppHandle& app, const std::string& id) {
    change_and_emit(app, [&](TaskList& tasks) {
        std::erase_if(tasks, [&](const TaskInfo& t) { return t.id == id; });
        return true;
    });
}

bool is_task_cancelled(const platform::AppHandle& app, const std::string& id) {
    auto tasks = app_state(app).tasks.lock();
    for (const auto& t : *tasks)
        if (t.id == id && t.cancelled) return true;
    return false;
}

bool is_task_paused(const platform::AppHandle& app, const std::string& id) {
    auto tasks = app_state(app).tasks.lock();
    for (const auto& t : *tasks)
        if (t.id == id && t.paused) return true;
    return false;
}

// Blocks while the task is paused, asking again every 200 ms, and keeps any lock the caller holds
// during that time. Cancellation is tested first, so a paused job can still be stopped. An id no
// longer listed has neither flag and gives true.
bool task_checkpoint(const platform::AppHandle& app, const std::string& id) {
    for (;;) {
        if (is_task_cancelled(app, id)) return false;
        if (!is_task_paused(app, id)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// An unknown action fails without touching the list; an unknown id succeeds and the unchanged list
// is sent again.
Result<void> task_control_action(const platform::AppHandle& app, const std::string& id,
                                 const std::string& action) {
    if (action == "pause") {
        set_task_paused(app, id, true);
    } else if (action == "resume") {
        set_task_paused(app, id, false);
    } else if (action == "cancel") {
        change_and_emit(app, [&](TaskList& tasks) {
            if (TaskInfo* t = first_with_id(tasks, id)) {
                t->cancelled = true;
                t->paused = false;
            }
            return true;
        });
    } else {
        return AppError::message("Action inconnue.");
    }
    return ok();
}

}  // namespace mirelda
