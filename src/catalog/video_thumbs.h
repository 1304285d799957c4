// Thumbnails of videos: a still frame written at the thumbnail path.  The
// desktop shell is asked first (it has nothing to give here), then the
// outside `ffmpeg` program, found once per process, cuts one frame at 0.3 s.
// A clip shorter than that, or one that ffmpeg cannot seek into, has none
// there: its first frame is cut instead, as a desktop's own thumbnailer
// would give one.  ffmpeg writes "{id}.frame.ffmpeg.jpg", which becomes
// "{id}.frame.jpg" and then the thumbnail; every way out removes what is left
// of those two.  Each run has a time limit, after which ffmpeg and whatever
// it started are killed, so one broken video never holds a thumbnail worker;
// a run that is killed is not followed by the second cut.  Two callers for one
// thumbnail share those intermediate names: the second waits for the first.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirelda {

// How long one ffmpeg run may take: a frame of any sane video comes in well
// under a second.
inline constexpr std::chrono::milliseconds kFfmpegTimeLimit{20000};

// The thumbnail path once a frame of `source` is written there, or none.
// Called by make_thumbnail after it has created the thumbnail folder.
std::optional<std::filesystem::path> make_video_thumbnail(const std::filesystem::path& source,
                                                          const std::filesystem::path& thumb);

// The ffmpeg program of this machine (PATH, then /usr/bin/ffmpeg and
// /usr/local/bin/ffmpeg), searched by the first call; every later call
// returns that result, also when ffmpeg is installed or removed since.
std::optional<std::filesystem::path> find_ffmpeg();

// "{id}.frame.jpg" beside the thumbnail "{id}.jpg".
std::filesystem::path video_frame_path(const std::filesystem::path& thumb);
// "{id}.frame.ffmpeg.jpg", what ffmpeg writes, beside the frame path.
std::filesystem::path ffmpeg_output_path(const std::filesystem::path& frame);

// ffmpeg's arguments for one frame of `source` written to `out`, seeked to
// 0.3 s, at most 400 pixels wide.  Both paths are given with the "file:"
// prefix, so that a name starting with "-" or holding a ":" is read as a
// file, never as an option or another protocol.
std::vector<std::string> ffmpeg_frame_arguments(const std::filesystem::path& source,
                                                const std::filesystem::path& out);
// The same without the seek: the video's first frame.
std::vector<std::string> ffmpeg_first_frame_arguments(const std::filesystem::path& source,
                                                      const std::filesystem::path& out);

// The ffmpeg step of make_video_thumbnail with the program (none: not
// installed) and the time limit given, for each of the two cuts: the first
// frame is cut when ffmpeg ended by itself without a frame at 0.3 s.  ffmpeg
// opens its input by name: it runs only for a regular file reached without a
// link, as every reader of media opens one (platform/read_only_file.h), never
// for a pipe or a device.
std::optional<std::filesystem::path> ffmpeg_video_thumbnail(
    const std::optional<std::filesystem::path>& ffmpeg, const std::filesystem::path& source,
    const std::filesystem::path& thumb, std::chrono::milliseconds limit);

}  // namespace mirelda
