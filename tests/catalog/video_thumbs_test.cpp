/*
 * Turns videos into JPEG thumbnails through ffmpeg and checks the result at three levels: the file
 * names and argument lists alone, real ffmpeg runs on generated and corpus videos, and shell
 * scripts that take ffmpeg's place and end in chosen ways. Runs write to intermediate files beside
 * the thumbnail, so the tests compare the whole listing of the thumbs folder, which also shows
 * leftovers. A cut at 0.3 s comes first, and a cut of the first frame follows when that one ends
 * without a picture. The script tests pass their program straight to ffmpeg_video_thumbnail, so
 * they need no installed ffmpeg.
 */
#include "catalog/video_thumbs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "catalog/decode/decode.h"
#include "catalog/decode/resize.h"
#include "catalog/thumbs.h"
#include "image_fixtures.h"
#include "platform/env.h"
#include "platform/program_search.h"
#include "support/corpus.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::fresh_dir;
using test::read_file;
using test::write_file;

// Gives an empty size when the JPEG cannot be decoded, so a broken thumbnail shows up as a size
// mismatch in the caller's expectation.
ImageSize size_of(const fs::path& jpeg) {
    Result<DecodedImage> img = decode_photo(jpeg);
    if (!img) return {};
    return {img->width, img->height};
}

// Every file name in the folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields no entries instead of an
    // exception, so an empty result also covers a folder that does not exist. The sort that
    // follows is needed because directory order is unspecified.
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A stand-in "ffmpeg": a shell script whose body finds ffmpeg's output path
// (its last argument, after "file:") in $out.
fs::path stand_in(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path file = dir / name;
    // The loop walks the positional parameters and leaves the last one in $last; "${last#file:}"
    // then drops the prefix, so "file:/t/1.frame.ffmpeg.jpg" becomes a plain path that the body
    // can redirect to.
    write_file(file, "#!/bin/sh\nfor a; do last=$a; done\nout=${last#file:}\n" + body);
    // The script is started directly as a program, so it needs the execute bit that owner_all
    // includes.
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

class VideoThumbnails : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fresh_dir("library");
        tools_ = fresh_dir("tools");
        fs::create_directories(thumbs_dir(root_));
    }
    // A generated video of `w` × `h` pixels, `seconds` long.
    bool make_video(const fs::path& file, std::uint32_t w, std::uint32_t h, const char* seconds = "1") {
        // Looks ffmpeg up through the test helper, apart from the find_ffmpeg under test. A
        // missing tool gives false, which the callers turn into a failure with ASSERT_TRUE.
        const std::optional<fs::path> ffmpeg = test::find_tool("ffmpeg");
        if (!ffmpeg) return false;
        fs::create_directories(file.parent_path());
        // At 10 frames a second the length decides which frames exist: "0.2" gives frames at 0 and
        // 0.1 s, none of them at 0.3 s.
        return test::run_tool(
            *ffmpeg, {"-v", "error", "-f", "lavfi", "-i", fmt::format("testsrc=size={}x{}:rate=10", w, h),
                      "-t", seconds, "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-y", file.string()});
    }
    fs::path root_, tools_;
};

// Has to stand directly in a test body, as GTEST_SKIP returns from the function it is expanded in.
// Both lookups must succeed: one serves the code under test, the other makes the sample videos.
#define REQUIRE_FFMPEG()                              \
    if (!find_ffmpeg() || !test::find_tool("ffmpeg")) \
    GTEST_SKIP() << "ffmpeg is not installed: case "  \
                    "skipped"

TEST(VideoThumbPaths, IntermediateNamesBesideTheThumbnail) {
    // The extension is replaced in two steps: 12.jpg gives 12.frame.jpg, and that gives
    // 12.frame.ffmpeg.jpg, the name ffmpeg writes to. All three stay in one folder.
    EXPECT_EQ(video_frame_path("/l/.mirelda/thumbs/12.jpg"), fs::path("/l/.mirelda/thumbs/12.frame.jpg"));
    EXPECT_EQ(ffmpeg_output_path("/l/.mirelda/thumbs/12.frame.jpg"),
              fs::path("/l/.mirelda/thumbs/12.frame.ffmpeg.jpg"));
    // A negative id puts a dash at the start of the file name and goes through the same rule.
    EXPECT_EQ(video_frame_path("/t/-3.jpg"), fs::path("/t/-3.frame.jpg"));
}

