// A pool that cannot take a job says so: the job is let go unrun, and a
// command delivered to a refusing pool gets an error reply instead of ending
// the program.
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/window.h"

namespace mirelda::platform {
namespace {

struct Answer {
    int replies = 0;
    bool ok = false;
    std::string text;
};

class RecordingResponder : public Responder {
  public:
    explicit RecordingResponder(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
    void resolve(std::string json_text) override { record(true, std::move(json_text)); }
    void reject(std::string error_text) override { record(false, std::move(error_text)); }

  private:
    void record(bool ok, std::string text) {
        ++answer_->replies;
        answer_->ok = ok;
        answer_->text = std::move(text);
    }
    std::shared_ptr<Answer> answer_;
};

// A backend that lets the test reach what the application shares.
class BareBackend : public WindowBackend {
  public:
    explicit BareBackend(std::shared_ptr<AppShared>& out) : out_(out) {}
    Result<void> build(const AppContext&, std::shared_ptr<AppShared> shared) override {
        out_ = std::move(shared);
        return ok();
    }
    int run(const std::function<void()>& ready) override {
        ready();
        return 0;
    }
    void emit(std::string, std::string) override {}
    void exit(int) override {}
    void choose_device_folder(std::string, FolderChoiceDone done) override {
        done({FolderChoice::Outcome::NoChooser, "", ""});
    }

  private:
    std::shared_ptr<AppShared>& out_;
};

// More than any address space holds: no thread can be given it.
constexpr std::size_t kImpossibleStack = std::size_t{1} << 50;

TEST(ThreadPool, RunsWhatItTakes) {
    ThreadPool pool("test-pool", 0, 2);
    std::promise<std::thread::id> ran;
    ASSERT_TRUE(pool.submit([&ran] { ran.set_value(std::this_thread::get_id()); }).ok());
    auto where = ran.get_future();
    ASSERT_EQ(where.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(where.get(), std::this_thread::get_id());
}

// Each way a pool refuses: the error names why, and the job is let go (what
// it held is released) without running.
TEST(ThreadPool, ARefusedJobIsAnErrorAndIsLetGoUnrun) {
    struct Case {
        const char* name;
        std::size_t stack;
        bool stopped;
        const char* text;  // how the error begins
    };
    const Case cases[] = {
        {"stopped", kDefaultStack, true, "the pool is stopped"},
        {"no thread can start", kImpossibleStack, false, "unable to start a pool thread: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadPool pool("test-pool", 0, 4, c.stack);
        if (c.stopped) pool.stop();
        std::atomic<bool> ran{false};
        auto held = std::make_shared<int>(1);
        Result<void> queued = pool.submit([&ran, held] { ran = true; });
        ASSERT_FALSE(queued.ok());
        EXPECT_EQ(error_text(queued.error()).rfind(c.text, 0), 0u) << error_text(queued.error());
        EXPECT_EQ(held.use_count(), 1);
        EXPECT_FALSE(ran);
    }
}

TEST(CommandDelivery, APoolThatRefusesTheCommandGivesAnErrorReply) {
    std::shared_ptr<AppShared> shared;
    bool handled = false;
    auto built = AppBuilder()
                     .invoke_handler([&](Invocation&) {
                         handled = true;
                         return true;
                     })
                     .build(AppContext{}, std::make_unique<BareBackend>(shared));
    ASSERT_TRUE(built.ok()) << error_text(built.error());
    std::unique_ptr<App> app = std::move(built).release_value();
    ASSERT_TRUE(shared);
    shared->command_pool.stop();

    auto answer = std::make_shared<Answer>();
    app->deliver("get_snapshot", "{}", std::make_shared<RecordingResponder>(answer));
    EXPECT_EQ(answer->replies, 1);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, "the pool is stopped");
    EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace mirelda::platform
