// The thumbnail queue in a running app: the order of its two lists, its
// workers and their `thumb-ready` events.  Queues of the tests' own (fewer
// workers, shorter idle time) show the order and the workers' lifetime; the
// process's queue is used as the commands use it.
#include "catalog/thumb_queue.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "catalog/thumbs.h"
#include "core/db/media_rows.h"
#include "core/library_fixture.h"
#include "image_fixtures.h"
#include "non_regular_file_fixtures.h"
#include "support/test_env.h"
#include "support/thumb_queue_idle.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Ids = std::vector<std::int64_t>;

class ThumbQueueTest : public test::AppLibraryTest {
  public:
    void TearDown() override {
        // Nothing of this test is left for the next one's app.
        EXPECT_TRUE(test::thumb_queue_settles());
    }

    // A live row whose file is a small JPEG.
    std::int64_t add_photo(const std::string& name) {
        const fs::path tmp = test::fresh_dir("enc") / "p.jpg";
        EXPECT_TRUE(write_jpeg(test::quadrants(48, 32), tmp, 80));
        return add("À trier/" + name, std::nullopt, true, test::read_file(tmp));
    }

    std::string ready(std::int64_t id) const {
        return fmt::format(R"({{"id":{},"path":"{}"}})", id, thumb_path(root, id).string());
    }
    // The `thumb-ready` payloads so far, in the order they came.
    std::vector<std::string> ready_events() const {
        std::vector<std::string> out;
        for (const auto& e : app->events_named("thumb-ready")) out.push_back(e.payload);
        return out;
    }
    std::vector<std::string> sorted_ready_events() const {
        std::vector<std::string> out = ready_events();
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Without workers, the lists stay as the calls leave them.
TEST_F(ThumbQueueTest, TheTwoListsAndTheirRules) {
    auto queue = ThumbQueue::create({.max_workers = 0});
    queue->set_backfill(handle, {1, 2, 3, 4, 5, 6});
    queue->request(handle, {5, 3, 5, 9});
    ThumbQueueState s = queue->state();
    EXPECT_EQ(s.requested, (Ids{5, 3, 9}));
    EXPECT_EQ(s.backfill, (Ids{1, 2, 4, 6}));

    queue->request(handle, {4, 8});  // the earlier request is gone, not moved to the backfill
    s = queue->state();
    EXPECT_EQ(s.requested, (Ids{4, 8}));
    EXPECT_EQ(s.backfill, (Ids{1, 2, 6}));

    queue->set_backfill(handle, {1, 2, 3, 4, 5, 6});  // requested ids are left out
    EXPECT_EQ(queue->state().backfill, (Ids{1, 2, 3, 5, 6}));

    queue->request(handle, {});
    s = queue->state();
    EXPECT_TRUE(s.requested.empty());
    EXPECT_EQ(s.backfill, (Ids{1, 2, 3, 5, 6}));
    EXPECT_EQ(s.workers, 0u);
}

TEST_F(ThumbQueueTest, TheBackfillListsTheMissingThumbnails) {
    const Ids ids = {add_photo("a.jpg"), add_photo("b.jpg"), add_photo("c.jpg"),
                     add_photo("d.jpg"), add_photo("e.jpg"), add_photo("f.jpg")};
    test::write_file(thumb_path(root, ids[1]), "");         // an empty file counts as present
    test::write_file(thumb_path(root, ids[3]), "a thumb");  // so does any other
    fs::create_directories(thumb_path(root, ids[4]));       // a folder does not
    auto queue = ThumbQueue::create({.max_workers = 0});
    queue->request(handle, {ids[2]});
    queue->backfill(handle);
    EXPECT_EQ(queue->state().backfill, (Ids{ids[0], ids[4], ids[5]}));

    // Nothing missing: the list is left as it was and no worker starts.
    for (std::int64_t id : {ids[0], ids[2], ids[5]}) test::write_file(thumb_path(root, id), "x");
    fs::remove(thumb_path(root, ids[4]));
    test::write_file(thumb_path(root, ids[4]), "x");
    queue->backfill(handle);
    EXPECT_EQ(queue->state().backfill, (Ids{ids[0], ids[4], ids[5]}));
    auto working = ThumbQueue::create();
    working->backfill(handle);
    EXPECT_EQ(working->state().workers, 0u);
    EXPECT_TRUE(ready_events().empty());
}

// One worker, held at the catalogue while it makes the first backfill id:
// the request made meanwhile comes next, then the rest of the backlog.
TEST_F(ThumbQueueTest, RequestsAreServedBeforeTheBacklog) {
    Ids backlog, asked;
    for (int i = 0; i < 5; ++i) backlog.push_back(add_photo(fmt::format("b{}.jpg", i)));
    for (int i = 0; i < 3; ++i) asked.push_back(add_photo(fmt::format("r{}.jpg", i)));
    auto queue = ThumbQueue::create({.max_workers = 1, .idle = 50ms});
    {
        auto catalog = handle.state<AppState>()->catalog.lock();
        queue->set_backfill(handle, backlog);
        ASSERT_TRUE(test::eventually([&] { return queue->state().making == Ids{backlog[0]}; }));
        queue->request(handle, {asked[2], asked[0], asked[1]});
        EXPECT_EQ(queue->state().workers, 1u);
    }
    ASSERT_TRUE(app->wait_for_events("thumb-ready", 8));
    EXPECT_EQ(ready_events(), (std::vector<std::string>{ready(backlog[0]), ready(asked[2]), ready(asked[0]),
                                                        ready(asked[1]), ready(backlog[1]), ready(backlog[2]),
                                                        ready(backlog[3]), ready(backlog[4])}));
    EXPECT_TRUE(test::eventually([&] { return queue->state().workers == 0; }));
}

// Every file made or found is announced, videos included; a missing row or
// a thumbnail that cannot be made is not.
TEST_F(ThumbQueueTest, EveryThumbnailMadeOrFoundIsAnnounced) {
    const std::int64_t made = add_photo("made.jpg");
    const std::int64_t found = add_photo("found.jpg");
    test::write_file(thumb_path(root, found), "made earlier");
    const std::int64_t broken = add("À trier/broken.jpg", std::nullopt, true, "not a picture");
    std::vector<std::string> expected = {ready(made), ready(found)};
    Ids ids = {made, found, broken, 424242};
    if (const auto ffmpeg = test::find_tool("ffmpeg")) {
        const std::int64_t video = add("À trier/clip.mp4", std::nullopt, true, "");
        ASSERT_TRUE(
            test::run_tool(*ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=5", "-t",
                                     "1", "-c:v", "mpeg4", "-y", (root / "À trier/clip.mp4").string()}));
        ids.push_back(video);
        expected.push_back(ready(video));
    }
    request_thumbnails(handle, ids);
    ASSERT_TRUE(app->wait_for_events("thumb-ready", expected.size()));
    ASSERT_TRUE(test::thumb_queue_settles());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_ready_events(), expected);
    EXPECT_EQ(test::read_file(thumb_path(root, found)), "made earlier");
    EXPECT_FALSE(fs::exists(thumb_path(root, broken)));

