// A handle kept by a thread that outlives its application (a thumbnail
// worker still finishing) must find no window instead of a freed one.
#include <gtest/gtest.h>

#include <memory>

#include "platform/window.h"

namespace mirelda::platform {
namespace {

// Held through a shared pointer by both the test and the backend, so the totals can still be read
// once the application is gone.
struct Counts {
    int emits = 0;
    int exits = 0;
};

class CountingBackend : public WindowBackend {
  public:
    explicit CountingBackend(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
    Result<void> build(const AppContext&, std::shared_ptr<AppShared>) override { return ok(); }
    int run(const std::function<void()>& ready) override {
        ready();
        return 0;
    }
    void emit(std::string, std::string) override { ++counts_->emits; }
    void exit(int) override { ++counts_->exits; }
    // Answers at once with Cancelled, an outcome the test can tell apart from the NoChooser it
    // expects without a window.
    void choose_device_folder(std::string, FolderChoiceDone done) override {
        done({FolderChoice::Outcome::Cancelled, "", ""});
    }

  private:
    std::shared_ptr<Counts> counts_;
};

TEST(AppHandle, ReachesTheWindowOnlyWhileTheApplicationLives) {
    auto counts = std::make_shared<Counts>();
    auto built = AppBuilder().build(AppContext{}, std::make_unique<CountingBackend>(counts));
    ASSERT_TRUE(built.ok()) << error_text(built.error());
    std::unique_ptr<App> app = std::move(built).release_value();
    AppHandle handle = app->handle();
    // Both counts must reach 1 here, or finding them unchanged later would prove nothing.
    handle.emit("thumb-ready", {{"id", 1}});
    handle.exit(0);
    EXPECT_EQ(counts->emits, 1);
    EXPECT_EQ(counts->exits, 1);

    // The handle outlives the application from here on, so a second emit or exit that got through
    // would make a count 2.
    app.reset();
    handle.emit("thumb-ready", {{"id", 2}});
    handle.exit(0);
    EXPECT_EQ(counts->emits, 1);
    EXPECT_EQ(counts->exits, 1);
    // The backend would have said Cancelled, so NoChooser shows that it was not asked.
    EXPECT_EQ(handle.choose_device_folder("Téléphone").outcome, FolderChoice::Outcome::NoChooser);
}

}  // namespace
}  // namespace mirelda::platform
