// The thumbnail commands as the interface calls them: requests answered by
// `thumb-ready` events, a pass that fills every missing thumbnail, and
// thumbnails made there and then with their paths.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app_library_fixture.h"
#include "catalog/thumb_queue.h"
#include "catalog/thumbs.h"
#include "core/state.h"
#include "support/thumb_queue_idle.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The helpers build real photos in the library and the exact event payload expected for an id. The
// queue is reached through the free function `thumb_queue()` and not through the fixture, so each
// test ends by letting it settle. Otherwise work left from one test could still run during the
// next.
class ThumbCommands : public test::CommandLibraryTest {
  public:
    void TearDown() override { EXPECT_TRUE(test::thumb_queue_settles()); }

    std::int64_t add_photo(const std::string& name, std::uint32_t width = 48) {
        DecodedImage img;
        img.width = width;
        img.height = 32;
        img.layout = PixelLayout::Rgb8;
        // Three bytes per pixel in one even grey: the default 48 by 32 picture takes 48 * 32 * 3 =
        // 4608 bytes.
        img.pixels.assign(std::size_t{width} * 32 * 3, 120);
        // The picture is encoded in a scratch folder and only its bytes go to `add`, so the
        // library receives a file that can really be decoded.
        const fs::path tmp = test::fresh_dir("enc") / "p.jpg";
        EXPECT_TRUE(write_jpeg(img, tmp, 80));
        return add("À trier/" + name, std::nullopt, true, test::read_file(tmp));
    }
    std::string path_of(std::int64_t id) const { return thumb_path(root, id).string(); }
    std::string ready(std::int64_t id) const {
        // Doubled braces are fmt's escape for a single one: id 7 gives `{"id":7,"path":"..."}`.
        return fmt::format(R"({{"id":{},"path":"{}"}})", id, path_of(id));
    }
    // The start's backfill (waiting for the first Snapshot at most `limit`)
    // on a thread of its own; ready once it has queued what is missing.
    std::future<void> start_backfill(std::chrono::milliseconds limit) const {
        // The lambda copies the handle and the limit. A future from `std::async` waits for its
        // thread when destroyed, so the caller must keep it for as long as the backfill should run
        // on its own.
        return std::async(std::launch::async,
                          [h = handle, limit] { thumb_backfill_after_first_snapshot(h, limit); });
    }

    // Three photos, the second with its thumbnail: the start's backfill, with
    // a limit far beyond the test's own waits, is let go by the reply to
    // `command`, and then makes the two thumbnails missing.
    void check_backfill_let_go_by(const std::string& command, const std::string& args) {
        const std::int64_t a = add_photo("a.jpg");
        const std::int64_t b = add_photo("b.jpg");
        const std::int64_t c = add_photo("c.jpg");
        // Not a picture on purpose: if the backfill made this thumbnail again, the text would be
        // gone and the last check would fail.
        test::write_file(thumb_path(root, b), "kept");
        std::future<void> backfill = start_backfill(60s);
        // Waiting: nothing is queued and nothing is made before the reply.
        EXPECT_EQ(backfill.wait_for(100ms), std::future_status::timeout);
        EXPECT_FALSE(app_state(handle).firstSnapshotAnswered.given());
        EXPECT_TRUE(thumb_queue().state().backfill.empty());
        EXPECT_TRUE(app->events_named("thumb-ready").empty());

        auto reply = app->invoke(command, args);
        ASSERT_TRUE(reply.ok) << reply.text;
        EXPECT_TRUE(app_state(handle).firstSnapshotAnswered.given());
        // Ready within 30 s, when the limit alone would take 60 s, so it was the reply that let it
        // go. The future only tells that the ids are queued. The files are made afterwards, hence
        // the two waits that follow.
        ASSERT_EQ(backfill.wait_for(30s), std::future_status::ready);
        ASSERT_TRUE(app->wait_for_events("thumb-ready", 2));
        // Two events may have come while a third is on its way. Once the queue has settled, an
        // unwanted one would show in the comparison.
        ASSERT_TRUE(test::thumb_queue_settles());
        std::vector<std::string> expected = {ready(a), ready(c)};
        // The order in which thumbnails are finished is not part of the check. Both sides are
        // sorted as text, so ids of different lengths still line up.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted_ready_events(), expected);
        for (std::int64_t id : {a, c}) EXPECT_TRUE(fs::is_regular_file(path_of(id))) << id;
        EXPECT_EQ(test::read_file(thumb_path(root, b)), "kept");
    }

    std::vector<std::string> sorted_ready_events() const {
        std::vector<std::string> out;
        for (const auto& e : app->events_named("thumb-ready")) out.push_back(e.payload);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ThumbCommands, RequestThumbsRepliesAtOnceAndAnnouncesEachFile) {
    const std::int64_t a = add_photo("a.jpg");
    const std::int64_t b = add_photo("b.jpg");
    const std::int64_t broken = add_inbox("broken.jpg");  // not a picture
    // Five entries: `a` twice, one file that cannot be decoded and 777, which belongs to no photo.
    // The reply is null whatever becomes of each id, and failures are shown only by the lack of an
    // event.
    auto reply =
        app->invoke("request_thumbs", fmt::format(R"({{"ids":[{0},{1},{0},{2},777]}})", a, b, broken));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "null");
    ASSERT_TRUE(app->wait_for_events("thumb-ready", 2));
    ASSERT_TRUE(test::thumb_queue_settles());
    std::vector<std::string> expected = {ready(a), ready(b)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_ready_events(), expected);  // the repeated id once, nothing for the others
    EXPECT_TRUE(fs::is_regular_file(path_of(a)));

