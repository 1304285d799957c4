/*
 * Checks how the capture date of MP4, M4V and MOV files is found, by building tiny files byte by
 * byte and comparing the resulting date text. The string builders nest into one another, from
 * big-endian integers through boxes to whole movies, and the fixture writes the bytes to disk with
 * a fixed modification time. Tests then call the text parser, the box header reader, `video_date`
 * for the date held in the file, or `capture_date`, which falls back to the modification time.
 * Expected texts outside a `ZoneGuard` hold for a local zone of UTC. The last test repeats the
 * main choices on files written by ffmpeg.
 */
#include "catalog/video.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "catalog/dates.h"
#include "core/time_text.h"
#include "date_fixtures.h"
#include "image_fixtures.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::fresh_dir;
using test::put32;
using test::write_file;

// 2019-07-04T00:00:00 UTC in seconds since 1904.
constexpr std::uint64_t kJuly2019 = 3'645'043'200;
// Seconds from 1904 to 1970: 66 years with 17 leap days are 24,107 days, times 86,400. Adding it
// to a Unix time gives the value a movie header stores.
constexpr std::uint64_t kMacToUnix = 2'082'844'800;
constexpr std::int64_t kMtime = 1430896089;  // 2015-05-06T07:08:09 UTC
// `kMtime` as text in UTC. Its year differs from the dates put into the files, so a result equal
// to it shows that the file time was used.
const std::string kMtimeText = "2015-05-06T07:08:09";
const std::string kCreationKey = "com.apple.quicktime.creationdate";

// ---------------------------------------------------------------- box builders

std::string be32(std::uint32_t v) {
    // Box fields are stored with the most significant byte first, which the last argument asks
    // for.
    std::string s;
    put32(s, v, true);
    return s;
}
std::string be64(std::uint64_t v) {
    // High word first; the second cast drops the upper 32 bits. For 2^32 this gives the words 1
    // and 0.
    return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}

// The size field counts its own 4 bytes and the 4 of the type, so "abcd" in a `free` box gives 12.
// `type` must be exactly 4 bytes long: nothing checks it, and another length would make the size
// wrong.
std::string box(const std::string& type, const std::string& payload) {
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}
// A size field of 1 says that the real size follows the type as 64 bits. The header is then 16
// bytes, so a payload of 4 gives a size of 20.
std::string box64(const std::string& type, const std::string& payload) {
    return be32(1) + type + be64(16 + payload.size()) + payload;
}
// A size field of 0 means that the box runs to the end of whatever encloses it, so it has to be
// the last one written there.
std::string box0(const std::string& type, const std::string& payload) {
    return be32(0) + type + payload;
}

// The payload is the major brand, a minor version and the list of compatible brands, here two of 4
// bytes each.
const std::string kFtypMp4 = box("ftyp", "isom"s + be32(512) + "isommp41");
const std::string kFtypMov = box("ftyp", "qt  "s + be32(0) + "qt  ");

// A movie header of version 0 (32-bit times) or 1 (64-bit times).
std::string mvhd(std::uint64_t created, unsigned version = 0) {
    // One version byte and three bytes of flags come first; the version sets the width of the
    // times that follow.
    std::string p(1, static_cast<char>(version));
    p += std::string(3, '\0');
    // Creation time, modification time, time scale and duration. Version 1 widens both times and
    // the duration to 64 bits, but the time scale stays at 32.
    if (version == 1) {
        p += be64(created) + be64(created) + be32(1000) + be64(0);
    } else {
        // The casts keep the low 32 bits, so a time of 2^32 or more must be written with version 1
        // to survive.
        p += be32(static_cast<std::uint32_t>(created)) + be32(static_cast<std::uint32_t>(created)) +
             be32(1000) + be32(0);
    }
    // Zeros fill the remaining fixed fields, which brings the payload to its full 100 bytes for
    // version 0 and 112 for version 1.
    p += std::string(80, '\0');
    return box("mvhd", p);
}

