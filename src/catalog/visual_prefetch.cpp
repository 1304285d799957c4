/*
 * Worker threads claim files in index order under one mutex, hash photos with it released, and
 * store each result in the slot of the same index. Taking a result moves a window forward, so the
 * workers go on but never run far ahead of the import. One condition variable serves both sides:
 * workers wait for room, the import for its slot.
 */
#include "catalog/visual_prefetch.h"

#include <condition_variable>
#include <mutex>

#include "core/files/kinds.h"
#include "core/panic.h"
#include "platform/threads.h"

namespace mirelda {

namespace fs = std::filesystem;

struct VisualPrefetch::Shared {
    std::vector<fs::path> files;
    std::vector<std::optional<VisualHash>> results;
    std::vector<bool> done;
    std::size_t next = 0;      // the next file a worker takes
    std::size_t consumed = 0;  // files the import has taken
    std::size_t window = 0;    // how far ahead of the import the workers may go
    bool stopping = false;
    std::mutex m;
    std::condition_variable cv;
};

namespace {

void worker(std::shared_ptr<VisualPrefetch::Shared> s) {
    std::unique_lock lock(s->m);
    for (;;) {
        // With 4 threads the window is 8: files 0 to 7 may start before the first take, file 8
        // only after take(0).
        s->cv.wait(lock, [&] { return s->stopping || s->next >= s->files.size() || s->next < s->consumed + s->window; });
        if (s->stopping || s->next >= s->files.size()) return;
        std::size_t i = s->next++;
        fs::path file = s->files[i];
        lock.unlock();
        std::optional<VisualHash> hash;
        auto kind = media_kind_for_extension(lower_extension(file));
        if (kind && *kind == "photo") hash = visual_hash(file);
        lock.lock();
        s->results[i] = hash;
        s->done[i] = true;
        s->cv.notify_all();
    }
}

}  // namespace

VisualPrefetch::VisualPrefetch(std::vector<fs::path> files, unsigned threads) : shared_(std::make_shared<Shared>()) {
    shared_->files = std::move(files);
    shared_->results.resize(shared_->files.size());
    shared_->done.assign(shared_->files.size(), false);
    if (threads == 0) threads = 1;
    shared_->window = 2 * static_cast<std::size_t>(threads);
    for (unsigned t = 0; t < threads; ++t) {
        if (auto err = platform::spawn_thread(platform::kDefaultStack, [s = shared_] { worker(s); })) {
            panic("failed to spawn thread: " + *err);
        }
    }
}

// Does not wait for the workers: each holds its own reference to the shared state, which therefore
// outlives this object.
VisualPrefetch::~VisualPrefetch() {
    std::lock_guard lock(shared_->m);
    shared_->stopping = true;
    shared_->cv.notify_all();
}

std::optional<VisualHash> VisualPrefetch::take(std::size_t index) {
    std::unique_lock lock(shared_->m);
    if (index >= shared_->files.size()) return std::nullopt;
    // Raised before the wait: with one thread, take(5) lets the worker reach file 5, where it
    // would otherwise stop after file 1 and this wait would never end.
    shared_->consumed = std::max(shared_->consumed, index + 1);
    shared_->cv.notify_all();
    shared_->cv.wait(lock, [&] { return shared_->done[index]; });
    return std::move(shared_->results[index]);
}

}  // namespace mirelda