    // Asked again, an existing thumbnail is announced again.
    request_thumbnails(handle, {made});
    ASSERT_TRUE(app->wait_for_events("thumb-ready", expected.size() + 1));
    EXPECT_EQ(ready_events().back(), ready(made));
}

TEST_F(ThumbQueueTest, WorkersStartUpToTheLimitAndEndWhenIdle) {
    // Idle long enough that no worker can end before the last one has been
    // started, however slowly threads start (under ThreadSanitizer, on two
    // busy processors).
    auto queue = ThumbQueue::create({.max_workers = 4, .idle = 500ms});
    queue->request(handle, {});
    EXPECT_EQ(queue->state().workers, 4u);
    queue->request(handle, {});
    EXPECT_EQ(queue->state().workers, 4u);
    EXPECT_TRUE(test::eventually([&] { return queue->state().workers == 0; }));
}

// An id asked for again while a worker makes it is not made by a second
// worker: the first one's event answers both requests.
TEST_F(ThumbQueueTest, TwoWorkersNeverMakeOneThumbnail) {
    const std::int64_t id = add_photo("a.jpg");
    auto queue = ThumbQueue::create({.max_workers = 4, .idle = 50ms});
    {
        auto catalog = handle.state<AppState>()->catalog.lock();
        queue->request(handle, {id});
        ASSERT_TRUE(test::eventually([&] { return queue->state().making == Ids{id}; }));
        queue->request(handle, {id});
        ASSERT_TRUE(test::eventually([&] { return queue->state().requested.empty(); }));
        EXPECT_EQ(queue->state().making, Ids{id});
    }
    ASSERT_TRUE(test::eventually([&] { return queue->state().workers == 0; }));
    EXPECT_EQ(ready_events(), std::vector<std::string>{ready(id)});
}