// Version, flags and a reserved word, then the handler type, 12 reserved bytes and an empty name
// that is just its terminating zero: 25 bytes of payload.
std::string hdlr_mdta() {
    return box("hdlr", std::string(8, '\0') + "mdta" + std::string(12, '\0') + '\0');
}

// Each entry carries its own size, which includes the 8 bytes of size and namespace. `count`
// overrides the stored number of entries without changing the entries themselves, so a test can
// make the two disagree.
std::string keys_box(const std::vector<std::string>& keys, const std::string& ns = "mdta",
                     std::optional<std::uint32_t> count = std::nullopt) {
    std::string p = std::string(4, '\0') + be32(count.value_or(static_cast<std::uint32_t>(keys.size())));
    for (const std::string& k : keys) p += be32(static_cast<std::uint32_t>(8 + k.size())) + ns + k;
    return box("keys", p);
}

// The value follows 4 bytes of type, where 1 marks UTF-8 text, and 4 bytes of locale. It has no
// length of its own and ends with the box.
std::string data_box(const std::string& value) {
    return box("data", be32(1) + be32(0) + value);
}

// In an `ilst` the type field of an item holds a number instead of letters: the position of its
// key in the `keys` box, counted from 1.
std::string item(std::uint32_t index, const std::string& children) {
    return box(be32(index), children);
}

// QuickTime metadata: `meta` holding hdlr, keys and ilst; `full` adds the
// 4 bytes of version and flags that MP4 writers put first.
std::string quicktime_meta(const std::string& value, bool full = false) {
    // The creation key is deliberately second, so a reader that takes the first item without
    // matching its index gets "Apple" and no date.
    const std::string keys = keys_box({"com.apple.quicktime.make", kCreationKey});
    const std::string ilst = box("ilst", item(1, data_box("Apple")) + item(2, data_box(value)));
    return box("meta", (full ? std::string(4, '\0') : "") + hdlr_mdta() + keys + ilst);
}

std::string moov(const std::string& children) {
    return box("moov", children);
}

// Gives the tests a directory of their own and files with a known modification time, so that a
// fallback to the file time has a predictable result.
class VideoFiles : public testing::Test {
  protected:
    void SetUp() override { dir_ = fresh_dir("video"); }

    // The time is set after writing because writing the file would change it again.
    fs::path put(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        write_file(p, bytes);
        test::set_mtime_unix(p, kMtime);
        return p;
    }
    // The file stays in `dir_` afterwards, so a test can pass the same path to `capture_date` and
    // compare the two answers.
    std::optional<std::string> date_of(const std::string& name, const std::string& bytes) {
        return video_date(put(name, bytes));
    }

    fs::path dir_;
};

// ---------------------------------------------------------------- date values