TEST(FfmpegArguments, OneFrameAtMost400WideWithBothPathsAsFiles) {
    // The seek stands before "-i", so it applies to the input. The scale filter caps the width at
    // 400, and "-2" has ffmpeg derive a height that keeps the proportions and is even. The quotes
    // inside the filter protect the comma in min(400,iw), which would otherwise end the filter.
    EXPECT_EQ(ffmpeg_frame_arguments("/lib/À trier/-clip.mp4", "/lib/.mirelda/thumbs/1.frame.ffmpeg.jpg"),
              (std::vector<std::string>{"-y", "-ss", "0.3", "-i", "file:/lib/À trier/-clip.mp4", "-frames:v",
                                        "1", "-q:v", "4", "-vf", "scale='min(400,iw)':-2",
                                        "file:/lib/.mirelda/thumbs/1.frame.ffmpeg.jpg"}));
    // Index 4 is the input, after "-y", "-ss", "0.3" and "-i". A file named like an option still
    // arrives with the "file:" prefix.
    EXPECT_EQ(ffmpeg_frame_arguments("-i", "o.jpg")[4], "file:-i");
    // The fallback has the same arguments without the "-ss" pair, so it starts from the beginning
    // of the video.
    EXPECT_EQ(ffmpeg_first_frame_arguments("/lib/-clip.mp4", "/t/1.frame.ffmpeg.jpg"),
              (std::vector<std::string>{"-y", "-i", "file:/lib/-clip.mp4", "-frames:v", "1", "-q:v", "4",
                                        "-vf", "scale='min(400,iw)':-2", "file:/t/1.frame.ffmpeg.jpg"}));
}

// ffmpeg keeps a narrower video's width and rounds the height to an even number.
TEST_F(VideoThumbnails, AFrameThroughFfmpegAtTheComputedSize) {
    REQUIRE_FFMPEG();
    struct Case {
        const char* rel;
        std::uint32_t w, h, tw, th;
    };
    // For wide.mov, 360 × 400 / 640 is 225, which is odd and becomes 226. For strip.avi, 300 × 400
    // / 1000 is exactly 120. The other two are narrower than 400 and keep their size.
    const std::vector<Case> cases = {
        {"À trier/narrow.mp4", 320, 240, 320, 240},
        {"À trier/wide.mov", 640, 360, 400, 226},
        {"À trier/tall.mkv", 200, 400, 200, 400},
        {"À trier/strip.avi", 1000, 300, 400, 120},
    };
    std::int64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        ASSERT_TRUE(make_video(root_ / c.rel, c.w, c.h));
        const std::optional<fs::path> thumb = make_thumbnail(root_, id, c.rel);
        // Stops the test on a missing thumbnail, as the next line dereferences it.
        ASSERT_EQ(thumb, thumb_path(root_, id));
        EXPECT_EQ(size_of(*thumb), (ImageSize{c.tw, c.th}));
        ++id;
    }
    // The exact list proves that no intermediate file of the four runs is left.
    EXPECT_EQ(names_in(thumbs_dir(root_)), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg", "4.jpg"}));
}

// A clip that ends before 0.3 s has no frame there: its first one is taken.
TEST_F(VideoThumbnails, AClipShorterThanTheSeekGetsItsFirstFrame) {
    REQUIRE_FFMPEG();
    // 0.2 s at 10 frames a second is two frames, the last at 0.1 s, so the seek to 0.3 s lands
    // past the end.
    ASSERT_TRUE(make_video(root_ / "À trier" / "blink.mp4", 160, 120, "0.2"));
    EXPECT_EQ(make_thumbnail(root_, 1, "À trier/blink.mp4"), thumb_path(root_, 1));
    EXPECT_EQ(size_of(thumb_path(root_, 1)), (ImageSize{160, 120}));
    EXPECT_EQ(names_in(thumbs_dir(root_)), (std::vector<std::string>{"1.jpg"}));
}

// A file with sound and no picture has nothing to show.
TEST_F(VideoThumbnails, ASoundOnlyFileHasNoThumbnail) {
    REQUIRE_FFMPEG();
    // The only input is a generated tone, so the MP4 holds one AAC track and no picture stream for
    // either cut to use.
    ASSERT_TRUE(test::run_tool(*test::find_tool("ffmpeg"),
                               {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:a",
                                "aac", "-y", (root_ / "voice.mp4").string()}));
    EXPECT_EQ(make_thumbnail(root_, 1, "voice.mp4"), std::nullopt);
    EXPECT_TRUE(names_in(thumbs_dir(root_)).empty());
}

