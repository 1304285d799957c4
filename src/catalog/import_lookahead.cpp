/*
 * Runs copies and photo decodes on worker threads while the importing thread decides files in
 * order. Shared keeps the state of a run under one mutex, and one condition variable serves both
 * sides: workers sleep until next_task finds work the limits allow, the importing thread until the
 * result it wants is there. advance_to moves the window for copies, and taking a copy frees byte
 * budget for later ones. Copying and decoding run with the mutex released, so a worker books its
 * task in the shared counters first.
 */
#include "catalog/import_lookahead.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "catalog/import.h"
#include "platform/panic.h"
#include "platform/threads.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFrameBytesPerPixel = 4;
// Distinct from 0, which is what size_of stores for a file whose size cannot be read.
constexpr std::uint64_t kSizeUnknown = ~std::uint64_t{0};

// Moves forward only, so a repeated request finds a state other than None and starts no second
// decode.
enum class DecodeState : unsigned char { None, Requested, Running, Done };

}  // namespace

struct ImportLookahead::Shared {
    fs::path root;
    const std::vector<fs::path>* files = nullptr;  // the caller's, which outlives the workers
    HashedPhotoOf hashed_of;
    LookaheadLimits limits;

    std::mutex m;
    std::condition_variable cv;
    // Atomic because a running copy polls it without the mutex.
    std::atomic<bool> stopping{false};
    unsigned workers = 0;  // running

    // Copies.
    std::size_t front = 0;                               // the file being decided
    std::size_t next_copy = 0;                           // the next file a worker copies
    std::vector<std::uint64_t> sizes;                    // each file's size, read when its copy is considered
    std::uint64_t bytes_held = 0;                        // sizes of the copies started and not yet taken
    // Inserting into a map leaves its other nodes in place, which the pointers from finished_copy
    // rely on.
    std::map<std::size_t, Result<CopiedImport>> copies;  // ended, not yet taken
    std::uint64_t copies_ended = 0;                      // grows with every copy that ends

    // Decodes.
    std::vector<DecodeState> decode;
    std::vector<HashedPhoto> visuals;
    std::set<std::size_t> requested;  // lowest index first
    unsigned decoding = 0;
    std::uint64_t frame_bytes_held = 0;
    std::uint64_t largest_pixels = 0;

    // Call with the mutex held. The size is read once and kept, so take_copy gives back exactly
    // what run_copy booked even if the file changes meanwhile. An unreadable size counts as 0: the
    // copy may start and reports the error itself.
    std::uint64_t size_of(std::size_t i) {
        if (sizes[i] == kSizeUnknown) {
            std::error_code ec;
            std::uintmax_t size = fs::file_size((*files)[i], ec);
            sizes[i] = ec ? 0 : static_cast<std::uint64_t>(size);
        }
        return sizes[i];
    }

    // With 16,000,000 assumed pixels a decode counts 64,000,000 bytes, so 8 fit in the default
    // 536,870,912 and a ninth waits. Once a 50,000,000-pixel photo has been decoded, later ones
    // count 200,000,000 and only 2 fit.
    std::uint64_t frame_cost(std::size_t i) {
        const std::uint64_t pixels = std::max(largest_pixels, limits.assumed_pixels);
        return std::max(size_of(i), kFrameBytesPerPixel * pixels);
    }

    bool copy_allowed(std::size_t i) {
        if (i >= files->size() || i > front + limits.files_ahead) return false;
        // The file being decided ignores the byte budget: copies ahead of it may fill that budget,
        // and the importing thread would then wait for a copy that could never start.
        return i <= front || bytes_held + size_of(i) <= limits.bytes_ahead;
    }

    bool decode_allowed(std::size_t i) {
        return decoding == 0 || frame_bytes_held + frame_cost(i) <= limits.frame_bytes;
    }

    struct Task {
        enum class Kind { None, Copy, Decode } kind = Kind::None;
        std::size_t index = 0;
    };

    // The waiting work of the lowest index that the limits let start.
    Task next_task() {
        Task task;
        // Only the lowest request is tried: when it does not fit, later ones do not overtake it.
        if (!requested.empty() && decode_allowed(*requested.begin()))
            task = {Task::Kind::Decode, *requested.begin()};
        // On equal indexes the decode wins. With a decode of 5 allowed, copy 3 goes before it and
        // copy 7 after it.
        if (copy_allowed(next_copy) && (task.kind == Task::Kind::None || next_copy < task.index))
            task = {Task::Kind::Copy, next_copy};
        return task;
    }

    void run_copy(std::unique_lock<std::mutex>& lock, std::size_t i) {
        // Claimed before the mutex is released, or another worker would pick the same file.
        ++next_copy;
        bytes_held += size_of(i);
        const fs::path& file = (*files)[i];
        lock.unlock();
        Result<CopiedImport> copied =
            copy_for_import(root, file, import_file_name(file), [this] { return stopping.load(); });
        lock.lock();
        copies.emplace(i, std::move(copied));
        ++copies_ended;
    }

    void run_decode(std::unique_lock<std::mutex>& lock, std::size_t i) {
        requested.erase(i);
        decode[i] = DecodeState::Running;
        // Kept for the subtraction below: largest_pixels may grow during the decode, and a cost
        // computed again could take off more than was added, wrapping the unsigned total.
        const std::uint64_t cost = frame_cost(i);
        ++decoding;
        frame_bytes_held += cost;
        const fs::path& file = (*files)[i];
        lock.unlock();
        HashedPhoto hashed = hashed_of(file);
        lock.lock();
        --decoding;
        frame_bytes_held -= cost;
        if (hashed.visual) largest_pixels = std::max(largest_pixels, hashed.visual->pixels);
        visuals[i] = std::move(hashed);
        decode[i] = DecodeState::Done;
    }