TEST(ParseVideoDateText, FormsInTheirOrder) {
    struct Case {
        std::string value;
        std::optional<std::string> want;
    };
    // A text with an offset is tried first and moved to local time: 18:03:22 at -05:30 becomes
    // 23:33:22. Failing that, the first 19 bytes are read as local time, with years before 1990
    // refused. This is why 1985 passes with a Z but not without one, and why an offset with 60
    // minutes still yields the unshifted time. The 80-byte limit applies before blanks are
    // trimmed: 20 bytes of date and 61 spaces are refused.
    const std::vector<Case> cases = {
        {"2019-07-14T18:03:22Z", "2019-07-14T18:03:22"},
        {"2019-07-14t18:03:22z", "2019-07-14T18:03:22"},
        {"2019-07-14T18:03:22.123456+02:00", "2019-07-14T16:03:22"},
        {"2019-07-14 18:03:22-05:30", "2019-07-14T23:33:22"},
        {"2019-07-14T18:03:22+0200", "2019-07-14T16:03:22"},
        {"2019-07-14T23:30:00-0100", "2019-07-15T00:30:00"},
        // Offsets carry no year window here (the caller's check applies).
        {"1985-07-14T18:03:22Z", "1985-07-14T18:03:22"},
        {"2019-07-14 18:03:22", "2019-07-14T18:03:22"},
        {"1985-07-14 18:03:22", std::nullopt},
        {"2019-07-14T18:03:22", "2019-07-14T18:03:22"},
        {"2019-07-14T18:03:22 and more", "2019-07-14T18:03:22"},
        {"1989-12-31T23:59:59", std::nullopt},
        {"1990-01-01T00:00:00", "1990-01-01T00:00:00"},
        // An offset of 24 hours is refused, so the naive first 19 bytes are read.
        {"2019-07-14T18:03:22+24:00", "2019-07-14T18:03:22"},
        {"2019-07-14T18:03:22+0960", "2019-07-14T18:03:22"},
        {" \0\0 2019-07-14T18:03:22Z \0\n"s, "2019-07-14T18:03:22"},
        {"2019-07-14T18:03:22\xFF", "2019-07-14T18:03:22"},
        {"2019-07-14T18:03:2\xC3\xA9", std::nullopt},
        {"2019-02-29T18:03:22Z", std::nullopt},
        {"2019-07-14T18:03:60Z", std::nullopt},
        {"2019:07:14 18:03:22", std::nullopt},
        {"\0\0\0"s, std::nullopt},
        {"   ", std::nullopt},
        {"2019-07-14T18:03:22Z" + std::string(60, ' '), "2019-07-14T18:03:22"},  // 80 bytes
        {"2019-07-14T18:03:22Z" + std::string(61, ' '), std::nullopt},           // 81 bytes
    };
    for (const Case& c : cases) {
        // Printing the value through gtest makes the zero bytes and other unprintable ones visible
        // in a failure message.
        SCOPED_TRACE(testing::PrintToString(c.value));
        EXPECT_EQ(parse_video_date_text(c.value), c.want);
    }
}

TEST(ParseVideoDateText, ConvertsToTheLocalZoneOfThatMoment) {
    {
        // POSIX zone strings count hours west of UTC, so -1 is one hour ahead. 18:03:22+0200 is
        // 16:03:22 UTC and thus 17:03:22 here.
        test::ZoneGuard plus_one("<+01>-1");
        EXPECT_EQ(parse_video_date_text("2019-07-14T18:03:22+0200"), "2019-07-14T17:03:22");
        // Texts without an offset are local already.
        EXPECT_EQ(parse_video_date_text("2019-07-14 18:03:22"), "2019-07-14T18:03:22");
    }
    // The offset must be the one in force on the date itself, not today's: one hour in January,
    // two in July.
    test::ZoneGuard paris("Europe/Paris");
    EXPECT_EQ(parse_video_date_text("2019-01-15T12:00:00Z"), "2019-01-15T13:00:00");
    EXPECT_EQ(parse_video_date_text("2019-07-15T12:00:00Z"), "2019-07-15T14:00:00");
    // The same moment as the July text above, given as Unix seconds.
    EXPECT_EQ(local_date_text(1563192000), "2019-07-15T14:00:00");
}

TEST(NaiveDateText, YearWindowFrom1990) {
    // The upper bound moves with the clock, so it is computed at run time: all of next year is
    // accepted and the year after it is refused.
    const int year = test::current_utc_year();
    EXPECT_EQ(naive_date_text({1990, 1, 1, 0, 0, 0, 0}), "1990-01-01T00:00:00");
    EXPECT_EQ(naive_date_text({1989, 12, 31, 23, 59, 59, 0}), std::nullopt);
    EXPECT_EQ(naive_date_text({year + 1, 6, 1, 0, 0, 0, 0}), fmt::format("{:04}-06-01T00:00:00", year + 1));
    EXPECT_EQ(naive_date_text({year + 2, 1, 1, 0, 0, 0, 0}), std::nullopt);
}

// ---------------------------------------------------------------- box headers