// The corpus' videos, each with the size of its thumbnail, or none for a
// file that holds no picture to show.
struct CorpusVideo {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique in the list.
    const char* name;
    const char* rel;  // below the corpus' video folder
    // Empty means that make_thumbnail must return nothing and leave the thumbs folder empty.
    std::optional<ImageSize> size;
};

// GoogleTest finds this through the argument's namespace and prints the path in its messages;
// without it the parameter would appear as raw bytes.
void PrintTo(const CorpusVideo& c, std::ostream* os) {
    *os << c.rel;
}

class CorpusVideoThumbnail : public testing::TestWithParam<CorpusVideo> {};

TEST_P(CorpusVideoThumbnail, IsAFrameOfTheVideoOrNothing) {
    if (!find_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed: case skipped";
    const CorpusVideo& c = GetParam();
    const fs::path video = test::corpus_root() / "video" / c.rel;
    MIRELDA_SKIP_WITHOUT_CORPUS(video);
    const fs::path root = fresh_dir("library");
    fs::create_directories(thumbs_dir(root));
    // The folders of the corpus are dropped: "derived/uuid540_vp9.webm" is copied to the top of
    // the library as "uuid540_vp9.webm". Working on a copy keeps the corpus out of the library
    // under test.
    const std::string name = fs::path(c.rel).filename().string();
    fs::copy_file(video, root / name);

    const std::optional<fs::path> thumb = make_thumbnail(root, 4, name);
    if (c.size) {
        ASSERT_EQ(thumb, thumb_path(root, 4));
        EXPECT_EQ(size_of(*thumb), *c.size);
        EXPECT_EQ(names_in(thumbs_dir(root)), (std::vector<std::string>{"4.jpg"}));
    } else {
        EXPECT_EQ(thumb, std::nullopt);
        EXPECT_TRUE(names_in(thumbs_dir(root)).empty());
    }
}

// Expected sizes follow the 400 pixel cap and the even height: 640 × 480 gives 400 × 300, and 1280
// × 720 gives 225, rounded to 226. Widths below 400, such as 176 or 8, stay as they are. The
// function at the end takes the test names from the name field.
INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusVideoThumbnail,
    testing::Values(CorpusVideo{"canon_avi", "Canon_MVI_4823.AVI", ImageSize{400, 300}},  // 640 × 480 MJPEG
                    CorpusVideo{"camera_mp4", "Issue_515.mp4", ImageSize{400, 226}},      // 1280 × 720
                    // 0.45 s of AVCHD with one key frame, before 0.3 s: the seek finds no frame.
                    CorpusVideo{"sony_mts", "Sony_ILCE-7M3.mts", ImageSize{400, 226}},
                    CorpusVideo{"vp9_webm", "derived/uuid540_vp9.webm", ImageSize{400, 226}},
                    CorpusVideo{"phone_mkv_0_17_s", "derived/with-gps_remux.mkv", ImageSize{400, 226}},
                    CorpusVideo{"iphone_mov_turned", "iPhone6_with-gps.mov", ImageSize{320, 568}},
                    CorpusVideo{"webm_8_pixels_one_frame", "minimal/webm.webm", ImageSize{8, 8}},
                    CorpusVideo{"mp4_1080p", "pymediainfo_sample.mp4", ImageSize{400, 226}},
                    CorpusVideo{"phone_3gp", "sample.3gp", ImageSize{176, 144}},
                    CorpusVideo{"ipod_m4v", "sample_iPod.m4v", ImageSize{320, 240}},
                    CorpusVideo{"mpeg4_part2_mp4", "sample_mpeg4.mp4", ImageSize{190, 240}},
                    CorpusVideo{"mp4_540p", "uuid540.mp4", ImageSize{400, 226}},
                    CorpusVideo{"phone_mp4_0_17_s", "with-gps.mp4", ImageSize{400, 226}},
                    CorpusVideo{"quicktime_mov", "xmp480qt.mov", ImageSize{400, 226}},
                    // A picture track whose one frame holds no data.
                    CorpusVideo{"avi_empty_frame", "minimal/AudioVideoInterleave.avi", std::nullopt},
                    CorpusVideo{"mp4_without_tracks", "minimal/Mpeg4.mp4", std::nullopt},
                    CorpusVideo{"mp4_sound_only", "minimal/mp4-with-audio.mp4", std::nullopt},
                    CorpusVideo{"mkv_header_only", "sample.mkv", std::nullopt},
                    CorpusVideo{"mp4_two_sound_tracks", "vbr_zero_dates.mp4", std::nullopt}),
    [](const testing::TestParamInfo<CorpusVideo>& info) { return std::string(info.param.name); });

