#include "backup/export.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "backup/export_jpeg.h"
#include "core/db/media_rows.h"
#include "core/files/copy.h"
#include "core/files/layout.h"
#include "core/kill_point.h"
#include "core/state.h"
#include "core/tasks.h"
#include "platform/file_identity.h"
#include "platform/file_times.h"
#include "platform/panic.h"
#include "platform/raw_file.h"
#include "platform/threads.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTask = "share";

const char* const kNoDestination = "Dossier de destination introuvable.";

// The photos re-encoded ahead of the loop, on up to `threads` threads.  The
// loop asks for each result in its turn; what it never asks for (a run that
// ended early) is dropped, and the end waits for the photos being encoded.
class CompressAhead {
  public:
    explicit CompressAhead(unsigned threads) : state_(std::make_shared<State>()), threads_(threads) {}
    ~CompressAhead() {
        std::unique_lock lock(state_->m);
        state_->stop = true;
        state_->pending.clear();
        state_->cv.notify_all();
        state_->cv.wait(lock, [&] { return state_->workers == 0; });
    }
    CompressAhead(const CompressAhead&) = delete;
    CompressAhead& operator=(const CompressAhead&) = delete;

    // The slot of the queued photo.
    std::size_t queue(fs::path source) {
        std::lock_guard lock(state_->m);
        const std::size_t slot = state_->results.size();
        state_->results.emplace_back();
        state_->pending.push_back({slot, std::move(source)});
        if (state_->workers < threads_ && state_->workers < state_->pending.size() + state_->busy)
            start_worker();
        state_->cv.notify_all();
        return slot;
    }

    CompressedPhoto take(std::size_t slot) {
        std::unique_lock lock(state_->m);
        state_->cv.wait(lock, [&] { return state_->results[slot].has_value(); });
        return std::exchange(state_->results[slot], std::nullopt).value_or(CompressedPhoto{});
    }

  private:
    struct Job {
        std::size_t slot;
        fs::path source;
    };
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::deque<Job> pending;
        std::vector<std::optional<CompressedPhoto>> results;
        std::size_t workers = 0;
        std::size_t busy = 0;
        bool stop = false;
    };

    // Called with the lock held.
    void start_worker() {
        ++state_->workers;
        auto started = platform::spawn_thread(platform::kDefaultStack, [state = state_] { work(*state); });
        if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
    }

    static void work(State& s) {
        std::unique_lock lock(s.m);
        for (;;) {
            s.cv.wait(lock, [&] { return s.stop || !s.pending.empty(); });
            if (s.pending.empty()) break;
            Job job = std::move(s.pending.front());
            s.pending.pop_front();
            ++s.busy;
            lock.unlock();
            CompressedPhoto photo = compress_photo(job.source);
            lock.lock();
            --s.busy;
            s.results[job.slot] = std::move(photo);
            s.cv.notify_all();
        }
        --s.workers;
        s.cv.notify_all();
    }

    std::shared_ptr<State> state_;
    std::size_t threads_;
};

// What the look-ahead found for one id, before the loop comes to it.
struct Planned {
    enum class Kind { Failed, NoRow, NotAFile, Photo, Plain };
    Kind kind = Kind::NoRow;
    std::optional<AppError> error;  // Failed: ends the run when the loop comes to it
    MediaRow row;
    fs::path source;
    std::optional<std::size_t> slot;  // Photo: its re-encoding queued ahead
};

Planned plan_item(db::Connection& catalog, const fs::path& library, std::int64_t id, bool compressed) {
    Planned p;
    Result<std::optional<MediaRow>> loaded = load_media_row(catalog, id);
    if (!loaded.ok()) {
        p.kind = Planned::Kind::Failed;
        p.error = loaded.error();
        return p;
    }
    if (!loaded.value()) return p;
    p.row = std::move(*loaded.value());
    Result<fs::path> source = safe_join(library, p.row.rel_path);
    if (!source.ok()) {
        p.kind = Planned::Kind::Failed;
        p.error = source.error();
        return p;
    }
    p.source = std::move(source).release_value();
    Result<platform::FileFacts> facts = platform::file_facts(p.source);
    if (!facts.ok() || !facts->regular) {
        p.kind = Planned::Kind::NotAFile;
        return p;
    }
    p.kind = compressed && p.row.kind == "photo" ? Planned::Kind::Photo : Planned::Kind::Plain;
    return p;
}

// Writes the bytes through the target's ".part" file, renamed into place
// once whole; a failure leaves no part file and no target.
bool write_via_part(const fs::path& target, const std::string& bytes) {
    const fs::path part = part_file_path(target);
    auto written = [&]() -> Result<void> {
        platform::RawFile out;
        TRY(out.create_fresh(part));
        TRY(out.write_all(bytes.data(), bytes.size()));
        TRY(out.sync());
        TRY(out.close());
        kill_point("export:part");
        std::error_code ec;
        fs::rename(part, target, ec);
        if (ec) return AppError::io(ec);
        return ok();
    }();
    if (written.ok()) return true;
    std::error_code
        ignored;  // nothing of the failed file must stay, but a part file that cannot go changes nothing
    fs::remove(part, ignored);
    return false;
}