TEST_F(VideoFiles, BoxHeaders) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t offset;
        std::uint64_t end;  // 0: the file's length
        std::optional<std::uint64_t> size;
        std::uint32_t header = 8;
    };
    // The limits come from the space between `offset` and `end`. Offset 5 in a 12-byte file leaves
    // 7 bytes, too few for a header; an end of 12 leaves no room for the 16 bytes of a 64-bit
    // header. A size of 0 resolves to that same space, hence 16 for the whole file but 12 when the
    // end is given as 12.
    const std::vector<Case> cases = {
        {"plain", box("free", "abcd"), 0, 0, 12},
        {"64-bit size", box64("free", "abcd"), 0, 0, 20, 16},
        {"size 0 runs to the end", box0("free", "abcdefgh"), 0, 0, 16},
        {"size 0 runs to the given end", box0("free", "abcdefgh"), 0, 12, 12},
        {"size below 8", be32(7) + "free", 0, 0, std::nullopt},
        {"64-bit size below 16", be32(1) + "free" + be64(15), 0, 0, std::nullopt},
        {"64-bit size without room", be32(1) + "free" + be64(16), 0, 12, std::nullopt},
        {"fewer than 8 bytes left", box("free", "abcd"), 5, 0, std::nullopt},
        {"at an offset", "xxxx" + box("free", ""), 4, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = put("h.mp4", c.bytes);
        InputFile f;
        ASSERT_TRUE(f.open(p));
        std::optional<BoxHeader> h = read_box_header(f, c.offset, c.end == 0 ? f.size() : c.end);
        // Stops this test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(h.has_value(), c.size.has_value());
        if (!h) continue;
        EXPECT_EQ(h->size, *c.size);
        EXPECT_EQ(h->header_length, c.header);
        EXPECT_EQ(std::string(h->type.begin(), h->type.end()), "free");
    }
}

// ---------------------------------------------------------------- movie header

TEST_F(VideoFiles, MovieHeaderDates) {
    const int year = test::current_utc_year();
    // Midnight on 1 January two years ahead, the first moment past the accepted years, in seconds
    // since 1904. Its case uses version 1 because 32-bit times of this kind run out in 2040.
    const std::uint64_t year_after_next =
        kMacToUnix + static_cast<std::uint64_t>(unix_seconds_of_utc({year + 2, 1, 1, 0, 0, 0, 0}));
    struct Case {
        const char* name;
        std::string mvhd;
        std::optional<std::string> want;
    };
    // 631152000 is the start of 1990 in Unix seconds, so one second less is refused. Adding 2^63
    // leaves a Unix time one above the largest signed 64-bit value, while 2^62 fits but lies
    // beyond any calendar year. The payload needs 20 bytes in either version: 4 + 8 + 8 just
    // reaches that for version 1, and 4 + 4 + 11 falls one short.
    const std::vector<Case> cases = {
        {"version 0", mvhd(kJuly2019), "2019-07-04T00:00:00"},
        {"version 1", mvhd(kJuly2019, 1), "2019-07-04T00:00:00"},
        {"zero", mvhd(0), std::nullopt},
        {"1970 exactly", mvhd(kMacToUnix), std::nullopt},
        {"1989", mvhd(kMacToUnix + 631152000 - 1), std::nullopt},
        {"1990", mvhd(kMacToUnix + 631152000), "1990-01-01T00:00:00"},
        {"two years ahead", mvhd(year_after_next, 1), std::nullopt},
        {"largest 64-bit time", mvhd(std::numeric_limits<std::uint64_t>::max(), 1), std::nullopt},
        {"past the 64-bit seconds", mvhd(kMacToUnix + (1ull << 63), 1), std::nullopt},
        {"no local calendar time", mvhd(kMacToUnix + (1ull << 62), 1), std::nullopt},
        {"version 2", box("mvhd", "\x02"s + std::string(3, '\0') + be32(kJuly2019) + std::string(90, '\0')),
         std::nullopt},
        {"19-byte payload", box("mvhd", std::string(4, '\0') + be32(kJuly2019) + std::string(11, '\0')),
         std::nullopt},
        {"20-byte payload", box("mvhd", std::string(4, '\0') + be32(kJuly2019) + std::string(12, '\0')),
         "2019-07-04T00:00:00"},
        {"version 1 in 20 bytes", box("mvhd", "\x01"s + std::string(3, '\0') + be64(kJuly2019) + be64(0)),
         "2019-07-04T00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(date_of("a.mp4", kFtypMp4 + moov(c.mvhd)), c.want);
    }
    // The movie header counts in UTC, so a zone two hours ahead moves midnight to 02:00.
    test::ZoneGuard ahead("<+02>-2");
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + moov(mvhd(kJuly2019))), "2019-07-04T02:00:00");
}

