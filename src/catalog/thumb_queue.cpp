#include "catalog/thumb_queue.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "catalog/thumbs.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/files/no_links.h"
#include "core/state.h"
#include "platform/panic.h"
#include "platform/threads.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// A thumbnail file of any size, an empty one included, counts as present;
// a missing or unreadable path or a folder does not.
bool thumbnail_present(const fs::path& thumb) {
    std::error_code ec;
    const fs::file_status status = fs::status(thumb, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

// Makes the thumbnail of `id` and announces it; a missing row, a failed read
// or a thumbnail that cannot be made is passed over without a word.
void make_and_announce(const platform::AppHandle& app, std::int64_t id) {
    std::shared_ptr<AppState> state = app.state<AppState>();
    if (!state) return;
    if (std::optional<fs::path> thumb = make_item_thumbnail(*state, id)) {
        app.emit("thumb-ready", thumb_ready_payload(id, *thumb));
    }
}

}  // namespace

std::optional<fs::path> make_item_thumbnail(AppState& state, std::int64_t id) {
    const fs::path root(state.settings.copy().libraryPath);
    std::string rel_path;
    std::string content_hash;
    std::string catalog_file;
    {
        auto catalog = state.catalog.lock();
        auto row = load_media_row(*catalog, id);
        if (!row.ok() || !row.value()) return std::nullopt;
        rel_path = std::move(row.value()->rel_path);
        content_hash = std::move(row.value()->content_hash);
        catalog_file = catalog->file_name();
    }
    std::optional<fs::path> made = make_thumbnail(root, id, rel_path);
    if (!made) return std::nullopt;
    // The thumbnail is made without the lock, a video's for up to its time
    // limit: an item deleted meanwhile has had its thumbnail removed, and the
    // next row may get its id.  The file made for it must not outlive it.
    auto catalog = state.catalog.lock();
    // Another library since: the file belongs to the one left, not to this id here.
    if (catalog->file_name() != catalog_file) return std::nullopt;
    auto row = load_media_row(*catalog, id);
    if (row.ok() && (!row.value() || row.value()->content_hash != content_hash)) {
        remove_below_quietly(root, *made);
        return std::nullopt;
    }
    return made;
}

nlohmann::ordered_json thumb_ready_payload(std::int64_t id, const fs::path& path) {
    nlohmann::ordered_json payload;
    payload["id"] = id;
    payload["path"] = platform::to_valid_utf8(path.native());
    return payload;
}

std::shared_ptr<ThumbQueue> ThumbQueue::create(Options options) {
    return std::shared_ptr<ThumbQueue>(new ThumbQueue(options));
}

void ThumbQueue::request(const platform::AppHandle& app, const std::vector<std::int64_t>& ids) {
    std::size_t start = 0;
    {
        std::lock_guard lock(m_);
        requested_.clear();
        std::unordered_set<std::int64_t> seen;
        seen.reserve(ids.size());
        for (std::int64_t id : ids) {
            if (seen.insert(id).second) requested_.push_back(id);
        }
        requested_app_ = requested_.empty() ? platform::AppHandle() : app;
        if (!seen.empty()) std::erase_if(backfill_, [&](std::int64_t id) { return seen.contains(id); });
        start = claim_workers();
    }
    work_.notify_all();
    ensure_thumb_workers(start);
}

void ThumbQueue::set_backfill(const platform::AppHandle& app, const std::vector<std::int64_t>& ids) {
    std::size_t start = 0;
    {
        std::lock_guard lock(m_);
        const std::unordered_set<std::int64_t> requested(requested_.begin(), requested_.end());
        backfill_.clear();
        for (std::int64_t id : ids) {
            if (!requested.contains(id)) backfill_.push_back(id);
        }
        backfill_app_ = backfill_.empty() ? platform::AppHandle() : app;
        start = claim_workers();
    }
    work_.notify_all();
    ensure_thumb_workers(start);
}

void ThumbQueue::backfill(const platform::AppHandle& app) {
    std::shared_ptr<AppState> state = app.state<AppState>();
    if (!state) return;
    const fs::path root(state->settings.copy().libraryPath);
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
        auto catalog = state->catalog.lock();
        auto listed = list_media_paths(*catalog);
        // A failing list counts as an empty one: nothing is queued.
        if (listed.ok()) rows = std::move(listed).release_value();
    }
    std::vector<std::int64_t> missing;
    for (const auto& [id, rel_path] : rows) {
        if (!thumbnail_present(thumb_path(root, id))) missing.push_back(id);
    }
    if (missing.empty()) return;
    set_backfill(app, missing);
}

ThumbQueueState ThumbQueue::state() const {
    std::lock_guard lock(m_);
    ThumbQueueState s;
    s.requested.assign(requested_.begin(), requested_.end());
    s.backfill.assign(backfill_.begin(), backfill_.end());
    s.making.assign(making_.begin(), making_.end());
    std::sort(s.making.begin(), s.making.end());
    s.workers = workers_;
    return s;
}

std::size_t ThumbQueue::claim_workers() {
    const std::size_t start = workers_ < options_.max_workers ? options_.max_workers - workers_ : 0;
    workers_ += start;
    return start;
}

void ThumbQueue::ensure_thumb_workers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        auto started = platform::spawn_thread(platform::kDefaultStack,
                                              [self = shared_from_this()] { self->thumb_worker(); });
        if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
    }
}

void ThumbQueue::thumb_worker() {
    while (std::optional<Job> job = next_job()) {
        make_and_announce(job->app, job->id);
        finish(job->id);
    }
}

std::optional<ThumbQueue::Job> ThumbQueue::next_job() {
    std::unique_lock lock(m_);
    const auto idle_until = std::chrono::steady_clock::now() + options_.idle;
    for (;;) {
        for (;;) {
            const bool from_requests = !requested_.empty();
            std::deque<std::int64_t>& list = from_requests ? requested_ : backfill_;
            if (list.empty()) break;
            platform::AppHandle& app = from_requests ? requested_app_ : backfill_app_;
            Job job{list.front(), app};
            list.pop_front();
            if (list.empty()) app = platform::AppHandle();
            // The worker making it announces it.
            if (making_.insert(job.id).second) return job;
        }
        // Counted out while the lock is held: whoever queues ids after this
        // sees the worker gone and starts another.
        if (work_.wait_until(lock, idle_until) == std::cv_status::timeout && requested_.empty() &&
            backfill_.empty()) {
            --workers_;
            return std::nullopt;
        }
    }
}

void ThumbQueue::finish(std::int64_t id) {
    std::lock_guard lock(m_);
    making_.erase(id);
}

ThumbQueue& thumb_queue() {
    // Never destroyed: detached workers may still use it while the process ends.
    static const std::shared_ptr<ThumbQueue>* const queue =
        new std::shared_ptr<ThumbQueue>(ThumbQueue::create());
    return **queue;
}

void request_thumbnails(const platform::AppHandle& app, const std::vector<std::int64_t>& ids) {
    thumb_queue().request(app, ids);
}

void thumb_backfill(const platform::AppHandle& app) {
    thumb_queue().backfill(app);
}

void thumb_backfill_after_first_snapshot(const platform::AppHandle& app, std::chrono::milliseconds limit) {
    if (std::shared_ptr<AppState> state = app.state<AppState>()) {
        // Given or not within the limit, the backfill runs.
        (void)state->firstSnapshotAnswered.wait_for(limit);
    }
    thumb_backfill(app);
}

void start_thumb_backfill(const platform::AppHandle& app) {
    auto started = platform::spawn_thread(platform::kDefaultStack, [app] { thumb_backfill(app); });
    if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
}

}  // namespace mirelda
