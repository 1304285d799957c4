/*
 * Checks import_files, which lets worker threads copy and decode ahead while files are still
 * decided in list order through an ImportTally. One test runs the same list through the pipeline
 * and through a plain loop of import_one_file and expects equal results; the others bound the
 * decodes in flight and the temporary copies made ahead. Where decoding matters, a StubDecoder
 * takes its place and counts calls from the workers, so its counters are shared between threads.
 * Temporary copies are observed by listing the library's import folder.
 */
#include "catalog/import_lookahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "catalog/import.h"
#include "catalog/import_fixtures.h"
#include "support/sql_rows.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// A visual hash that decodes nothing: the file's content names its hash and
// pixel count; every call is counted, with how many ran at once.
class StubDecoder {
  public:
    // What a decode reports for a given file content; tests choose hash and pixel count to force
    // or avoid a visual match.
    struct Picture {
        std::uint64_t hash = 0;
        std::uint64_t pixels = 0;
    };
    explicit StubDecoder(std::map<std::string, Picture> pictures, std::chrono::milliseconds delay = {})
        : pictures_(std::move(pictures)), delay_(delay) {}

    // The returned function holds a pointer to this object, so the decoder must outlive the import
    // that uses it.
    VisualHashOf function() {
        return [this](const fs::path& file) { return decode(file); };
    }

    // Sorted because the order of the calls depends on thread timing. A file decoded twice would
    // appear twice, so comparing the list also catches repeated work.
    std::vector<std::string> decoded() {
        std::lock_guard lock(m_);
        std::vector<std::string> names = names_;
        std::sort(names.begin(), names.end());
        return names;
    }
    // The highest number of decodes seen running together; tests read it once the import has
    // returned.
    int most_at_once() const { return most_; }
    // Decodes that started while another was running.
    int overlapped() const { return overlapped_; }

  private:
    // May run on several threads at once: the counters are atomic, names_ is guarded by m_, and
    // pictures_ is only read.
    std::optional<VisualHash> decode(const fs::path& file) {
        const int now = ++running_;
        int seen = most_.load();
        // Raises most_ to now unless another thread has stored as much. With now 3 and seen 2, a
        // thread that stores 4 first makes the exchange fail and reload seen as 4, which ends the
        // loop with 4 kept.
        while (now > seen && !most_.compare_exchange_weak(seen, now)) {
        }
        // The first of a group starts alone and is not counted: three decodes side by side add
        // two.
        if (now > 1) ++overlapped_;
        {
            std::lock_guard lock(m_);
            names_.push_back(file.filename().string());
        }
        // Stretches the decode so that overlaps become visible. It is outside the lock, or the
        // waiting decodes would hold each other up while recording their names.
        std::this_thread::sleep_for(delay_);
        // Stays empty for content that has no picture, the answer for a file that cannot be
        // decoded.
        std::optional<VisualHash> result;
        auto it = pictures_.find(test::read_file(file));
        if (it != pictures_.end()) result = VisualHash{it->second.hash, it->second.pixels};
        --running_;
        return result;
    }

    std::map<std::string, Picture> pictures_;
    std::chrono::milliseconds delay_;
    std::mutex m_;
    std::vector<std::string> names_;
    std::atomic<int> running_{0};
    std::atomic<int> most_{0};
    std::atomic<int> overlapped_{0};
};

// Sets the thread count and leaves the other limits at their defaults.
LookaheadLimits limits_with(unsigned threads) {
    LookaheadLimits limits;
    limits.threads = threads;
    return limits;
}

// Each file's outcome and row as the import made them, to compare two runs.
std::vector<std::string> rows_of(test::TestLibrary& lib) {
    // Ordered by name and without the id, so two runs compare by what was stored. NULL columns,
    // such as the visual hash of a video, become '-'.
    return test::sql_rows(lib.db,
                          "SELECT name, rel_path, kind, content_hash, bytes, coalesce(phash, '-'), "
                          "coalesce(pixels, '-') FROM media ORDER BY name");
}