// ---------------------------------------------------------------- choice between the dates

TEST_F(VideoFiles, MovPrefersQuickTimeDateAndMp4TheMovieHeader) {
    // The two dates lie in different years, so the result shows which one was chosen. The
    // QuickTime one is 01:04:05 once its two hours are taken off.
    const std::string both = moov(mvhd(kJuly2019) + quicktime_meta("2018-01-02T03:04:05+0200"));
    EXPECT_EQ(date_of("a.mov", kFtypMov + both), "2018-01-02T01:04:05");
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + both), "2019-07-04T00:00:00");
    EXPECT_EQ(date_of("a.m4v", kFtypMp4 + both), "2019-07-04T00:00:00");
    // Each takes the other date when its own is missing.
    const std::string zero_header = moov(mvhd(0) + quicktime_meta("2018-01-02T03:04:05+0200"));
    // A header time of 0 counts as missing, not as a date in 1904.
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + zero_header), "2018-01-02T01:04:05");
    EXPECT_EQ(date_of("a.MOV", kFtypMov + moov(mvhd(kJuly2019))), "2019-07-04T00:00:00");
    // Only the chosen date goes to the year check: a refused QuickTime date
    // leaves the MOV with its file time although its movie header is good.
    const std::string old = moov(mvhd(kJuly2019) + quicktime_meta("1850-01-01T00:00:00Z"));
    // `video_date` still hands out the year 1850; it is `capture_date` that refuses it.
    EXPECT_EQ(date_of("old.mov", kFtypMov + old), "1850-01-01T00:00:00");
    EXPECT_EQ(capture_date(dir_ / "old.mov"), kMtimeText);
    EXPECT_EQ(capture_date(put("old.mp4", kFtypMp4 + old)), "2019-07-04T00:00:00");
}

TEST_F(VideoFiles, ExtensionRule) {
    // The same bytes are used under each name, so differences in the results come from the name
    // alone. Case is ignored, and a name that is just ".mp4" has no extension for
    // `std::filesystem`.
    const std::string file = kFtypMp4 + moov(mvhd(kJuly2019));
    EXPECT_EQ(date_of("a.M4V", file), "2019-07-04T00:00:00");
    EXPECT_EQ(date_of("a.mp4 ", file), std::nullopt);  // not trimmed
    EXPECT_EQ(date_of(".mp4", file), std::nullopt);
    EXPECT_EQ(date_of("a.3gp", file), std::nullopt);
    EXPECT_EQ(date_of("mp4", file), std::nullopt);
    EXPECT_EQ(capture_date(put("b.3gp", file)), kMtimeText);
}

// ---------------------------------------------------------------- keys and ilst