// A name that ffmpeg would take for an option, or for another protocol, is
// read as the file it is.
TEST_F(VideoThumbnails, NamesThatLookLikeOptionsOrProtocols) {
    REQUIRE_FFMPEG();
    // "-y" is an ffmpeg option and "concat:" one of its protocols. The videos are made through
    // longer paths that start with the library folder, so the names cause no trouble at this
    // stage.
    for (const char* name : {"-clip.mp4", "concat:a.mp4", "-y.mp4"}) {
        ASSERT_TRUE(make_video(root_ / "À trier" / name, 160, 120)) << name;
    }
    EXPECT_EQ(make_thumbnail(root_, 1, "À trier/-clip.mp4"), thumb_path(root_, 1));

    // Relative paths come out of the path exactly as they are spelt.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. It moves here so that the bare names below
    // reach ffmpeg_video_thumbnail without any folder in front of them.
    fs::current_path(root_ / "À trier");
    std::vector<std::optional<fs::path>> made;
    std::int64_t id = 2;
    for (const char* name : {"-y.mp4", "concat:a.mp4"}) {
        // Results are only collected here and compared after the working folder is restored, so a
        // failed expectation cannot leave later tests in the wrong place.
        made.push_back(ffmpeg_video_thumbnail(find_ffmpeg(), name, thumb_path(root_, id++), 30s));
    }
    fs::current_path(before);
    EXPECT_EQ(made, (std::vector<std::optional<fs::path>>{thumb_path(root_, 2), thumb_path(root_, 3)}));
    for (std::int64_t i = 1; i <= 3; ++i)
        EXPECT_EQ(size_of(thumb_path(root_, i)), (ImageSize{160, 120})) << i;
    // The source is only ever read.
    EXPECT_GT(fs::file_size(root_ / "À trier" / "-y.mp4"), 1000u);
}

TEST_F(VideoThumbnails, WithoutFfmpegThereIsNoThumbnailAndNothingLeft) {
    write_file(root_ / "clip.mp4", "a video");
    const fs::path thumb = thumb_path(root_, 7);
    // Plants an intermediate file from an earlier run: the clean-up has to happen even when there
    // is no program to start.
    write_file(video_frame_path(thumb), "a frame left by a crash");
    EXPECT_EQ(ffmpeg_video_thumbnail(std::nullopt, root_ / "clip.mp4", thumb, 30s), std::nullopt);
    EXPECT_TRUE(names_in(thumbs_dir(root_)).empty());
}

// The steps after ffmpeg, through stand-ins that end each way ffmpeg can.
TEST_F(VideoThumbnails, WhatFfmpegLeavesBecomesTheThumbnailOrIsRemoved) {
    const fs::path frame_jpeg = tools_ / "frame.jpg";
    ASSERT_TRUE(write_jpeg(test::quadrants(64, 36), frame_jpeg, 80));  // what the stand-in writes
    // The body copies a ready JPEG to the output path, which lets the test compare the thumbnail
    // with a known file byte for byte.
    const std::string copy = fmt::format("cat '{}' > \"$out\"\n", frame_jpeg.string());
    struct Case {
        const char* name;
        std::string body;
        std::chrono::milliseconds limit;
        bool made;
    };
    // A frame counts only after a normal exit with status 0 and with a file that is not empty. The
    // last script notes its process id and then uses exec, so sleep takes over that same process
    // and the id belongs to what the time limit must end.
    const std::vector<Case> cases = {
        {"writes a frame", copy + "exit 0\n", 30s, true},
        {"fails after writing", copy + "exit 1\n", 30s, false},
        {"succeeds without writing", "exit 0\n", 30s, false},
        {"writes an empty file", ": > \"$out\"\nexit 0\n", 30s, false},
        {"is killed by a signal", copy + "kill -KILL $$\n", 30s, false},
        {"hangs after part of a frame", "printf 'part' > \"$out\"\necho $$ > \"$0.pid\"\nexec sleep 30\n",
         300ms, false},
    };
    std::int64_t id = 1;
    write_file(root_ / "clip.mp4", "a video");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path thumb = thumb_path(root_, id++);
        // The id has already been raised, so thumbnail 1.jpg goes with program ffmpeg-2. What
        // matters is that each case gets its own script name, and with it its own ".pid" file.
        const fs::path program = stand_in(tools_, fmt::format("ffmpeg-{}", id), c.body);
        const auto start = std::chrono::steady_clock::now();
        const std::optional<fs::path> made =
            ffmpeg_video_thumbnail(program, root_ / "clip.mp4", thumb, c.limit);
        // The bound lies between the 300 ms limit and the 30 s sleep, so a limit that did not work
        // would fail here, with ample room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        if (c.made) {
            EXPECT_EQ(made, thumb);
            // Equal bytes show that the frame is taken over as it was written, without another
            // round of JPEG encoding.
            EXPECT_EQ(read_file(thumb), read_file(frame_jpeg));
            EXPECT_EQ(names_in(thumbs_dir(root_)), (std::vector<std::string>{thumb.filename().string()}));
            // Cleared so that the next case starts from an empty thumbs folder, which its listing
            // relies on.
            fs::remove(thumb);
        } else {
            EXPECT_EQ(made, std::nullopt);
            EXPECT_TRUE(names_in(thumbs_dir(root_)).empty());
        }
        if (fs::exists(program.string() + ".pid")) {
            const pid_t pid = std::stoi(read_file(program.string() + ".pid"));
            // Signal 0 delivers nothing and only asks whether the process exists. One that has
            // ended but has not been waited for still exists, so this failure also proves the
            // wait.
            EXPECT_EQ(kill(pid, 0), -1);  // ended and reaped
            EXPECT_EQ(errno, ESRCH);
        }
    }
}