// Ids queued as the last worker ends its idle wait still get a worker.
TEST_F(ThumbQueueTest, IdsQueuedWhileTheLastWorkerEndsAreServed) {
    const std::int64_t id = add_photo("a.jpg");
    auto queue = ThumbQueue::create({.max_workers = 1, .idle = 3ms});
    for (std::size_t round = 1; round <= 150; ++round) {
        queue->request(handle, {id});
        ASSERT_TRUE(app->wait_for_events("thumb-ready", round, 5s)) << "round " << round;
        // Around the moment the worker gives up.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + 20 * (round % 100)));
    }
    EXPECT_TRUE(test::eventually([&] { return queue->state().workers == 0; }));
}

// A thumbnail made while its item is deleted does not outlive the item: the
// next row may get the same id and would show it.  The video is a concat
// list that sends ffmpeg to a named pipe beside it (the program itself opens
// no pipe), which holds ffmpeg until the row is gone.
TEST_F(ThumbQueueTest, AThumbnailMadeWhileItsItemIsDeletedIsNotKept) {
    const auto ffmpeg = test::find_tool("ffmpeg");
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is absent";
    const fs::path video = test::fresh_dir("video") / "clip.mkv";
    ASSERT_TRUE(
        test::run_tool(*ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=5", "-t", "1",
                                 "-c:v", "mpeg4", "-f", "matroska", "-y", video.string()}));
    const std::int64_t id =
        add("À trier/clip.mkv", std::nullopt, true, "ffconcat version 1.0\nfile clip.pipe\n");
    const fs::path pipe = root / "À trier/clip.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    signal(SIGPIPE, SIG_IGN);  // ffmpeg may stop reading before the end

    std::optional<fs::path> made;
    std::thread maker([&] { made = make_item_thumbnail(app_state(handle), id); });
    // The pipe opens once ffmpeg reads it: the row has been read by then.
    int fd = -1;
    EXPECT_TRUE(test::eventually([&] { return (fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    {
        auto catalog = app_state(handle).catalog.lock();
        EXPECT_TRUE(delete_media_row(*catalog, id).ok());
    }
    if (fd >= 0) {
        fcntl(fd, F_SETFL, 0);
        const std::string bytes = test::read_file(video);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    maker.join();
    EXPECT_EQ(made, std::nullopt);
    EXPECT_FALSE(fs::exists(thumb_path(root, id)));
}

// Named pipes in place of the first four photos (one for each worker) and a
// device node: a pipe would hold the worker that opens it for ever, and the
// photos behind them would get no thumbnail.
TEST_F(ThumbQueueTest, PipesAndDevicesHoldNoWorker) {
    std::vector<fs::path> pipes;
    for (int i = 0; i < 4; ++i) {
        const std::string name = fmt::format("tube{}.jpg", i);
        add_photo(name);
        pipes.push_back(root / "À trier" / name);
        test::make_pipe(pipes.back());
    }
    add_photo("appareil.jpg");
    test::make_null_device(root / "À trier/appareil.jpg");
    const Ids photos = {add_photo("a.jpg"), add_photo("b.jpg"), add_photo("c.jpg")};
    auto queue = ThumbQueue::create();
    queue->backfill(handle);
    const bool announced = app->wait_for_events("thumb-ready", photos.size(), 10s);
    // Workers still held are let go before the checks, so the test ends either way.
    EXPECT_TRUE(test::eventually([&] {
        test::release_pipes(pipes);
        return test::thumb_queue_idle(*queue) && queue->state().workers == 0;
    }));
    EXPECT_TRUE(announced);
    std::vector<std::string> expected;
    for (std::int64_t id : photos) expected.push_back(ready(id));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_ready_events(), expected);
}

TEST(ThumbReadyPayload, IdAndPathInThatOrder) {
    EXPECT_EQ(thumb_ready_payload(-4, "/l/.mirelda/thumbs/-4.jpg").dump(),
              R"({"id":-4,"path":"/l/.mirelda/thumbs/-4.jpg"})");
    EXPECT_EQ(thumb_ready_payload(1, fs::path(std::string("/l/\xFF/1.jpg"))).dump(),
              "{\"id\":1,\"path\":\"/l/\xEF\xBF\xBD/1.jpg\"}");
}

}  // namespace
}  // namespace mirelda