    void work() {
        std::unique_lock lock(m);
        for (;;) {
            Task task;
            // The task is chosen under the mutex, which stays held until run_copy or run_decode
            // has claimed it.
            cv.wait(lock, [&] {
                if (stopping) return true;
                task = next_task();
                return task.kind != Task::Kind::None;
            });
            if (stopping) break;
            if (task.kind == Task::Kind::Copy) {
                run_copy(lock, task.index);
            } else {
                run_decode(lock, task.index);
            }
            // Wakes the importing thread for the result, and other workers for the budget a decode
            // gave back.
            cv.notify_all();
        }
        --workers;
        cv.notify_all();
    }

    // Waits until `ready`, running `while_waiting` (unlocked) after every
    // copy that ended in the meantime.
    template <typename Ready>
    void wait_for(std::unique_lock<std::mutex>& lock, Ready ready,
                  const std::function<void()>& while_waiting) {
        std::uint64_t seen = copies_ended;
        while (!ready()) {
            if (while_waiting && copies_ended != seen) {
                seen = copies_ended;
                lock.unlock();
                while_waiting();
                lock.lock();
                // Tests again before sleeping, since a notification sent while the mutex was
                // released would have been missed.
                continue;
            }
            cv.wait(lock);
        }
    }
};

LookaheadLimits default_lookahead_limits() {
    LookaheadLimits limits;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, which gives one thread. 8 cores give 7 threads and 28
    // files ahead; 2 cores give 1 and 8.
    limits.threads = cores > 2 ? cores - 1 : 1;
    limits.files_ahead = std::max<std::size_t>(8, 4 * std::size_t{limits.threads});
    return limits;
}

ImportLookahead::ImportLookahead(const fs::path& root, const std::vector<fs::path>& files,
                                 VisualHashOf visual_of, const LookaheadLimits& limits)
    : shared_(std::make_shared<Shared>()) {
    Shared& s = *shared_;
    s.root = root;
    s.files = &files;
    s.hashed_of = hashed_photo_of(std::move(visual_of));
    s.limits = limits;
    const std::size_t n = files.size();
    s.sizes.assign(n, kSizeUnknown);
    s.decode.assign(n, DecodeState::None);
    s.visuals.resize(n);
    // An empty list starts no thread, and the destructor then has nobody to wait for.
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, limits.threads), n));
    for (unsigned t = 0; t < threads; ++t) {
        {
            // Counted before the thread exists, so a destructor that runs early still waits for
            // it.
            std::lock_guard lock(s.m);
            ++s.workers;
        }
        // The thread shares ownership because it still unlocks the mutex after the destructor may
        // have seen the count reach 0.
        auto started =
            platform::spawn_thread(platform::kDefaultStack, [shared = shared_] { shared->work(); });
        if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
    }
}

ImportLookahead::~ImportLookahead() {
    Shared& s = *shared_;
    std::unique_lock lock(s.m);
    // Set under the mutex, so a worker about to sleep cannot miss the wake-up.
    s.stopping = true;
    s.cv.notify_all();
    s.cv.wait(lock, [&] { return s.workers == 0; });
    // The copies nobody took go now, before the import reports its end.
    s.copies.clear();
}

void ImportLookahead::advance_to(std::size_t index) {
    std::lock_guard lock(shared_->m);
    shared_->front = index;
    shared_->cv.notify_all();
}

bool ImportLookahead::copy_finished(std::size_t index) {
    std::lock_guard lock(shared_->m);
    return shared_->copies.contains(index);
}

const CopiedImport* ImportLookahead::finished_copy(std::size_t index) {
    std::lock_guard lock(shared_->m);
    auto it = shared_->copies.find(index);
    // Workers never touch a copy once it has ended: the pointer stays valid
    // until the importing thread takes it.
    return it != shared_->copies.end() && it->second.ok() ? &it->second.value() : nullptr;
}

void ImportLookahead::request_visual(std::size_t index) {
    std::lock_guard lock(shared_->m);
    if (index >= shared_->decode.size() || shared_->decode[index] != DecodeState::None) return;
    shared_->decode[index] = DecodeState::Requested;
    shared_->requested.insert(index);
    shared_->cv.notify_all();
}

Result<CopiedImport> ImportLookahead::take_copy(std::size_t index,
                                                const std::function<void()>& while_waiting) {
    Shared& s = *shared_;
    std::unique_lock lock(s.m);
    // The index must come within reach of front, and be taken once: next_copy never goes back, so
    // a second call would wait for ever.
    s.wait_for(
        lock, [&] { return s.copies.contains(index); }, while_waiting);
    auto node = s.copies.extract(index);
    Result<CopiedImport> copied = std::move(node.mapped());
    s.bytes_held -= s.size_of(index);
    s.cv.notify_all();
    return copied;
}

HashedPhoto ImportLookahead::take_visual(std::size_t index, const std::function<void()>& while_waiting) {
    // Called before locking, as it takes the same non-recursive mutex.
    request_visual(index);
    Shared& s = *shared_;
    std::unique_lock lock(s.m);
    s.wait_for(
        lock, [&] { return s.decode[index] == DecodeState::Done; }, while_waiting);
    return std::move(s.visuals[index]);
}

}  // namespace mirelda