TEST(ImportFiles, DecodesOnlyThePhotosThatReachTheVisualTestAndDecidesAsOneFileAfterTheOther) {
    // A and B differ from each other in all 64 bits and from h in 32, so they match nothing. "C
    // large" differs from "C small" in two bits and has 400 pixels against 100, so it is the
    // better version of the same picture.
    const std::uint64_t h = 0x0F0F0F0F0F0F0F0Fu;
    const std::map<std::string, StubDecoder::Picture> pictures = {
        {"A", {0x00000000FFFFFFFFu, 1000}},
        {"B", {0xFFFFFFFF00000000u, 1000}},
        {"C small", {h, 100}},
        {"C large", {h ^ 0b11, 400}},
    };
    const fs::path src = test::fresh_dir("sources");
    // The order matters: several entries get their outcome from a file listed before them, such as
    // copy-of-a.jpg from new-a.jpg.
    const std::pair<const char*, std::optional<std::string>> sources[] = {
        {"known.jpg", "in the library"},  // exact duplicate of a row
        {"new-a.jpg", "A"},
        {"copy-of-a.jpg", "A"},  // exact duplicate of a file decided before it
        {"empty.jpg", ""},       // fails before the copy
        {"missing.jpg", std::nullopt},
        {"notes.txt", "not media"},
        {"clip.mp4", "a video"},  // never takes the visual test
        {"new-b.jpg", "B"},
        {"small-c.jpg", "C small"},
        {"large-c.jpg", "C large"},        // replaces small-c.jpg
        {"small-c-again.jpg", "C small"},  // its content is free again: decoded at its turn
    };
    std::vector<fs::path> files;
    for (const auto& [name, content] : sources) {
        // A source without content is not written, yet its path still goes on the list.
        if (content) test::write_file(src / name, *content);
        files.push_back(src / name);
    }
    test::write_file(src / "first" / "known.jpg", "in the library");

    // The same files through the pipeline, and one file after the other.
    struct Run {
        test::TestLibrary lib;
        StubDecoder decoder;
        ImportResult result;
    };
    auto prepare = [&](Run& run) {
        run.lib = test::fresh_library("lookahead");
        // Puts the content of known.jpg into the library from another path. It uses a hash
        // function of its own, so this import does not show up in the run's decoder.
        auto known = import_one_file(run.lib.root, run.lib.db, src / "first" / "known.jpg", "known.jpg",
                                     false, {}, [](const fs::path&) { return std::optional<VisualHash>(); });
        ASSERT_TRUE(known.ok());
    };
    // The decoder is built in place inside Run: its mutex and atomics make it neither copyable nor
    // movable, so a Run is passed by reference.
    Run piped{{}, StubDecoder(pictures), {}};
    Run serial{{}, StubDecoder(pictures), {}};
    prepare(piped);
    prepare(serial);
    {
        ImportTally tally(piped.lib.root, piped.lib.db, false, load_visual_index(piped.lib.db).value());
        std::vector<std::size_t> asked;
        const std::uint32_t examined = import_files(
            tally, files,
            [&](std::size_t i, const std::string&) {
                // Appended without a lock, which relies on the callback never running on two
                // threads at once.
                asked.push_back(i);
                return true;
            },
            piped.decoder.function(), limits_with(4));
        EXPECT_EQ(examined, files.size());
        EXPECT_EQ(asked.size(), files.size());
        // Files are asked about in list order, whichever worker finishes its copy first.
        EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
        piped.result = tally.take_result(examined, 0);
    }
    {
        ImportTally tally(serial.lib.root, serial.lib.db, false, load_visual_index(serial.lib.db).value());
        // The reference run. Each add() updates the tally before the next file is examined, so
        // tally.index() already reflects the earlier decisions.
        for (const auto& file : files) {
            const std::string name = import_file_name(file);
            tally.add(file, import_one_file(serial.lib.root, serial.lib.db, file, name, false, tally.index(),
                                            serial.decoder.function()));
        }
        serial.result = tally.take_result(static_cast<std::uint32_t>(files.size()), 0);
    }

    // Exact duplicates, failures and the video are absent. small-c-again.jpg is present because
    // replacing small-c.jpg took away the row that would have made it an exact duplicate.
    EXPECT_EQ(piped.decoder.decoded(), (std::vector<std::string>{"large-c.jpg", "new-a.jpg", "new-b.jpg",
                                                                 "small-c-again.jpg", "small-c.jpg"}));
    EXPECT_EQ(piped.decoder.decoded(), serial.decoder.decoded());
    EXPECT_EQ(piped.result.summary, serial.result.summary);
    // The eleven files split into 4 imported, 4 duplicates and 3 failures. Two duplicates are
    // exact (known, copy-of-a) and two visual: small-c.jpg, replaced by the larger one, and
    // small-c-again.jpg. The text kept is that of the first failure in the list.
    EXPECT_EQ(piped.result.summary,
              (ImportSummary{4, 4, 3, 11, std::string("empty.jpg est vide."), 0, false, std::nullopt, 2, 0}));
    EXPECT_EQ(rows_of(piped.lib), rows_of(serial.lib));
    // known.jpg comes from prepare(), and small-c.jpg left when large-c.jpg replaced it.
    EXPECT_EQ(test::names_in(inbox_dir(piped.lib.root)),
              (std::vector<std::string>{"clip.mp4", "known.jpg", "large-c.jpg", "new-a.jpg", "new-b.jpg"}));
    EXPECT_EQ(test::names_in(import_tmp_dir(piped.lib.root)), std::vector<std::string>{});
}