    reply = app->invoke("request_thumbs", R"({"ids":[]})");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "null");
    EXPECT_TRUE(thumb_queue().state().requested.empty());

    // A wrong type is refused before anything is queued, and the message names both the argument
    // and the command.
    reply = app->invoke("request_thumbs", R"({"ids":"a"})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text,
              "invalid args `ids` for command `request_thumbs`: invalid type: string \"a\", "
              "expected a sequence");
}

TEST_F(ThumbCommands, PrewarmThumbsFillsEveryMissingThumbnail) {
    const std::int64_t a = add_photo("a.jpg");
    const std::int64_t b = add_photo("b.jpg");
    const std::int64_t c = add_photo("c.jpg");
    const std::int64_t trashed = add_trashed("t.jpg", "À trier/t.jpg");
    // Puts a real JPEG at the trashed photo's place, in the trash folder named by its id, so that
    // a thumbnail can be made from it. The pixels are 20 * 10 * 3 = 600 bytes.
    ASSERT_TRUE(write_jpeg(DecodedImage{20, 10, PixelLayout::Rgb8, std::vector<std::uint8_t>(600, 9)},
                           root / fmt::format(".mirelda/corbeille/{}/t.jpg", trashed),
                           80));                    // trashed ones too
    test::write_file(thumb_path(root, b), "kept");  // present: not made again, not announced
    auto reply = app->invoke("prewarm_thumbs", "{}");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "null");
    ASSERT_TRUE(app->wait_for_events("thumb-ready", 3));
    ASSERT_TRUE(test::thumb_queue_settles());
    std::vector<std::string> expected = {ready(a), ready(c), ready(trashed)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_ready_events(), expected);
    EXPECT_EQ(test::read_file(thumb_path(root, b)), "kept");
}

TEST_F(ThumbCommands, TheStartBackfillGoesOnceTheBootstrapIsAnswered) {
    check_backfill_let_go_by("bootstrap", "{}");
}

TEST_F(ThumbCommands, TheStartBackfillGoesOnceAViewSnapshotIsAnswered) {
    check_backfill_let_go_by("snapshot", R"({"view":"inbox"})");
}

// No Snapshot asked for (no page): the backfill goes after its limit all the same.
TEST_F(ThumbCommands, WithoutASnapshotTheStartBackfillGoesAfterItsLimit) {
    const std::int64_t a = add_photo("a.jpg");
    const std::int64_t b = add_photo("b.jpg");
    std::future<void> backfill = start_backfill(50ms);
    ASSERT_EQ(backfill.wait_for(30s), std::future_status::ready);
    // The flag is still not given, so only the 50 ms limit can have let the backfill go.
    EXPECT_FALSE(app_state(handle).firstSnapshotAnswered.given());
    ASSERT_TRUE(app->wait_for_events("thumb-ready", 2));
    ASSERT_TRUE(test::thumb_queue_settles());
    std::vector<std::string> expected = {ready(a), ready(b)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_ready_events(), expected);
}

TEST_F(ThumbCommands, EnsureThumbsAnswersAPathOrNullForEachId) {
    const std::int64_t a = add_photo("a.jpg", 60);
    const std::int64_t gone = add_photo("gone.jpg");
    const std::int64_t broken = add_inbox("broken.jpg");
    // This photo has a thumbnail but loses its file on the next line. The answer expected for it
    // is null: a thumbnail on disk is not enough when the photo itself is gone.
    test::write_file(thumb_path(root, gone), "made before the file went");
    fs::remove(root / "À trier/gone.jpg");
    // Unlike `request_thumbs`, the reply keeps the order of the request and answers a repeated id
    // each time: `a`, unknown, `a`, `gone`, `broken` give five entries.
    auto reply =
        app->invoke("ensure_thumbs", fmt::format(R"({{"ids":[{0},99999,{0},{1},{2}]}})", a, gone, broken));
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, fmt::format(R"([{{"id":{0},"path":"{1}"}},{{"id":99999,"path":null}},)"
                                      R"({{"id":{0},"path":"{1}"}},{{"id":{2},"path":null}},)"
                                      R"({{"id":{3},"path":null}}])",
                                      a, path_of(a), gone, broken));
    // Checked without any wait, because the command makes the file before it replies.
    ASSERT_TRUE(fs::is_regular_file(path_of(a)));
    EXPECT_TRUE(app->events_named("thumb-ready").empty());  // no event, neither list touched
    const ThumbQueueState s = thumb_queue().state();
    EXPECT_TRUE(s.requested.empty() && s.backfill.empty());

    reply = app->invoke("ensure_thumbs", R"({"ids":[]})");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "[]");
}

}  // namespace
}  // namespace mirelda