// The first frame is cut only after a cut at 0.3 s that ffmpeg ended by
// itself without a frame; a run that had to be killed is not repeated.
TEST_F(VideoThumbnails, TheFirstFrameWhenThereIsNoneAtTheSeek) {
    const fs::path frame_jpeg = tools_ / "frame.jpg";
    ASSERT_TRUE(write_jpeg(test::quadrants(64, 36), frame_jpeg, 80));  // what the stand-in writes
    const std::string copy = fmt::format("cat '{}' > \"$out\"\n", frame_jpeg.string());
    // Each run notes "seek" or "first" in "$0.runs", then runs the body.
    const std::string note =
        "case \" $* \" in *' -ss '*) cut=seek;; *) cut=first;; esac\necho $cut >> \"$0.runs\"\n";
    struct Case {
        const char* name;
        std::string body;
        // The expected log, one line for each run in order, which shows whether the second cut
        // took place.
        const char* runs;
        bool made;
        std::chrono::milliseconds limit = 30s;
    };
    // The scripts that fail at the seek would write a good frame on a second run. In the killed
    // and hanging cases a wrong repeat would therefore show twice, as "first" in the log and as a
    // thumbnail.
    const std::vector<Case> cases = {
        {"a frame at the seek", copy, "seek\n", true},
        {"nothing at the seek", "[ $cut = seek ] && exit 0\n" + copy, "seek\nfirst\n", true},
        {"an error at the seek", "[ $cut = seek ] && exit 1\n" + copy, "seek\nfirst\n", true},
        {"an empty file at the seek", "[ $cut = seek ] && { : > \"$out\"; exit 0; }\n" + copy,
         "seek\nfirst\n", true},
        {"no frame at all", "exit 0\n", "seek\nfirst\n", false},
        {"killed by a signal at the seek", "[ $cut = seek ] && kill -KILL $$\n" + copy, "seek\n", false},
        {"hangs at the seek", "[ $cut = seek ] && exec sleep 30\n" + copy, "seek\n", false, 300ms},
    };
    write_file(root_ / "clip.mp4", "a video");
    std::int64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path thumb = thumb_path(root_, id++);
        const fs::path program = stand_in(tools_, fmt::format("ffmpeg-{}", id), note + c.body);
        const std::optional<fs::path> made =
            ffmpeg_video_thumbnail(program, root_ / "clip.mp4", thumb, c.limit);
        // Scripts have distinct names, so each log holds the runs of its own case alone.
        EXPECT_EQ(read_file(program.string() + ".runs"), c.runs);
        if (c.made) {
            EXPECT_EQ(made, thumb);
            EXPECT_EQ(read_file(thumb), read_file(frame_jpeg));
            EXPECT_EQ(names_in(thumbs_dir(root_)), (std::vector<std::string>{thumb.filename().string()}));
            fs::remove(thumb);
        } else {
            EXPECT_EQ(made, std::nullopt);
            EXPECT_TRUE(names_in(thumbs_dir(root_)).empty());
        }
    }
}

