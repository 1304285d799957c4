// SIGTERM and SIGINT end the event loop instead of the process.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/browser/browser_backend.h"
#include "platform/headless.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {
namespace {

using namespace std::chrono_literals;

// Returns the handler now set for the signal. The null new action makes sigaction read the setting
// without changing it.
void (*handler_of(int sig))(int) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

// Both signals go through the same steps, each with a watch of its own, so the second round also
// needs the first to have cleaned up.
TEST(StopSignalWatch, TheFirstSignalCallsBackOnceOffTheHandlerAndRestoresTheDefault) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        std::promise<std::thread::id> called;
        int calls = 0;
        {
            auto watch = MUST(platform::StopSignalWatch::start([&] {
                // A promise throws when it is set twice, so only the first call sets it; a further
                // one shows in the count.
                if (++calls == 1) called.set_value(std::this_thread::get_id());
            }));
            // Checked before raising: under the default action the signal would end the whole test
            // process.
            ASSERT_NE(handler_of(sig), SIG_DFL);
            raise(sig);
            auto f = called.get_future();
            ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
            // raise runs the handler on the calling thread, so a different thread id shows that
            // the callback did not run inside the handler.
            EXPECT_NE(f.get(), std::this_thread::get_id());
            // A second signal would now end the process the usual way.
            EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
            EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
        }
        EXPECT_EQ(calls, 1);
    }
}

TEST(StopSignalWatch, EndingTheWatchPutsBackWhatItFound) {
    // An ignored SIGINT differs from the default, so the test can tell putting back the old action
    // from merely resetting it.
    signal(SIGINT, SIG_IGN);
    {
        auto watch = MUST(platform::StopSignalWatch::start([] {}));
        EXPECT_NE(handler_of(SIGINT), SIG_IGN);
    }
    EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
    EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
    // Signal actions belong to the whole process and would otherwise carry over into later tests.
    signal(SIGINT, SIG_DFL);
    // A new watch after an old one works again.
    std::promise<void> called;
    // Declared after the promise that its callback uses, and so destroyed before it.
    auto again = MUST(platform::StopSignalWatch::start([&] { called.set_value(); }));
    raise(SIGTERM);
    EXPECT_EQ(called.get_future().wait_for(5s), std::future_status::ready);
}

TEST(StopSignalWatch, TwoWatchesAtOnceAreBothCalledBack) {
    std::promise<void> first_called, second_called;
    {
        auto first = MUST(platform::StopSignalWatch::start([&] { first_called.set_value(); }));
        auto second = MUST(platform::StopSignalWatch::start([&] { second_called.set_value(); }));
        raise(SIGINT);
        EXPECT_EQ(first_called.get_future().wait_for(5s), std::future_status::ready);
        EXPECT_EQ(second_called.get_future().wait_for(5s), std::future_status::ready);
    }
    // With both watches gone the action is the one found before the first, not the first watch's
    // handler as the second found it.
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
}

// A watch that cannot be had says so (the signals then keep their action),
// and the slot of one that ends serves the next.
TEST(StopSignalWatch, AWatchBeyondTheLastSlotIsRefusedWithAnError) {
    std::vector<std::unique_ptr<platform::StopSignalWatch>> watches;
    // Eight watches held at once take every slot; the vector keeps them alive while the ninth is
    // asked for.
    for (int i = 0; i < 8; ++i) watches.push_back(MUST(platform::StopSignalWatch::start([] {})));
    auto refused = platform::StopSignalWatch::start([] {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(error_text(refused.error()), "every stop-signal watch is in use");
    // The vector is the sole owner, so this ends the last watch and frees its slot.
    watches.pop_back();
    std::promise<void> called;
    auto again = MUST(platform::StopSignalWatch::start([&] { called.set_value(); }));
    raise(SIGTERM);
    EXPECT_EQ(called.get_future().wait_for(5s), std::future_status::ready);
}

TEST(StopSignalWatch, ARunningAppEndsItsLoopWithCodeZero) {
    platform::HeadlessBackend::Options options;
    options.exit_when_fed = false;  // serves until told to end
    auto backend = std::make_unique<platform::HeadlessBackend>(std::move(options));
    // Kept because the backend itself is moved into the builder; it serves only to end a loop that
    // the signal did not end.
    platform::HeadlessBackend* loop = backend.get();
    std::promise<void> ready;
    platform::AppBuilder builder;
    builder.setup([&](platform::AppHandle) { ready.set_value(); });
    auto built = builder.build(platform::AppContext{}, std::move(backend));
    ASSERT_TRUE(built.ok()) << error_text(built.error());
    std::unique_ptr<platform::App> app = std::move(built).release_value();
    auto code = std::async(std::launch::async, [&] { return app->run(); });
    // The signal waits for the setup hook, because one raised too early could meet the default
    // action and end the test process.
    ready.get_future().wait();
    raise(SIGTERM);
    if (code.wait_for(5s) != std::future_status::ready) {
        // The future from std::async blocks in its destructor until the task is done, so returning
        // with the loop still running would hang the test.
        loop->exit(7);
        FAIL() << "the loop did not end";
    }
    EXPECT_EQ(code.get(), 0);
}

// A signal at the very start of the browser mode, before its server has
// begun to serve, still ends the program.
TEST(StopSignalWatch, TheBrowserModeEndsEvenWhenStoppedAtOnce) {
    // Where the signal lands depends on how the threads are scheduled, so one good round shows
    // little; twenty give a race more chances to appear.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        platform::BrowserOptions options;
        options.print_url = false;
        platform::AppBuilder builder;
        builder.setup([](platform::AppHandle) { raise(SIGTERM); });
        auto built = builder.build(platform::AppContext{}, platform::make_browser_backend(options));
        ASSERT_TRUE(built.ok()) << error_text(built.error());
        std::unique_ptr<platform::App> app = std::move(built).release_value();
        auto code = std::async(std::launch::async, [&app] { return app->run(); });
        ASSERT_EQ(code.wait_for(10s), std::future_status::ready) << "the browser mode did not end";
        EXPECT_EQ(code.get(), 0);
    }
}

}  // namespace
}  // namespace mirelda