TEST_F(VideoFiles, CreationKeyLookup) {
    // `index` is the key number the item claims, passed separately from the keys so that the two
    // can be made to disagree.
    auto keys_then_ilst = [](const std::string& keys, std::uint32_t index) {
        return kFtypMov + moov(box("meta", hdlr_mdta() + keys +
                                               box("ilst", item(index, data_box("2019-07-14T18:03:22Z")))));
    };
    std::vector<std::string> many(70, "com.example.other");
    std::vector<std::string> at64 = many, at65 = many;
    // Key numbers start at 1, so element 63 is key 64, the last one looked at, and element 64 is
    // key 65.
    at64[63] = kCreationKey;
    at65[64] = kCreationKey;
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::string> want;
    };
    const std::string value = "2019-07-14T18:03:22";
    // A stored count of 1000 does no harm when the key comes early, but a count of 0 hides a key
    // that is present. An entry size of 4 ends the walk, so the correct second entry is not
    // reached although the item points to it. The keys must come before the `ilst`, since items
    // are matched against the index already found.
    const std::vector<Case> cases = {
        {"first key", keys_then_ilst(keys_box({kCreationKey}), 1), value},
        {"64th key", keys_then_ilst(keys_box(at64), 64), value},
        {"65th key", keys_then_ilst(keys_box(at65), 65), std::nullopt},
        {"count above 64, key early", keys_then_ilst(keys_box({"a", kCreationKey}, "mdta", 1000), 2), value},
        {"count 0", keys_then_ilst(keys_box({kCreationKey}, "mdta", 0), 1), std::nullopt},
        {"other namespace", keys_then_ilst(keys_box({kCreationKey}, "udta"), 1), std::nullopt},
        {"longer key", keys_then_ilst(keys_box({kCreationKey + "x"}), 1), std::nullopt},
        {"item of another index", keys_then_ilst(keys_box({kCreationKey}), 2), std::nullopt},
        {"entry past the box",
         keys_then_ilst(box("keys", std::string(4, '\0') + be32(1) + be32(200) + "mdta" + kCreationKey), 1),
         std::nullopt},
        {"entry size below 8",
         keys_then_ilst(box("keys", std::string(4, '\0') + be32(2) + be32(4) + "mdta" + be32(40) + "mdta" +
                                        kCreationKey),
                        2),
         std::nullopt},
        {"ilst before keys",
         kFtypMov + moov(box("meta", hdlr_mdta() + box("ilst", item(1, data_box(value + "Z"))) +
                                         keys_box({kCreationKey}))),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(date_of("a.mov", c.file), c.want);
    }
}

TEST_F(VideoFiles, IlstItemLimits) {
    auto with_items = [](const std::string& items) {
        return kFtypMov + moov(box("meta", hdlr_mdta() + keys_box({kCreationKey}) + box("ilst", items)));
    };
    const std::string good = data_box("2019-07-14T18:03:22Z");
    // At most 8 children of an item are looked at: after seven `free` boxes the data box is the
    // eighth, after eight it is too late.
    std::string seven, eight;
    for (int i = 0; i < 7; ++i) seven += box("free", "");
    eight = seven + box("free", "");
    // The same kind of bound for the items of an `ilst`: the match may be the 4000th but not the
    // 4001st. The fillers use index 7, which belongs to no key here.
    std::string others_3999, others_4000;
    for (int i = 0; i < 3999; ++i) others_3999 += item(7, box("free", ""));
    others_4000 = others_3999 + item(7, box("free", ""));
    EXPECT_EQ(date_of("a.mov", with_items(item(1, seven + good))), "2019-07-14T18:03:22");
    EXPECT_EQ(date_of("a.mov", with_items(item(1, eight + good))), std::nullopt);
    EXPECT_EQ(date_of("a.mov", with_items(others_3999 + item(1, good))), "2019-07-14T18:03:22");
    EXPECT_EQ(date_of("a.mov", with_items(others_4000 + item(1, good))), std::nullopt);
    // A data box too short for its type and locale is passed over.
    EXPECT_EQ(date_of("a.mov", with_items(item(1, box("data", "abc") + good))), "2019-07-14T18:03:22");
    // A value that is no date leaves the QuickTime date empty: the movie header follows.
    EXPECT_EQ(date_of("a.mov", kFtypMov + moov(mvhd(kJuly2019) +
                                               box("meta", hdlr_mdta() + keys_box({kCreationKey}) +
                                                               box("ilst", item(1, data_box("soon")))))),
              "2019-07-04T00:00:00");
}

