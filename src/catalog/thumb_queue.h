// The thumbnail queue and its workers.  One queue per process holds two lists
// of media ids: the requested ids (the items on screen, or a finished
// import's new items), always served first, and the backfill ids (every row
// whose thumbnail file is missing).  Up to four detached workers take ids
// from it, make each thumbnail with no lock held and announce every file made
// or found with `thumb-ready` {id, path}; they end by themselves after 1.5 s
// without work.  A worker never takes an id that another one is making (that
// one announces it), and a worker is counted out under the queue's lock, so
// ids queued while the last one ends always find a worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/window.h"

namespace mirelda {

struct AppState;

// Puts `ids` ahead of every other thumbnail work, in their order (repeats
// dropped, the previous request's ids that no worker has taken forgotten),
// takes them out of the backfill list and makes sure workers are running;
// each thumbnail made or found is announced with `thumb-ready`.  Takes the
// queue's lock only: callers may hold other locks.
void request_thumbnails(const platform::AppHandle& app, const std::vector<std::int64_t>& ids);

// The body of the backfill thread: lists every media row whose thumbnail file
// is missing and makes them the backfill list (minus the requested ids), then
// starts workers.  Finding nothing missing changes nothing.
void thumb_backfill(const platform::AppHandle& app);

// How long the start's backfill waits for the first Snapshot at most (a
// window that never asks for one, a page that failed to load).
inline constexpr std::chrono::milliseconds kFirstSnapshotWait{5000};

// The body of the start's backfill thread: waits until the first Snapshot
// has been answered, or `limit` has passed, then runs thumb_backfill.
// Listing every row and looking for every thumbnail file would otherwise
// delay the first view of a large library.
void thumb_backfill_after_first_snapshot(const platform::AppHandle& app, std::chrono::milliseconds limit);

// Starts thumb_backfill on a detached thread of its own and returns at once.
void start_thumb_backfill(const platform::AppHandle& app);

// The thumbnail of item `id` made or found, or none (no row, a failed read,
// a thumbnail that cannot be made).  The settings and the catalogue are each
// locked for one read, never together; the thumbnail is made with no lock
// held.
std::optional<std::filesystem::path> make_item_thumbnail(AppState& state, std::int64_t id);

// The `thumb-ready` payload: {id, path}, the path's undecodable parts
// replaced by U+FFFD.
nlohmann::ordered_json thumb_ready_payload(std::int64_t id, const std::filesystem::path& path);

// What a queue holds at one moment.
struct ThumbQueueState {
    std::vector<std::int64_t> requested;
    std::vector<std::int64_t> backfill;
    std::vector<std::int64_t> making;  // taken by a worker and not finished, sorted
    std::size_t workers = 0;           // counted as running
};

class ThumbQueue : public std::enable_shared_from_this<ThumbQueue> {
  public:
    struct Options {
        std::size_t max_workers = 4;
        // A worker that has found no work for this long ends.
        std::chrono::milliseconds idle{1500};
    };

    // Workers keep the queue alive while they run.
    static std::shared_ptr<ThumbQueue> create(Options options);
    static std::shared_ptr<ThumbQueue> create() { return create(Options{}); }

    // request_thumbnails and thumb_backfill on this queue.  Ids are served
    // with the application handle of the call that queued them.
    void request(const platform::AppHandle& app, const std::vector<std::int64_t>& ids);
    void backfill(const platform::AppHandle& app);
    // Replaces the backfill list with `ids` minus the requested ones and tops
    // the workers up.
    void set_backfill(const platform::AppHandle& app, const std::vector<std::int64_t>& ids);

    ThumbQueueState state() const;

  private:
    explicit ThumbQueue(Options options) : options_(options) {}

    struct Job {
        std::int64_t id = 0;
        platform::AppHandle app;
    };

    // Under the lock: the workers to start to reach the limit, counted in.
    std::size_t claim_workers();
    void ensure_thumb_workers(std::size_t count);
    void thumb_worker();
    // The next id to make, or none once the worker has waited `idle` without
    // work (it is then counted out).
    std::optional<Job> next_job();
    void finish(std::int64_t id);

    const Options options_;
    mutable std::mutex m_;
    std::condition_variable work_;
    std::deque<std::int64_t> requested_;
    platform::AppHandle requested_app_;
    std::deque<std::int64_t> backfill_;
    platform::AppHandle backfill_app_;
    std::unordered_set<std::int64_t> making_;
    std::size_t workers_ = 0;
};

// The process's one queue, which request_thumbnails and thumb_backfill use.
ThumbQueue& thumb_queue();

}  // namespace mirelda