TEST(ImportFiles, FramesInFlightStayWithinTheirMemory) {
    constexpr std::uint64_t kPixels = 1'000'000;
    const fs::path src = test::fresh_dir("frames");
    std::map<std::string, StubDecoder::Picture> small, large;
    std::vector<fs::path> files;
    for (int i = 0; i < 24; ++i) {
        const std::string content = fmt::format("photo {}", i);
        // Hashes far apart: no photo is a visual duplicate of another.
        const std::uint64_t hash = (std::uint64_t{0x9E3779B97F4A7C15u} * static_cast<std::uint64_t>(i + 1)) ^
                                   (std::uint64_t{0xBF58476D1CE4E5B9u} >> (i % 7));
        // Both sets share their hashes and differ only in size, so frame size is the one thing
        // that varies between the cases.
        small[content] = {hash, kPixels};
        large[content] = {hash, 3 * kPixels};
        test::write_file(src / fmt::format("p{:02}.jpg", i), content);
        files.push_back(src / fmt::format("p{:02}.jpg", i));
    }
    // More threads than the budget has room for, so memory and not the thread count sets the
    // limit.
    LookaheadLimits limits = limits_with(8);
    limits.assumed_pixels = kPixels;
    // Comes to 12,000,000 bytes at four per pixel: three frames of one million pixels, or a single
    // frame of three million.
    limits.frame_bytes = 3 * 4 * kPixels;  // three frames of the assumed size

    struct Case {
        const char* what;
        const std::map<std::string, StubDecoder::Picture>& pictures;
        int most;
    };
    for (const Case& c :
         {Case{"frames of the assumed size", small, 3}, Case{"frames three times larger", large, 3}}) {
        SCOPED_TRACE(c.what);
        test::TestLibrary lib = test::fresh_library("frames");
        StubDecoder decoder(c.pictures, std::chrono::milliseconds(40));
        ImportTally tally(lib.root, lib.db, false, {});
        // With an empty callback nothing can stop the run, so the whole list is examined.
        EXPECT_EQ(import_files(tally, files, {}, decoder.function(), limits), files.size());
        EXPECT_EQ(decoder.decoded().size(), files.size());
        // Three also holds for the large frames: until a real size is known they are admitted at
        // the assumed one.
        EXPECT_LE(decoder.most_at_once(), c.most);
        if (&c.pictures == &small) {
            EXPECT_GE(decoder.most_at_once(), 2);  // the budget is used, not one thread alone
        } else {
            // Once a photo has shown its size, one such frame fills the
            // budget: at most the first ones, admitted at the assumed size,
            // ran side by side.
            EXPECT_LE(decoder.overlapped(), 2);
        }
        // Had two photos been taken for duplicates, fewer than 24 would count as imported.
        EXPECT_EQ(tally.summary(0, 0).imported, files.size());
    }
}

TEST(ImportFiles, CopiesAheadStayWithinTheirLimitAndGoWhenTheRunStops) {
    const fs::path src = test::fresh_dir("ahead");
    std::vector<fs::path> files;
    for (int i = 0; i < 16; ++i) {
        files.push_back(src / fmt::format("v{:02}.mp4", i));
        // Videos skip the visual test, so only copying is measured. Each file has 1000 bytes, and
        // the second argument varies so that no file repeats another.
        test::write_file(files.back(), test::pattern_bytes(1000, static_cast<unsigned>(i)));
    }
    struct Case {
        const char* what;
        std::size_t files_ahead;
        std::uint64_t bytes_ahead;
        std::size_t most;
    };
    // Three is the file whose turn it is plus two ahead. In the second case 2000 bytes hold two
    // files of 1000. The other limit is set too high to matter in either case.
    const Case cases[] = {
        {"two files ahead", 2, 1u << 30, 3},
        {"the bytes of two files", 100, 2000, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestLibrary lib = test::fresh_library("ahead");
        LookaheadLimits limits = limits_with(6);
        limits.files_ahead = c.files_ahead;
        limits.bytes_ahead = c.bytes_ahead;
        ImportTally tally(lib.root, lib.db, false, {});
        std::size_t most = 0;
        const std::uint32_t examined = import_files(
            tally, files,
            [&](std::size_t i, const std::string&) {
                // Give the workers time to run as far ahead as they may.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Sampled before each decision, when the copies made so far still lie in the
                // import folder.
                most = std::max(most, test::names_in(import_tmp_dir(lib.root)).size());
                // Indexes 0 to 9 are accepted and 10 is refused, which makes ten files examined.
                return i < 10;  // a cancel before the eleventh file
            },
            {}, limits);
        EXPECT_EQ(examined, 10u);
        EXPECT_LE(most, c.most);
        // Shows that copies really are made ahead; without it, a run with no lookahead would pass
        // the upper bound.
        EXPECT_GE(most, 2u);
        // Copies already made for files beyond the stop are removed and do not reach the inbox.
        EXPECT_EQ(test::names_in(import_tmp_dir(lib.root)), std::vector<std::string>{});
        EXPECT_EQ(test::names_in(inbox_dir(lib.root)).size(), 10u);
    }
}

}  // namespace
}  // namespace mirelda