TEST_F(VideoFiles, MetaAsFullBoxOrPlainContainer) {
    const std::string value = "2019-07-14T18:03:22+0200";
    EXPECT_EQ(date_of("a.mov", kFtypMov + moov(quicktime_meta(value, false))), "2019-07-14T16:03:22");
    // Without skipping the 4 extra bytes the reader would see a first child of size 0, with the
    // real size of `hdlr`, 33, in place of its type.
    EXPECT_EQ(date_of("a.mov", kFtypMov + moov(quicktime_meta(value, true))), "2019-07-14T16:03:22");
    // An MP4-style udta/meta with the version bytes and a `hdlr` of its own.
    EXPECT_EQ(date_of("a.mov", kFtypMov + moov(box("udta", quicktime_meta(value, true)))),
              "2019-07-14T16:03:22");
    // A first child of an unlisted but well-formed type: a plain container.
    const std::string odd_first =
        box("meta", box("abcd", "") + keys_box({kCreationKey}) + box("ilst", item(1, data_box(value))));
    EXPECT_EQ(date_of("a.mov", kFtypMov + moov(odd_first)), "2019-07-14T16:03:22");
}

TEST_F(VideoFiles, UserDataDay) {
    // The literal is split because a hex escape takes in all hex digits after it: the "da" of
    // "day" would become part of the number.
    const std::string day = "\xA9"s + "day";
    EXPECT_EQ(date_of("a.mov", kFtypMov + moov(box("udta", box(day, "2019-07-14T18:03:22+0200")))),
              "2019-07-14T16:03:22");
    // A QuickTime date found earlier is kept.
    EXPECT_EQ(date_of("a.mov", kFtypMov + moov(quicktime_meta("2018-01-02T03:04:05Z") +
                                               box("udta", box(day, "2019-07-14T18:03:22Z")))),
              "2018-01-02T03:04:05");
    // The 80-byte limit on date texts holds here too: 20 bytes and 61 spaces make 81.
    EXPECT_EQ(date_of("a.mov",
                      kFtypMov + moov(box("udta", box(day, "2019-07-14T18:03:22Z" + std::string(61, ' '))))),
              std::nullopt);
}

// ---------------------------------------------------------------- structure

TEST_F(VideoFiles, SizesAndNesting) {
    const std::string header = mvhd(kJuly2019);
    const std::string want = "2019-07-04T00:00:00";
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + box64("moov", header)), want);
    // Size 0 in a nested box: it runs to the end of its parent.
    const std::string day = "\xA9"s + "day";
    // The open-ended `udta` must stop where `moov` ends; the last `free` box lies outside it and
    // must not become part of the date text.
    EXPECT_EQ(
        date_of("a.mov", kFtypMov + moov(box("free", "x") + box0("udta", box(day, "2019-07-14T18:03:22Z"))) +
                             box("free", "")),
        "2019-07-14T18:03:22");
    // Size 0 at the top runs to the end of the file.
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + box0("moov", header)), want);

    // Each pass adds one `trak` around the movie header. With the top level as depth 0, eight
    // wrappers put it at depth 8, the deepest that is read.
    std::string nested8 = header, nested9;
    for (int i = 0; i < 8; ++i) nested8 = box("trak", nested8);
    nested9 = box("trak", nested8);
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + nested8), want);          // mvhd at depth 8
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + nested9), std::nullopt);  // depth 9

    // `ftyp` is box 1 and the fillers are 2 to 19,999, so `moov` is the 20,000th at the top level.
    // The `mvhd` inside is still read, although it is the 20,001st header in file order.
    std::string free_19998, free_19999;
    for (int i = 0; i < 19998; ++i) free_19998 += box("free", "");
    free_19999 = free_19998 + box("free", "");
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + free_19998 + moov(header)), want);  // moov is box 20,000
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + free_19999 + moov(header)), std::nullopt);

    // A box that ends past its parent ends that level; what came before stays.
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + moov(header + be32(500) + "trak") + moov(mvhd(0))), want);
    // At the top level the claimed 500 bytes go past the end of the file, so the box is not
    // entered and its good movie header stays unread.
    EXPECT_EQ(date_of("a.mp4", kFtypMp4 + be32(500) + "moov" + header), std::nullopt);
}

