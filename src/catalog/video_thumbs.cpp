#include "catalog/video_thumbs.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <system_error>

#include "catalog/decode/input_file.h"
#include "catalog/thumbs.h"
#include "core/atomic_file.h"
#include "platform/env.h"
#include "platform/program_search.h"
#include "platform/raw_file.h"
#include "platform/run_program.h"
#include "platform/shell_thumbnail.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path,
               ec);  // a missing file is the usual case; any other failure leaves it to the next attempt
}

bool non_empty_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    return !ec && size > 0;
}

// The thumbnails whose intermediate files a call is using right now.  Two
// calls for one thumbnail would otherwise delete and overwrite each other's
// ffmpeg output while it is being written, and a cut-off frame would become
// a thumbnail that is never made again.  Never destroyed: a detached worker
// may still hold a claim while the process ends.
struct BusyThumbs {
    std::mutex m;
    std::condition_variable cv;
    std::set<fs::path> paths;
};

BusyThumbs& busy_thumbs() {
    static BusyThumbs* const busy = new BusyThumbs;
    return *busy;
}

class ThumbClaim {
  public:
    explicit ThumbClaim(fs::path thumb) : thumb_(std::move(thumb)) {
        BusyThumbs& busy = busy_thumbs();
        std::unique_lock lock(busy.m);
        busy.cv.wait(lock, [&] { return !busy.paths.contains(thumb_); });
        busy.paths.insert(thumb_);
    }
    ~ThumbClaim() {
        BusyThumbs& busy = busy_thumbs();
        {
            std::lock_guard lock(busy.m);
            busy.paths.erase(thumb_);
        }
        busy.cv.notify_all();
    }
    ThumbClaim(const ThumbClaim&) = delete;
    ThumbClaim& operator=(const ThumbClaim&) = delete;

  private:
    fs::path thumb_;
};

// Renames `from` to `to`; where renaming fails, copies it and deletes `from`.
bool move_or_copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return false;
    remove_quietly(from);
    return true;
}

// Whether `source` opens as every reader of media opens a file: ffmpeg,
// given only its name, would follow a link and wait on a pipe.
bool opens_as_media(const fs::path& source) {
    platform::RawFile probe;
    return probe.open_read_only(source).ok();
}

// The frame put in place as the thumbnail, whole or not at all.
bool frame_to_thumbnail(const fs::path& frame, const fs::path& thumb) {
    std::error_code ec;
    fs::rename(frame, thumb, ec);
    if (!ec) return true;
    Result<std::vector<std::uint8_t>> bytes = read_whole_file(frame);
    remove_quietly(frame);
    if (!bytes.ok() || bytes->empty()) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return write_file_atomically(thumb, text).ok() && non_empty_file(thumb);
}

// How one ffmpeg run ended: its frame at the frame path, no frame (ffmpeg
// ended by itself, the other cut may find one), or a failure that another
// run would only repeat (not started, killed, time limit, a failed move).
enum class Cut { Made, NoFrame, Failed };

Cut cut_frame(const fs::path& ffmpeg, const std::vector<std::string>& args, const fs::path& out,
              const fs::path& frame, std::chrono::milliseconds limit) {
    remove_quietly(out);
    const platform::ProgramEnd end = platform::run_program(ffmpeg, args, limit);
    std::error_code ec;
    if (!end.succeeded() || !fs::exists(out, ec)) {
        remove_quietly(out);
        remove_quietly(frame);
        return end.how == platform::ProgramEnd::How::Exited ? Cut::NoFrame : Cut::Failed;
    }
    // A failed copy leaves `out` for the next attempt to delete.
    if (!move_or_copy(out, frame)) {
        remove_quietly(frame);
        return Cut::Failed;
    }
    if (!non_empty_file(frame)) {
        remove_quietly(frame);
        return Cut::NoFrame;
    }
    return Cut::Made;
}

}  // namespace

fs::path video_frame_path(const fs::path& thumb) {
    fs::path frame = thumb;
    return frame.replace_extension(".frame.jpg");
}

fs::path ffmpeg_output_path(const fs::path& frame) {
    fs::path out = frame;
    return out.replace_extension(".ffmpeg.jpg");
}

std::vector<std::string> ffmpeg_first_frame_arguments(const fs::path& source, const fs::path& out) {
    return {"-y",
            "-i",
            "file:" + source.native(),
            "-frames:v",
            "1",
            "-q:v",
            "4",
            "-vf",
            "scale='min(" + std::to_string(kThumbBox) + ",iw)':-2",
            "file:" + out.native()};
}

std::vector<std::string> ffmpeg_frame_arguments(const fs::path& source, const fs::path& out) {
    std::vector<std::string> args = ffmpeg_first_frame_arguments(source, out);
    // Before "-i": ffmpeg seeks the input before it decodes.
    args.insert(args.begin() + 1, {"-ss", "0.3"});
    return args;
}

std::optional<fs::path> find_ffmpeg() {
    // A function-local static: later callers wait for the first search.
    static const std::optional<fs::path> found =
        platform::search_program("ffmpeg", platform::env_var("PATH"), platform::kFfmpegFixedPaths);
    return found;
}

std::optional<fs::path> ffmpeg_video_thumbnail(const std::optional<fs::path>& ffmpeg, const fs::path& source,
                                               const fs::path& thumb, std::chrono::milliseconds limit) {
    const ThumbClaim claim(thumb);
    // A caller that waited for another one finds its thumbnail.
    if (non_empty_file(thumb)) return thumb;

    const fs::path frame = video_frame_path(thumb);
    if (!ffmpeg || !opens_as_media(source)) {
        remove_quietly(frame);
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(frame.parent_path(), ec);
    if (ec) {
        remove_quietly(frame);
        return std::nullopt;
    }
    const fs::path out = ffmpeg_output_path(frame);
    Cut cut = cut_frame(*ffmpeg, ffmpeg_frame_arguments(source, out), out, frame, limit);
    if (cut == Cut::NoFrame)
        cut = cut_frame(*ffmpeg, ffmpeg_first_frame_arguments(source, out), out, frame, limit);
    if (cut != Cut::Made || !frame_to_thumbnail(frame, thumb)) return std::nullopt;
    return thumb;
}

std::optional<fs::path> make_video_thumbnail(const fs::path& source, const fs::path& thumb) {
    if (platform::write_shell_thumbnail(source, thumb, kThumbBox) && non_empty_file(thumb)) return thumb;
    return ffmpeg_video_thumbnail(find_ffmpeg(), source, thumb, kFfmpegTimeLimit);
}

}  // namespace mirelda