class ExportRun {
  public:
    ExportRun(const platform::AppHandle& app, db::Connection& catalog, const std::vector<std::int64_t>& ids,
              bool compressed, fs::path library, fs::path destination, platform::FileIdentity start,
              CopyCancelTest cancelled)
        : app_(app),
          catalog_(catalog),
          ids_(ids),
          compressed_(compressed),
          library_(std::move(library)),
          destination_(std::move(destination)),
          start_(start),
          cancelled_(std::move(cancelled)),
          threads_(compressed && ids.size() > 1 ? std::max(1u, std::thread::hardware_concurrency()) : 0),
          ahead_(threads_) {}

    // Steps through the ids; the count written, or the error that ended it.
    Result<std::uint32_t> run(bool with_task) {
        const std::uint64_t total = ids_.size();
        std::uint64_t handled = 0;
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (with_task && !task_checkpoint(app_, kTask)) break;
            // The folder is still the one the run started with: an unplugged
            // drive leaves its mount point (or nothing) under the same name,
            // and the copies would land on the disk beneath.
            if (!destination_unchanged()) return AppError::message(kNoDestination);
            plan_through(i);
            Planned p = std::move(plans_[i]);
            // A catalogue failure or a refused path ends the run (no progress
            // is reported after it, so where it counts does not show).
            if (p.kind == Planned::Kind::Failed) return std::move(*p.error);
            ++handled;
            if (p.kind == Planned::Kind::NoRow || p.kind == Planned::Kind::NotAFile) continue;
            if (p.kind == Planned::Kind::Photo) {
                write_photo(p);
            } else {
                copy_plain(p);
            }
            if (with_task)
                task_progress(app_, kTask, handled, total,
                              static_cast<double>(handled) / static_cast<double>(total));
        }
        return written_;
    }

  private:
    bool destination_unchanged() const {
        Result<platform::FileIdentity> now = platform::file_identity(destination_, true);
        return now.ok() && now->same_file(start_);
    }

    // Looks up the ids up to a few beyond `i` and queues their photos'
    // re-encoding, so that every core has one to work on while this thread
    // writes.  Stops at the first failure, where the run will end.
    void plan_through(std::size_t i) {
        const std::size_t reach = std::min(ids_.size(), i + 1 + 2 * std::size_t{threads_});
        while (plans_.size() < reach && !planning_stopped_) {
            Planned p = plan_item(catalog_, library_, ids_[plans_.size()], compressed_);
            if (p.kind == Planned::Kind::Failed) planning_stopped_ = true;
            if (p.kind == Planned::Kind::Photo && threads_ > 0) p.slot = ahead_.queue(p.source);
            plans_.push_back(std::move(p));
        }
    }

    void write_photo(const Planned& p) {
        CompressedPhoto photo = p.slot ? ahead_.take(*p.slot) : compress_photo(p.source);
        if (photo.outcome == CompressedPhoto::Outcome::NotDecoded) return copy_plain(p);
        if (photo.outcome == CompressedPhoto::Outcome::Failed) return;
        const fs::path target = unique_file_path(destination_, export_jpeg_name(p.row.name, p.row.id));
        if (write_via_part(target, photo.jpeg)) ++written_;
    }

    void copy_plain(const Planned& p) {
        const fs::path target = unique_file_path(destination_, p.row.name);
        CopyOptions options;
        options.cancelled = cancelled_;
        // Never the destination itself: gone, it is not made again elsewhere.
        options.folders_below = destination_;
        // A copy that fails, a cancel among them, is passed over: its part
        // file is already gone, and the next checkpoint ends a cancelled run.
        if (copy_file_via_part(p.source, target, options).ok()) ++written_;
    }

    const platform::AppHandle& app_;
    db::Connection& catalog_;
    const std::vector<std::int64_t>& ids_;
    bool compressed_;
    fs::path library_;
    fs::path destination_;
    platform::FileIdentity start_;
    CopyCancelTest cancelled_;
    unsigned threads_;
    CompressAhead ahead_;
    std::vector<Planned> plans_;
    bool planning_stopped_ = false;
    std::uint32_t written_ = 0;
};

}  // namespace

Result<std::uint32_t> export_media_files(const platform::AppHandle& app, const std::vector<std::int64_t>& ids,
                                         bool compressed, const std::string& destination) {
    return export_media_files(app, ids, compressed, destination,
                              [app] { return is_task_cancelled(app, kTask); });
}

Result<std::uint32_t> export_media_files(const platform::AppHandle& app, const std::vector<std::int64_t>& ids,
                                         bool compressed, const std::string& destination,
                                         const CopyCancelTest& cancelled) {
    AppState& state = app_state(app);
    const AppConfig settings = state.settings.copy();
    auto catalog = state.catalog.lock();
    std::error_code ec;
    if (!fs::is_directory(destination, ec)) return AppError::message(kNoDestination);
    Result<platform::FileIdentity> start = platform::file_identity(destination, true);
    if (!start.ok()) return AppError::message(kNoDestination);

    const bool with_task = compressed || ids.size() >= 2;
    if (with_task) {
        TaskInfo task;
        task.id = kTask;
        task.label = compressed ? "Partage compressé" : "Partage";
        task.total = ids.size();
        publish_task(app, task);
    }
    ExportRun run(app, *catalog, ids, compressed, settings.libraryPath, destination, start.value(),
                  cancelled);
    Result<std::uint32_t> written = run.run(with_task);
    if (with_task) end_task(app, kTask);
    return written;
}

}  // namespace mirelda