TEST_F(VideoFiles, ShortOrDamagedFilesGetTheFileTime) {
    EXPECT_EQ(date_of("short.mp4", box("moov", "1234567")), std::nullopt);  // 15 bytes
    // A size of 3 is smaller than a box header, so the walk cannot step over it and the valid
    // `moov` behind it is not reached.
    EXPECT_EQ(date_of("damaged.mp4", be32(3) + "ftyp" + moov(mvhd(kJuly2019))), std::nullopt);
    // These files were left by the calls above; with no date inside, their modification time is
    // the answer.
    EXPECT_EQ(capture_date(dir_ / "short.mp4"), kMtimeText);
    EXPECT_EQ(capture_date(dir_ / "damaged.mp4"), kMtimeText);
    EXPECT_EQ(video_date(dir_ / "missing.mp4"), std::nullopt);
}

// ---------------------------------------------------------------- files from ffmpeg

TEST_F(VideoFiles, FfmpegWrittenCreationTimes) {
    REQUIRE_TOOL(ffmpeg, "ffmpeg");
    // Encodes a tenth of a second of black video. The extra options go in before the output name
    // because ffmpeg applies options to the file named after them.
    auto make = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y",
                                         "-f",           "lavfi",     "-i",    "color=c=black:s=16x16:d=0.1",
                                         "-c:v",         "mpeg4"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back((dir_ / name).string());
        return test::run_tool(*ffmpeg, args);
    };
    ASSERT_TRUE(make("plain.mp4", {"-metadata", "creation_time=2019-07-14T18:03:22Z"}));
    EXPECT_EQ(capture_date(dir_ / "plain.mp4"), "2019-07-14T18:03:22");
    ASSERT_TRUE(make("plain.mov", {"-metadata", "creation_time=2019-07-14T18:03:22Z"}));
    EXPECT_EQ(capture_date(dir_ / "plain.mov"), "2019-07-14T18:03:22");

    // The flag makes ffmpeg write metadata under free key names, so these files hold both a movie
    // header time and a QuickTime creation date, and the two differ.
    const std::vector<std::string> keyed = {"-movflags", "use_metadata_tags",
                                            "-metadata", "creation_time=2019-07-14T18:03:22Z",
                                            "-metadata", kCreationKey + "=2018-01-02T03:04:05+0200"};
    ASSERT_TRUE(make("keyed.mov", keyed));
    EXPECT_EQ(capture_date(dir_ / "keyed.mov"), "2018-01-02T01:04:05");
    ASSERT_TRUE(make("keyed.mp4", keyed));
    EXPECT_EQ(capture_date(dir_ / "keyed.mp4"), "2019-07-14T18:03:22");
    {
        // The files are not written again: the stored moments are turned into local time on
        // reading, so both texts move by one hour.
        test::ZoneGuard plus_one("<+01>-1");
        EXPECT_EQ(capture_date(dir_ / "keyed.mov"), "2018-01-02T02:04:05");
        EXPECT_EQ(capture_date(dir_ / "keyed.mp4"), "2019-07-14T19:03:22");
    }

    // Without a creation time ffmpeg writes 0 in the movie header.
    ASSERT_TRUE(make("clockless.mp4", {}));
    // ffmpeg has just written the file, so its modification time is the present; it must be set
    // before the fallback can be compared.
    test::set_mtime_unix(dir_ / "clockless.mp4", kMtime);
    EXPECT_EQ(video_date(dir_ / "clockless.mp4"), std::nullopt);
    EXPECT_EQ(capture_date(dir_ / "clockless.mp4"), kMtimeText);
}

}  // namespace
}  // namespace mirelda