// No shell between us and ffmpeg: each argument arrives whole.
TEST_F(VideoThumbnails, FfmpegReceivesEachArgumentWhole) {
    // In a shell, this folder name would run "touch hit", split at the spaces and the semicolon
    // and expand the star.
    const fs::path root = fresh_dir("odd") / "Mes photos $(touch hit) 'a' \"b\" ; *";
    fs::create_directories(thumbs_dir(root));
    write_file(root / "À trier" / "-a b.mp4", "a video");
    // Writes every argument on a line of its own, so one that was split or joined would change the
    // log.
    const fs::path program =
        stand_in(tools_, "ffmpeg", "for a; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\n");
    const fs::path thumb = thumb_path(root, 5);
    EXPECT_EQ(ffmpeg_video_thumbnail(program, root / "À trier" / "-a b.mp4", thumb, 30s), std::nullopt);
    // Both cuts ran, as the stand-in wrote no frame.
    const fs::path source = root / "À trier" / "-a b.mp4";
    // Built with the same two naming steps as the code under test, since the output path is the
    // last argument of both cuts.
    const fs::path out = ffmpeg_output_path(video_frame_path(thumb));
    std::string expected;
    // The log must hold the seek's list followed by the first frame's list, in the order in which
    // the cuts run.
    for (const auto& args : {ffmpeg_frame_arguments(source, out), ffmpeg_first_frame_arguments(source, out)})
        for (const std::string& a : args) expected += a + "\n";
    EXPECT_EQ(read_file(tools_ / "ffmpeg.args"), expected);
    // The child inherits the working folder, so a shell that ran the embedded command would have
    // left "hit" here.
    EXPECT_FALSE(fs::exists(fs::current_path() / "hit"));
}

// Two callers for one video share the intermediate names: the second waits
// and finds the first one's thumbnail instead of running ffmpeg again.
TEST_F(VideoThumbnails, TwoCallersForOneVideoRunFfmpegOnce) {
    const fs::path frame_jpeg = tools_ / "frame.jpg";
    ASSERT_TRUE(write_jpeg(test::quadrants(64, 36), frame_jpeg, 80));  // what the stand-in writes
    // Leaves a partial file for 0.3 s before the real frame, which gives the second caller time to
    // arrive while the output is incomplete.
    const fs::path program = stand_in(
        tools_, "ffmpeg",
        fmt::format("echo run >> \"$0.runs\"\nprintf 'part' > \"$out\"\nsleep 0.3\ncat '{}' > \"$out\"\n",
                    frame_jpeg.string()));
    write_file(root_ / "clip.mp4", "a video");
    const fs::path thumb = thumb_path(root_, 9);
    // Each thread writes only its own variable, and both are read after the joins, so they need no
    // lock.
    std::optional<fs::path> first, second;
    std::thread a([&] { first = ffmpeg_video_thumbnail(program, root_ / "clip.mp4", thumb, 30s); });
    std::thread b([&] { second = ffmpeg_video_thumbnail(program, root_ / "clip.mp4", thumb, 30s); });
    a.join();
    b.join();
    EXPECT_EQ(first, thumb);
    EXPECT_EQ(second, thumb);
    // One line in the log means one run, although both callers got the path.
    EXPECT_EQ(read_file(tools_ / "ffmpeg.runs"), "run\n");
    EXPECT_EQ(read_file(thumb), read_file(frame_jpeg));
    EXPECT_EQ(names_in(thumbs_dir(root_)), (std::vector<std::string>{"9.jpg"}));
}

// The first search is kept for the life of the process.
TEST(FindFfmpeg, SearchedOncePerProcess) {
    // Copied before PATH changes, both to repeat the search with the same input and to put the
    // value back.
    const std::optional<std::string> path = platform::env_var("PATH");
    const std::optional<fs::path> first = find_ffmpeg();
    EXPECT_EQ(first, platform::search_program("ffmpeg", path, platform::kFfmpegFixedPaths));

    const fs::path dir = fresh_dir("later");
    stand_in(dir, "ffmpeg", "exit 0\n");
    const std::string later = dir.string() + ":" + path.value_or("");
    // Makes sure a new search would give another answer; otherwise the last expectation would hold
    // even without a kept result.
    ASSERT_NE(platform::search_program("ffmpeg", later, platform::kFfmpegFixedPaths), first);
    setenv("PATH", later.c_str(), 1);
    const std::optional<fs::path> again = find_ffmpeg();
    if (path) setenv("PATH", path->c_str(), 1);
    EXPECT_EQ(again, first);
}

}  // namespace
}  // namespace mirelda
