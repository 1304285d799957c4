#include "catalog/decode/decode_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "catalog/decode/decode.h"
#include "catalog/import_thumbs.h"
#include "catalog/phash.h"
#include "catalog/thumbs.h"
#include "image_fixtures.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// The process's budget made small for one test, and given its size back after.
class SmallProcessBudget {
  public:
    explicit SmallProcessBudget(std::uint64_t bytes) : saved_(decode_budget().capacity()) {
        decode_budget().set_capacity(bytes);
        decode_budget().reset_peak();
    }
    ~SmallProcessBudget() { decode_budget().set_capacity(saved_); }
    SmallProcessBudget(const SmallProcessBudget&) = delete;
    SmallProcessBudget& operator=(const SmallProcessBudget&) = delete;

  private:
    std::uint64_t saved_;
};

constexpr std::uint32_t kSide = 512;
constexpr std::uint64_t kPixelBytes = std::uint64_t{kSide} * kSide * 3;

// Decodes through every road of the decode module, several at once, whose
// needs add up to more than twice the budget: they all wait for it while the
// test holds the whole budget, and once it is free they never hold more than
// it together.
TEST(DecodeBudget, ConcurrentDecodesNeverHoldMoreThanTheBudget) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = test::fresh_dir("budget");
    const DecodedImage img = test::pattern_rgb(kSide, kSide);
    ASSERT_TRUE(write_jpeg(img, dir / "photo.jpg", 90));
    test::write_ppm(dir / "source.ppm", img);
    ASSERT_TRUE(test::run_tool(*convert, {(dir / "source.ppm").string(), (dir / "photo.png").string()}));
    const fs::path jpg = dir / "photo.jpg", png = dir / "photo.png";

    const std::vector<std::pair<const char*, std::function<bool()>>> roads = {
        {"decode_photo, PNG", [&] { return decode_photo(png).ok(); }},
        {"decode_photo, JPEG", [&] { return decode_photo(jpg).ok(); }},
        {"open_photo_upright, JPEG", [&] { return open_photo_upright(jpg).ok(); }},
        {"open_photo_upright, PNG", [&] { return open_photo_upright(png).ok(); }},
        {"decode_photo_for_box, PNG", [&] { return decode_photo_for_box(png, 400).ok(); }},
        {"decode_photo_for_box, JPEG", [&] { return decode_photo_for_box(jpg, 400).ok(); }},
        {"visual_hash, PNG", [&] { return visual_hash(png).has_value(); }},
        // The thumbnail made from that decode, while its share still counts the picture.
        {"hash_photo_for_import, PNG", [&] { return hash_photo_for_import(png).thumbnail.has_value(); }},
        {"hash_photo_for_import, JPEG", [&] { return hash_photo_for_import(jpg).thumbnail.has_value(); }},
    };
    // Each road but the streamed one holds the whole picture: at most two fit at once.
    const std::uint64_t capacity = 2 * kPixelBytes + kPixelBytes / 2;
    ASSERT_GT(roads.size() * kPixelBytes, 2 * capacity);
    SmallProcessBudget small(capacity);
    DecodeBudget& budget = decode_budget();

    DecodeLease whole(budget);
    whole.hold(capacity);
    std::atomic<std::size_t> ended{0};
    std::vector<char> decoded(roads.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < roads.size(); ++i) {
        threads.emplace_back([&, i] {
            decoded[i] = roads[i].second() ? 1 : 0;
            ended.fetch_add(1);
        });
    }
    // Every decode asks the budget before it allocates its picture.
    const bool all_wait =
        test::eventually([&] { return budget.waiting() == roads.size() || ended.load() == roads.size(); });
    EXPECT_TRUE(all_wait);
    EXPECT_EQ(budget.waiting(), roads.size()) << "decodes ran without asking the budget";
    EXPECT_EQ(ended.load(), 0u);
    whole.hold(0);
    for (std::thread& t : threads) t.join();

    for (std::size_t i = 0; i < roads.size(); ++i) {
        SCOPED_TRACE(roads[i].first);
        EXPECT_TRUE(decoded[i]);
    }
    EXPECT_LE(budget.peak_held(), capacity);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
}

// The streamed JPEG decode of the visual hash takes its share as well.
TEST(DecodeBudget, TheStreamedHashDecodeAsksTheBudget) {
    const fs::path dir = test::fresh_dir("budget-hash");
    ASSERT_TRUE(write_jpeg(test::pattern_rgb(kSide, kSide), dir / "photo.jpg", 90));
    SmallProcessBudget small(kPixelBytes);
    DecodeBudget& budget = decode_budget();
    DecodeLease whole(budget);
    whole.hold(kPixelBytes);
    std::atomic<bool> ended{false};
    std::optional<VisualHash> hash;
    std::thread hashing([&] {
        hash = visual_hash(dir / "photo.jpg");
        ended = true;
    });
    EXPECT_TRUE(test::eventually([&] { return budget.waiting() == 1 || ended.load(); }));
    EXPECT_FALSE(ended.load()) << "the visual hash decoded without asking the budget";
    whole.hold(0);
    hashing.join();
    EXPECT_TRUE(hash.has_value());
    EXPECT_EQ(budget.held(), 0u);
}

// A thread that makes `lease` hold `bytes`, then sets `held`.
std::thread holding(DecodeLease& lease, std::uint64_t bytes, std::atomic<bool>& held) {
    return std::thread([&lease, bytes, &held] {
        lease.hold(bytes);
        held = true;
    });
}

// A need larger than the whole budget waits until nothing else is held, then
// runs alone; the decodes that come after it wait for it.
TEST(DecodeBudget, ANeedLargerThanTheBudgetRunsAlone) {
    DecodeBudget budget(100);
    DecodeLease small(budget);
    small.hold(10);
    DecodeLease large(budget);
    std::atomic<bool> large_held{false};
    std::thread asking = holding(large, 150, large_held);
    ASSERT_TRUE(test::eventually([&] { return budget.waiting() == 1; }));
    EXPECT_FALSE(large_held.load());
    // In line behind the large need, even though 5 would fit now.
    DecodeLease later(budget);
    std::atomic<bool> later_held{false};
    std::thread behind = holding(later, 5, later_held);
    ASSERT_TRUE(test::eventually([&] { return budget.waiting() == 2; }));
    small.hold(0);
    asking.join();
    EXPECT_EQ(budget.held(), 150u);
    EXPECT_FALSE(later_held.load());
    large.hold(0);
    behind.join();
    EXPECT_EQ(budget.held(), 5u);
    EXPECT_EQ(budget.peak_held(), 150u);
}

// A lease that must grow while the budget is short gives its share back
// before it waits, so that two growing decodes cannot wait for each other.
TEST(DecodeBudget, AGrowingLeaseWaitsHoldingNothing) {
    DecodeBudget budget(100);
    DecodeLease first(budget), second(budget);
    first.hold(60);
    second.hold(30);
    first.hold(50);  // shrinking gives back at once
    EXPECT_EQ(budget.held(), 80u);
    first.hold(70);  // 10 more fit
    EXPECT_EQ(budget.held(), 100u);
    std::thread growing([&] { first.hold(90); });
    ASSERT_TRUE(test::eventually([&] { return budget.waiting() == 1; }));
    EXPECT_EQ(budget.held(), 30u);
    second = DecodeLease(budget);  // ends the second share
    growing.join();
    EXPECT_EQ(budget.held(), 90u);
    EXPECT_EQ(first.bytes(), 90u);
    EXPECT_LE(budget.peak_held(), 100u);
}

}  // namespace
}  // namespace mirelda
