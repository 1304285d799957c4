// The task list: the long jobs that are running, their progress, the pause and
// cancel that the interface sends, and the task-progress event.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

struct TaskInfo {
    std::string id;
    std::string label;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    double ratio = 0.0;
    bool paused = false;
    bool cancelled = false;
};

using TaskList = std::vector<TaskInfo>;

void start_task(const platform::AppHandle& app, const std::string& id, const std::string& label,
                std::uint64_t total);
void publish_task(const platform::AppHandle& app, const TaskInfo& task);
// Publishes `task` unless an entry with its id is listed and not cancelled
// (then nothing changes and false comes back): one look and one change under
// the same lock, so that of two jobs started together only one runs.
bool claim_task(const platform::AppHandle& app, const TaskInfo& task);
void task_progress(const platform::AppHandle& app, const std::string& id, std::uint64_t done,
                   std::uint64_t total, double ratio);
void set_task_paused(const platform::AppHandle& app, const std::string& id, bool paused);
void end_task(const platform::AppHandle& app, const std::string& id);
bool is_task_cancelled(const platform::AppHandle& app, const std::string& id);
// Whether the task is paused now (the next checkpoint would wait).
bool is_task_paused(const platform::AppHandle& app, const std::string& id);
// Between two items: false means stop now; a paused task waits here in steps of 200 ms.
bool task_checkpoint(const platform::AppHandle& app, const std::string& id);

nlohmann::ordered_json tasks_to_json(const TaskList& tasks);

// "pause", "resume", "cancel"; anything else fails with "Action inconnue.".
Result<void> task_control_action(const platform::AppHandle& app, const std::string& id,
                                 const std::string& action);

}  // namespace mirelda
