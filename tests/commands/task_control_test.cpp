/*
 * Drives the task list and the `task_control` command through a headless app. The functions of
 * core/tasks change the list held in `AppState`, and the tests read the result back from
 * `task-progress` events, from command replies or from the list itself. A job's side is
 * `task_checkpoint`, which blocks while its task is paused and returns false once it is cancelled.
 * The last two tests run that wait on a thread of its own, with the pause set before the wait
 * begins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <mutex>

#include "commands/dispatcher.h"
#include "core/state.h"
#include "core/tasks.h"
#include "platform/result.h"
#include "support/headless_app.h"

namespace mirelda {
namespace {

using test::HeadlessApp;

// The app needs an `AppState` under its handle before a task function runs, because the task list
// lives there. `HeadlessApp` gets this function as its second argument.
void register_state(platform::AppHandle h) {
    h.manage(std::make_shared<AppState>(AppConfig{"/lib"}, db::Connection{}));
}

class TaskListTest : public ::testing::Test {
  protected:
    HeadlessApp app_{dispatch_command, register_state};
    platform::AppHandle h_ = app_.handle();

    // The payloads of every task-progress event so far, in order.
    std::vector<std::string> payloads() const {
        std::vector<std::string> out;
        for (const auto& e : app_.events_named("task-progress")) out.push_back(e.payload);
        return out;
    }
    // Waits until n task-progress events have arrived.
    void wait_events(std::size_t n) { ASSERT_TRUE(app_.wait_for_events("task-progress", n)); }
};

TEST_F(TaskListTest, PayloadsListEveryTaskWithSortedMembers) {
    start_task(h_, "import", "Import", 10);
    start_task(h_, "move", "Déplacement", 2);
    task_progress(h_, "import", 3, 10, 0.3);
    end_task(h_, "move");
    // Ending a task that is already gone still sends the list, so the five calls give five events
    // and the last two payloads are equal.
    end_task(h_, "move");
    wait_events(5);
    // Members come in alphabetical order, a whole ratio keeps its decimal (`0.0`), and accented
    // labels go out as they are, without escapes.
    const std::vector<std::string> expected = {
        R"({"tasks":[{"done":0,"id":"import","label":"Import","paused":false,"ratio":0.0,"total":10}]})",
        R"({"tasks":[{"done":0,"id":"import","label":"Import","paused":false,"ratio":0.0,"total":10},)"
        R"({"done":0,"id":"move","label":"Déplacement","paused":false,"ratio":0.0,"total":2}]})",
        R"({"tasks":[{"done":3,"id":"import","label":"Import","paused":false,"ratio":0.3,"total":10},)"
        R"({"done":0,"id":"move","label":"Déplacement","paused":false,"ratio":0.0,"total":2}]})",
        R"({"tasks":[{"done":3,"id":"import","label":"Import","paused":false,"ratio":0.3,"total":10}]})",
        R"({"tasks":[{"done":3,"id":"import","label":"Import","paused":false,"ratio":0.3,"total":10}]})",
    };
    EXPECT_EQ(payloads(), expected);
}

TEST_F(TaskListTest, RatiosAreClampedAndNonFiniteOnesSentAsNull) {
    start_task(h_, "t", "T", 1);
    struct Case {
        double in;
        const char* shown;
    };
    // Values outside 0 to 1 go to the nearer end: -0.5 is shown as 0.0 and 1.7 as 1.0. NaN has no
    // nearer end and no JSON form, so it becomes null.
    const Case cases[] = {{-0.5, "0.0"}, {1.7, "1.0"}, {std::nan(""), "null"}, {0.25, "0.25"}};
    // Starts at 1 because `start_task` has already sent one event. Each update adds one more, so
    // waiting for `++n` makes `payloads().back()` the answer to the latest call.
    std::size_t n = 1;
    for (const auto& c : cases) {
        task_progress(h_, "t", 1, 1, c.in);
        wait_events(++n);
        EXPECT_NE(payloads().back().find(std::string("\"ratio\":") + c.shown), std::string::npos)
            << payloads().back();
    }
    // `publish_task` hands over a whole record, here already paused, where `task_progress` only
    // updates a listed task.
    publish_task(h_, TaskInfo{"t", "T", 1, 1, std::numeric_limits<double>::infinity(), true, false});
    wait_events(++n);
    EXPECT_EQ(payloads().back(),
              R"({"tasks":[{"done":1,"id":"t","label":"T","paused":true,"ratio":null,"total":1}]})");
    // Only the payload turns the infinite ratio into null. The record in the list keeps the value
    // it was given.
    EXPECT_TRUE(std::isinf(app_state(h_).tasks.copy()[0].ratio));
}

TEST_F(TaskListTest, UnlistedIdsChangeNothing) {
    task_progress(h_, "absent", 1, 2, 0.5);  // no event
    set_task_paused(h_, "absent", true);     // the unchanged list
    end_task(h_, "absent");
    EXPECT_EQ(app_.invoke("task_control", R"({"id":"absent","action":"cancel"})").text, "null");
    // Four calls but three events: the progress update sends nothing, while the pause, the end and
    // the cancel each send the empty list.
    wait_events(3);
    EXPECT_EQ(payloads(), std::vector<std::string>(3, R"({"tasks":[]})"));
    // The cancel of an unlisted id leaves no mark behind, so a job whose task is not listed passes
    // its checkpoints.
    EXPECT_FALSE(is_task_cancelled(h_, "absent"));
    EXPECT_TRUE(task_checkpoint(h_, "absent"));
}

TEST_F(TaskListTest, CancelSurvivesRepublishingAndStopsTheCheckpoint) {
    start_task(h_, "scan", "Analyse", 5);
    EXPECT_TRUE(task_checkpoint(h_, "scan"));
    EXPECT_TRUE(app_.invoke("task_control", R"({"id":"scan","action":"cancel"})").ok);
    // The last flag of this record is the cancel flag, given as false. A job that republishes its
    // progress from its own copy must not undo a cancel that came in meanwhile.
    publish_task(h_, TaskInfo{"scan", "Analyse", 1, 5, 0.2, false, false});
    EXPECT_TRUE(is_task_cancelled(h_, "scan"));
    EXPECT_FALSE(task_checkpoint(h_, "scan"));
}

TEST_F(TaskListTest, TaskControlArgumentsAndActions) {
    struct Case {
        const char* args;
        bool ok;
        const char* text;
    };
    // Task `x` is never started, so a known action on an unlisted id still succeeds. Actions are
    // matched with their exact case: `Pause` is refused. `id` is looked up before `action`, and an
    // argument text that is an array counts as having no `id`.
    const Case cases[] = {
        {R"({"id":"x","action":"pause"})", true, "null"},
        {R"({"id":"x","action":"resume"})", true, "null"},
        {R"({"id":"x","action":"Pause"})", false, "Action inconnue."},
        {R"({"action":"pause"})", false,
         "invalid args `id` for command `task_control`: command task_control missing required key id"},
        {R"({"id":"x","action":3})", false,
         "invalid args `action` for command `task_control`: invalid type: integer `3`, expected a string"},
        {R"([1,2])", false,
         "invalid args `id` for command `task_control`: command task_control missing required key id"},
    };
    for (const auto& c : cases) {
        auto r = app_.invoke("task_control", c.args);
        EXPECT_EQ(r.ok, c.ok) << c.args;
        EXPECT_EQ(r.text, c.text) << c.args;
    }
    auto unknown = app_.invoke("task_controls", "{}");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text, "Command task_controls not found");
}

// A paused job holds a lock; a second command waits for that lock; the
// cancel still arrives (commands never run on the main thread) and both reply.
TEST(TaskPauseCancel, PausedJobHoldingALockIsCancelledAndEveryCommandReplies) {
    std::mutex catalogue;  // stands for the catalogue lock
    std::promise<void> job_started;
    std::atomic<int> items{0};
    std::thread::id job_thread, waiter_thread;
    HeadlessApp* app_ptr = nullptr;
    auto handler = [&](platform::Invocation& inv) -> bool {
        if (inv.name == "long_job") {
            // The handler returns at once and the reply comes later through the responder. `inv`
            // is captured by copy because the handler's reference may end before the job does.
            MUST(inv.app.runtime().spawn_blocking([&, inv]() mutable {
                job_thread = std::this_thread::get_id();
                // Held until the lambda returns, so through the whole pause and past the job's own
                // reply.
                std::lock_guard lock(catalogue);
                start_task(inv.app, "job", "Travail", 1000);
                set_task_paused(inv.app, "job", true);
                // Signalled only once the lock is held and the task is paused. Any earlier, the
                // second command could take the lock first, or the job could count items before
                // the pause.
                job_started.set_value();
                while (task_checkpoint(inv.app, "job")) ++items;
                end_task(inv.app, "job");
                inv.responder->reject("Annulé.");
            }));
            return true;
        }
        if (inv.name == "needs_lock") {
            waiter_thread = std::this_thread::get_id();
            // Blocks the very thread that runs this command, so the cancel below can only arrive
            // if commands do not wait for one another.
            std::lock_guard lock(catalogue);
            inv.responder->resolve("\"servi\"");
            return true;
        }
        return dispatch_command(inv);
    };
    HeadlessApp app(handler, register_state);
    app_ptr = &app;
    auto job = app.invoke_async("long_job", "{}");
    job_started.get_future().wait();
    auto waiter = app.invoke_async("needs_lock", "{}");
    // Still unanswered after 300 ms: the waiter is blocked on the lock that the paused job holds.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(app.invoke("task_control", R"({"id":"job","action":"cancel"})").text, "null");
    // The cancel wakes the paused checkpoint, which returns false. The job then ends its task,
    // replies and releases the lock, and that lets the waiter answer in its turn.
    ASSERT_EQ(job.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(job.get().text, "Annulé.");
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get().text, "\"servi\"");
    EXPECT_EQ(items.load(), 0);  // paused from the start, cancelled before any item
    EXPECT_NE(job_thread, app_ptr->main_thread_id());
    EXPECT_NE(waiter_thread, app_ptr->main_thread_id());
    // Empty already, because the job calls `end_task` before it rejects and the test has received
    // that rejection.
    EXPECT_TRUE(app_state(app.handle()).tasks.copy().empty());
}

TEST(TaskPauseCancel, ResumeLetsAWaitingCheckpointGoOn) {
    HeadlessApp app(dispatch_command, register_state);
    auto h = app.handle();
    start_task(h, "job", "Travail", 1);
    set_task_paused(h, "job", true);
    // The checkpoint blocks while the task is paused, so it needs its own thread. The test thread
    // stays free to send the resume.
    auto waiting = std::async(std::launch::async, [&] { return task_checkpoint(h, "job"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(250)), std::future_status::timeout);
    EXPECT_TRUE(app.invoke("task_control", R"({"id":"job","action":"resume"})").ok);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    // True tells the job to go on; after a cancel it would be false.
    EXPECT_TRUE(waiting.get());
}

}  // namespace
}  // namespace mirelda
