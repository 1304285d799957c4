// The program's threads: a thread that cannot start is an error, not a
// silence; an awaited thread's end is seen once what it held is let go; and
// every thread the platform layer starts, the stop-signal watcher and the
// local server's loop among them, has the alternate signal stack on which a
// stack overflow is still reported.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "http_client.h"
#include "platform/browser/http_server.h"
#include "platform/stop_signals.h"

namespace mirelda::platform {
namespace {

using namespace std::chrono_literals;

// More than any address space holds: no thread can be given it.
constexpr std::size_t kImpossibleStack = std::size_t{1} << 50;

bool has_alternate_stack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

TEST(SpawnThread, AThreadThatCannotStartIsAnErrorAndItsBodyNeverRuns) {
    std::atomic<bool> ran{false};
    auto held = std::make_shared<int>(1);
    Result<void> started = spawn_thread(kImpossibleStack, [&ran, held] { ran = true; });
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().os_code(), 0);
    EXPECT_EQ(held.use_count(), 1);  // the body was let go
    EXPECT_FALSE(ran);

    Result<AwaitedThread> awaited = AwaitedThread::spawn(kImpossibleStack, [&ran] { ran = true; });
    EXPECT_FALSE(awaited.ok());
    EXPECT_FALSE(run_thread_and_wait(kImpossibleStack, [&ran] { ran = true; }).ok());
    EXPECT_FALSE(ran);
}

TEST(AwaitedThread, WaitingReturnsOnceTheBodyHasEndedAndLetGoOfWhatItHeld) {
    auto held = std::make_shared<int>(1);
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    AwaitedThread thread = MUST(AwaitedThread::spawn(
        kDefaultStack, [held, gate] { gate.wait(); }, "awaited"));
    EXPECT_TRUE(thread.running());
    go.set_value();
    thread.wait();
    EXPECT_FALSE(thread.running());
    EXPECT_EQ(held.use_count(), 1);
    thread.wait();  // waiting again returns at once
}

TEST(Threads, EveryThreadStartedHasTheAlternateSignalStack) {
    std::promise<bool> spawned;
    MUST(spawn_thread(kDefaultStack, [&spawned] { spawned.set_value(has_alternate_stack()); }));
    EXPECT_TRUE(spawned.get_future().get());

    std::promise<bool> watcher;
    {
        auto watch = MUST(StopSignalWatch::start([&watcher] { watcher.set_value(has_alternate_stack()); }));
        raise(SIGTERM);
        auto seen = watcher.get_future();
        ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(seen.get());
    }

    // The server's loop calls `admit` on its own thread.
    std::atomic<int> loop_stack{-1};
    http::Server server(
        http::Limits{},
        [&loop_stack](const http::RequestHead&) -> std::optional<http::Response> {
            loop_stack = has_alternate_stack() ? 1 : 0;
            return http::text_response(403, "Forbidden");
        },
        [](http::Request, std::shared_ptr<http::Exchange>) {});
    MUST(server.listen_loopback());
    MUST(server.start());
    test::HttpReply reply = test::http_request(server.port(), "GET", "/", {{"Host", "127.0.0.1"}});
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(loop_stack.load(), 1);
    server.stop();
}

TEST(HttpServer, AServerThatIsNotListeningDoesNotStart) {
    http::Server server(
        http::Limits{}, [](const http::RequestHead&) { return std::optional<http::Response>(); },
        [](http::Request, std::shared_ptr<http::Exchange>) {});
    Result<void> started = server.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(error_text(started.error()), "the local server is not listening");
}

}  // namespace
}  // namespace mirelda::platform
