/*
 * Tests how a media file gets its date, from the text parsers up to capture_date. That function
 * tries the EXIF date fields, then the first date text near the start of the file, then the
 * modification time, and for a missing file the current time; HEIC names skip the EXIF step and
 * videos the text scan. The inputs are hand-built TIFF structures, files tagged by ExifTool and a
 * corpus. Files made here usually get one fixed modification time, so a result equal to kMtimeText
 * means that every earlier source was refused. Expected texts assume that the process runs in UTC.
 */
#include "catalog/dates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/time_text.h"
#include "date_fixtures.h"
#include "image_fixtures.h"
#include "support/corpus.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::fresh_dir;
using test::read_file;
using test::write_file;

const fs::path kCorpus = MIRELDA_CORPUS;
// 2015-05-06T07:08:09 UTC, the modification time the fall-back tests set.
constexpr std::int64_t kMtime = 1430896089;
// Must name the same instant as kMtime. No other date text in these tests is in 2015, so this
// result cannot be mistaken for a date read from a file.
const std::string kMtimeText = "2015-05-06T07:08:09";

// The conversion to uint8_t keeps the bit pattern, so a char of \xFF becomes 255 even where char
// is signed.
std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// ---------------------------------------------------------------- texts

TEST(ParseExifDatetime, AcceptsValidDatesAndDropsTheRest) {
    struct Case {
        // A std::string, not a const char*, because some texts hold NULs; the `s` suffix on their
        // literals keeps what follows the first NUL.
        std::string text;
        std::optional<std::string> want;
    };
    // Trimming goes in one order: outer white space, then NULs, then the first 19 characters are
    // read and the rest is ignored. So "...18:03:22.123+02:00" loses its fraction and zone without
    // any conversion. One literal is split after its NULs because an octal escape takes up to
    // three digits, and "\02019" would swallow the start of the year.
    const std::vector<Case> cases = {
        {"2019:07:14 18:03:22", "2019-07-14T18:03:22"},
        {"2019:07:14 18:03:22.123+02:00", "2019-07-14T18:03:22"},
        {"2019:07:14 18:03:22\0\0\0"s, "2019-07-14T18:03:22"},
        {" \t2019:07:14 18:03:22  \n", "2019-07-14T18:03:22"},
        {"\0\0"
         "2019:07:14 18:03:22  \0"s,
         "2019-07-14T18:03:22"},
        {"2020:02:29 00:00:00", "2020-02-29T00:00:00"},
        {"2019:12:31 23:59:59", "2019-12-31T23:59:59"},
        // White space inside the NULs is not trimmed a second time.
        {"\0 2019:07:14 18:03:22"s, std::nullopt},
        {"0000:00:00 00:00:00", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
        {"2019:13:01 00:00:00", std::nullopt},
        {"2019:02:29 00:00:00", std::nullopt},
        {"2019:04:31 00:00:00", std::nullopt},
        {"2019:07:14 24:00:00", std::nullopt},
        {"2019:07:14 23:60:00", std::nullopt},
        {"2019:07:14 23:59:60", std::nullopt},
        {"2019:0a:14 18:03:22", std::nullopt},
        {"2019:07:14 18:03", std::nullopt},
        {"2019-07-14 18:03:22", std::nullopt},
        {"2019:07:14T18:03:22", std::nullopt},
        {"2019:07:14 18:03:2\xC3\xA9", std::nullopt},  // the 19th byte inside a character
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // PrintToString shows NULs and other unprintable bytes as escapes, which keeps the trace
        // readable.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(parse_exif_datetime(c.text), c.want);
    }
}

TEST(CheckDateText, AcceptsYearsFrom1900ToNextYear) {
    // The upper limit moves with the clock, so it is computed. If this is 2030, the last second of
    // 2031 is accepted and the first of 2032 is refused.
    const int year = test::current_utc_year();
    const std::string next = fmt::format("{:04}-12-31T23:59:59", year + 1);
    const std::string after = fmt::format("{:04}-01-01T00:00:00", year + 2);
    EXPECT_EQ(check_date_text(next), next);
    EXPECT_EQ(check_date_text(after), std::nullopt);
    EXPECT_EQ(check_date_text("1899-12-31T23:59:59"), std::nullopt);
    EXPECT_EQ(check_date_text("1900-01-01T00:00:00"), "1900-01-01T00:00:00");
    EXPECT_EQ(check_date_text("2019-07-14T18:03:22"), "2019-07-14T18:03:22");
    // The whole text must be the form.
    EXPECT_EQ(check_date_text("2019-07-14T18:03:22Z"), std::nullopt);
    EXPECT_EQ(check_date_text("2019-07-14 18:03:22"), std::nullopt);
    EXPECT_EQ(check_date_text("2019-02-30T18:03:22"), std::nullopt);
}

TEST(ScanDateText, TakesTheFirstAcceptedPosition) {
    struct Case {
        std::string bytes;
        std::optional<std::string> want;
    };
    // A refused position must not make the scan jump over the bytes it covered. In
    // "1999:2019:07:14 18:03:22" the 19 bytes at offset 0 are "1999:2019:07:14 18:", no date,
    // while those at offset 5 are one. Likewise month 13 is passed over and the 2018 date wins,
    // not the 2017 one behind it. The literals with \xFF are split because a hex escape takes
    // every hex digit that follows.
    const std::vector<Case> cases = {
        {"2019:07:14 18:03:22", "2019-07-14T18:03:22"},
        {"xx2019:13:14 18:03:22 then 2018:01:02 03:04:05 2017:01:01 00:00:00", "2018-01-02T03:04:05"},
        {"\x00\xFF"
         "2019:07:14 18:03:22.5Z"s,
         "2019-07-14T18:03:22"},
        // The pattern overlapping itself: the later start is a valid date.
        {"1999:2019:07:14 18:03:22", "2019-07-14T18:03:22"},
        {"2019:07:14 18:03:2", std::nullopt},  // 18 bytes
        {"2019:07:14T18:03:22", std::nullopt},
        {"2019:\xFF"
         "7:14 18:03:22",
         std::nullopt},  // not UTF-8
        {"0000:00:00 00:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(scan_date_text(bytes_of(c.bytes)), c.want);
    }
}

// ---------------------------------------------------------------- hand-built EXIF

// One directory entry; a value longer than 4 bytes goes to the data area
// unless `offset` places it elsewhere.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    // Counts values of `type`, not bytes: 5 values of type 4 are 20 bytes. It is written as given
    // and never compared with `value`, which lets a case claim a wrong length.
    std::uint32_t count;
    std::string value;
    // When set, it is written unchanged and `value` is not stored at all, so an entry can point
    // past the end of the file.
    std::optional<std::uint32_t> offset = std::nullopt;
};

// Type 2 is TIFF's ASCII. The count is the size of `text`, so a closing NUL is counted only if the
// caller puts it in: a 19-character date with its NUL gives 20.
Entry ascii(std::uint16_t tag, const std::string& text) {
    return Entry{tag, 2, static_cast<std::uint32_t>(text.size()), text};
}

// A TIFF structure: IFD0 (its entries, then the Exif IFD pointer unless
// `exif_pointer` is 0) and the Exif IFD, then the values.
std::string tiff_with_exif(const std::vector<Entry>& ifd0, const std::vector<Entry>& exif, bool big = true,
                           std::optional<std::uint32_t> exif_pointer = std::nullopt) {
    using test::put16;
    using test::put32;
    // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte link to the next one;
    // the + 1 is the Exif pointer. With no IFD0 entry and one Exif entry, IFD0 takes 18 bytes, the
    // Exif IFD starts at 26 and the values at 44.
    const std::uint32_t ifd0_size = 2 + 12 * static_cast<std::uint32_t>(ifd0.size() + 1) + 4;
    const std::uint32_t exif_at = 8 + ifd0_size;
    const std::uint32_t data_at = exif_at + 2 + 12 * static_cast<std::uint32_t>(exif.size()) + 4;
    // Shared by both directory calls, so the offsets of the second continue after the values of
    // the first. IFD0's values thus come before the Exif ones in the file, an order the raw-scan
    // cases depend on.
    std::string data;
    auto directory = [&](const std::vector<Entry>& entries, std::optional<std::uint32_t> pointer) {
        std::string s;
        put16(s, static_cast<std::uint16_t>(entries.size() + (pointer ? 1 : 0)), big);
        for (const Entry& e : entries) {
            put16(s, e.tag, big);
            put16(s, e.type, big);
            put32(s, e.count, big);
            // TIFF stores a value of up to 4 bytes in the entry itself, at the front of the offset
            // field, here filled up with zeros.
            if (e.value.size() <= 4 && !e.offset) {
                std::string v = e.value;
                v.resize(4, '\0');
                s += v;
            } else {
                // The offset is taken before the value is appended, so it points at the value's
                // first byte.
                put32(s, e.offset.value_or(data_at + static_cast<std::uint32_t>(data.size())), big);
                if (!e.offset) data += e.value;
            }
        }
        // Written after the other entries: TIFF wants tags in ascending order, and 0x8769 is above
        // the one IFD0 tag used here, 0x0132.
        if (pointer) {
            put16(s, 0x8769, big);
            put16(s, 4, big);
            put32(s, 1, big);
            put32(s, *pointer, big);
        }
        // A link of 0 ends the chain of directories.
        put32(s, 0, big);
        return s;
    };
    // The TIFF header is 8 bytes: the byte order mark, the number 42 and the offset of IFD0, which
    // follows at once and so is 8.
    std::string s = big ? "MM" : "II";
    put16(s, 42, big);
    put32(s, 8, big);
    // The order of these pieces must match the offsets computed above: IFD0, Exif IFD, values.
    s += directory(ifd0, exif_pointer.value_or(exif_at));
    s += directory(exif, std::nullopt);
    return s + data;
}

class DateFiles : public testing::Test {
  protected:
    void SetUp() override { dir_ = fresh_dir("dates"); }

    // A small plain JPEG made by ImageMagick (no metadata of its own).
    std::optional<std::string> base_jpeg() {
        // A missing tool and a failed run both give nullopt, and the callers then skip their test.
        const std::optional<fs::path> convert = test::find_tool("convert");
        if (!convert) return std::nullopt;
        const fs::path out = dir_ / "base.jpg";
        // Made once per test and read again from `dir_` after that.
        if (!fs::exists(out) && !test::run_tool(*convert, {"-size", "8x8", "xc:gray", out.string()})) {
            return std::nullopt;
        }
        return read_file(out);
    }

    // The file written, its modification time set to kMtime.
    fs::path put(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        write_file(p, bytes);
        // Has to come after the write, which itself sets the modification time.
        test::set_mtime_unix(p, kMtime);
        return p;
    }

    fs::path dir_;
};

// The EXIF tags DateTimeOriginal and DateTimeDigitized, which belong in the Exif IFD, and
// DateTime, which belongs in IFD0. capture_date reads the first two as fields, in this order; the
// third is found only by the raw scan.
constexpr std::uint16_t kOriginal = 0x9003;
constexpr std::uint16_t kDigitized = 0x9004;
constexpr std::uint16_t kModify = 0x0132;

TEST_F(DateFiles, BrokenAndOddDateFieldsFallBackInOrder) {
    const std::optional<std::string> jpeg = base_jpeg();
    if (!jpeg) GTEST_SKIP() << "convert is not installed: case skipped";
    const std::string digitized = "2011:11:11 11:11:11"s + '\0';
    struct Case {
        const char* name;
        std::vector<Entry> ifd0;
        std::vector<Entry> exif;
        std::string want;
        bool big = true;
        std::optional<std::uint32_t> exif_pointer = std::nullopt;
    };
    // The original is from 2019 and the digitized date from 2011, so the result tells which field
    // was used. Where a bad count or type spoils the original, its text still stands in the file
    // ahead of the digitized one. A raw scan would return 2019 there, so 2011 also proves that the
    // second field is tried before the scan. A count of 12 leaves "2019:07:14 1", too short to be
    // a date.
    const std::vector<Case> cases = {
        {"original",
         {},
         {ascii(kOriginal, "2019:07:14 18:03:22\0"s), ascii(kDigitized, digitized)},
         "2019-07-14T18:03:22"},
        {"little-endian", {}, {ascii(kOriginal, "2019:07:14 18:03:22\0"s)}, "2019-07-14T18:03:22", false},
        {"digitized only", {}, {ascii(kDigitized, digitized)}, "2011-11-11T11:11:11"},
        {"zero original",
         {},
         {ascii(kOriginal, "0000:00:00 00:00:00\0"s), ascii(kDigitized, digitized)},
         "2011-11-11T11:11:11"},
        {"bad digits",
         {},
         {ascii(kOriginal, "2019:07:1x 18:03:22\0"s), ascii(kDigitized, digitized)},
         "2011-11-11T11:11:11"},
        {"blank",
         {},
         {ascii(kOriginal, "    :  :     :  :  \0"s), ascii(kDigitized, digitized)},
         "2011-11-11T11:11:11"},
        {"too short",
         {},
         {ascii(kOriginal, "2019:07:14\0"s), ascii(kDigitized, digitized)},
         "2011-11-11T11:11:11"},
        {"count shorter than the text",
         {},
         {Entry{kOriginal, 2, 12, "2019:07:14 18:03:22\0"s}, ascii(kDigitized, digitized)},
         "2011-11-11T11:11:11"},
        {"value past the end",
         {},
         {Entry{kOriginal, 2, 20, "", 0x7FFF0000}, ascii(kDigitized, digitized)},
         "2011-11-11T11:11:11"},
        {"count past the end",
         {},
         {Entry{kOriginal, 2, 0xFFFFFF00u, "2019:07:14 18:03:22\0"s}, ascii(kDigitized, digitized)},
         "2011-11-11T11:11:11"},
        {"unknown type",
         {},
         {Entry{kOriginal, 99, 20, "2019:07:14 18:03:22\0"s}, ascii(kDigitized, digitized)},
         "2011-11-11T11:11:11"},
        {"second string",
         {},
         {ascii(kOriginal,
                "unknown\0"
                "2019:07:14 18:03:22\0"s)},
         "2019-07-14T18:03:22"},
        {"undefined type rendered",
         {},
         {Entry{kOriginal, 7, 20, "2019:07:14 18:03:22\0"s}},
         "2019-07-14T18:03:22"},
        {"not UTF-8, rendered", {}, {ascii(kOriginal, "2019:07:14 18:03:22\xFF\0"s)}, "2019-07-14T18:03:22"},
        {"number type",
         {},
         {Entry{kOriginal, 4, 5, "2019:07:14 18:03:22\0"s}, ascii(kDigitized, digitized)},
         "2011-11-11T11:11:11"},
        // Nothing usable in the EXIF fields: the raw scan takes the first date
        // text of the file, here the IFD0 DateTime stored before them.
        {"no date fields", {ascii(kModify, "2012:12:12 12:12:12\0"s)}, {}, "2012-12-12T12:12:12"},
        {"exif pointer past the end",
         {ascii(kModify, "2012:12:12 12:12:12\0"s)},
         {ascii(kOriginal, "2019:07:14 18:03:22\0"s)},
         "2012-12-12T12:12:12",
         true,
         0x7FFFFFF0},
        {"nothing at all", {}, {ascii(kOriginal, "0000:00:00 00:00:00\0"s)}, kMtimeText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tiff = tiff_with_exif(c.ifd0, c.exif, c.big, c.exif_pointer);
        // Each case overwrites the same file, and put sets its modification time anew.
        const fs::path p = put("a.jpg", test::with_app1(*jpeg, test::exif_payload(tiff)));
        EXPECT_EQ(capture_date(p), c.want);
    }
}

TEST_F(DateFiles, ExifInTiffPngAndWebpContainers) {
    // These checks call read_exif_date and not capture_date, whose raw scan would find the text
    // even if the container were not understood.
    const std::string tiff = tiff_with_exif({}, {ascii(kOriginal, "2019:07:14 18:03:22\0"s)}, false);
    EXPECT_EQ(read_exif_date(put("a.tif", tiff)), "2019-07-14T18:03:22");

    std::string png = "\x89PNG\r\n\x1A\n";
    // Thirteen zero bytes are a header of the right length that describes no picture: the date
    // must be found without decoding one.
    png += test::png_chunk("IHDR", std::string(13, '\0'));
    // The eXIf chunk holds the bare TIFF structure, without the "Exif" prefix that a JPEG segment
    // has.
    png += test::png_chunk("eXIf", tiff);
    png += test::png_chunk("IEND", "");
    EXPECT_EQ(read_exif_date(put("a.png", png)), "2019-07-14T18:03:22");

    std::string riff_body = "WEBP";
    std::string chunk = "EXIF";
    test::put32(chunk, static_cast<std::uint32_t>(tiff.size()), false);
    // RIFF chunks are padded to an even length, and the chunk size does not count the pad byte.
    // The structure built here has 44 + 20 = 64 bytes and needs none.
    riff_body += chunk + tiff + (tiff.size() % 2 ? "\0"s : ""s);
    std::string webp = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WEBP", 8 for the chunk header and 64
    // of data make 76.
    test::put32(webp, static_cast<std::uint32_t>(riff_body.size()), false);
    EXPECT_EQ(read_exif_date(put("a.webp", webp + riff_body)), "2019-07-14T18:03:22");
}

TEST_F(DateFiles, YearOutsideTheWindowGivesTheFileTimeNotALaterText) {
    const std::optional<std::string> jpeg = base_jpeg();
    if (!jpeg) GTEST_SKIP() << "convert is not installed: case skipped";
    const std::string later = "comment 2018:03:04 05:06:07";
    std::string comment = "\xFF\xFE";
    // A JPEG segment length includes its own two bytes but not the marker, and is big-endian: 27
    // characters of text give 29.
    test::put16(comment, static_cast<std::uint16_t>(later.size() + 2), true);
    comment += later;
    // Two years ahead is the first year refused, since next year is still accepted.
    const std::string future = fmt::format("{:04}:01:01 00:00:00", test::current_utc_year() + 2);
    for (const std::string& original : {"1850:01:01 00:00:00"s, future}) {
        SCOPED_TRACE(original);
        const std::string tiff = tiff_with_exif({}, {ascii(kOriginal, original + '\0')});
        std::string file = test::with_app1(*jpeg, test::exif_payload(tiff));
        // Skips the 2-byte start marker, the 4 bytes of APP1 marker and length, and the 6-byte
        // Exif prefix before the TIFF data.
        file.insert(2 + 4 + 6 + tiff.size(), comment);  // after the APP1 segment
        // A well-formed date with a refused year ends the search. If it counted as unreadable, the
        // scan would go on to the 2018 comment.
        EXPECT_EQ(capture_date(put("a.jpg", file)), kMtimeText);
    }
}

// ---------------------------------------------------------------- files from exiftool

TEST_F(DateFiles, ExiftoolWrittenTagsInTheirOrder) {
    REQUIRE_TOOL(exiftool, "exiftool");
    const std::optional<std::string> jpeg = base_jpeg();
    if (!jpeg) GTEST_SKIP() << "convert is not installed: case skipped";
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        std::string want;
    };
    // `#=` makes ExifTool take the value raw, without its usual conversion, which is how the zero
    // date, the fraction with zone and the trailing spaces are passed as typed.
    const std::vector<Case> cases = {
        {"all three",
         {"-ModifyDate=2017:01:01 00:00:00", "-DateTimeOriginal=2019:07:14 18:03:22",
          "-CreateDate=2011:11:11 11:11:11"},
         "2019-07-14T18:03:22"},
        {"without DateTimeOriginal",
         {"-ModifyDate=2017:01:01 00:00:00", "-CreateDate=2011:11:11 11:11:11"},
         "2011-11-11T11:11:11"},
        {"zero DateTimeOriginal",
         {"-DateTimeOriginal#=0000:00:00 00:00:00", "-CreateDate=2011:11:11 11:11:11"},
         "2011-11-11T11:11:11"},
        {"fraction and zone", {"-DateTimeOriginal#=2019:07:14 18:03:22.123+02:00"}, "2019-07-14T18:03:22"},
        {"trailing spaces", {"-DateTimeOriginal#=2019:07:14 18:03:22   "}, "2019-07-14T18:03:22"},
        {"ModifyDate only: the raw scan finds it",
         {"-ModifyDate=2017:01:01 00:00:00"},
         "2017-01-01T00:00:00"},
        {"no date", {"-Artist=nobody"}, kMtimeText},
        {"DateTimeOriginal in 1850",
         {"-DateTimeOriginal=1850:01:01 00:00:00", "-Comment=2018:03:04 05:06:07"},
         kMtimeText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir_ / "tagged.jpg";
        // Starts again from the untagged picture, so that no tag of an earlier case is left.
        write_file(p, *jpeg);
        std::vector<std::string> args = {"-q", "-overwrite_original"};
        args.insert(args.end(), c.tags.begin(), c.tags.end());
        args.push_back(p.string());
        ASSERT_TRUE(test::run_tool(*exiftool, args));
        // ExifTool rewrites the file, so the time can only be set after it has run.
        test::set_mtime_unix(p, kMtime);
        EXPECT_EQ(capture_date(p), c.want);
    }
}

TEST_F(DateFiles, HeicFilesAreOnlyScanned) {
    REQUIRE_TOOL(exiftool, "exiftool");
    const std::optional<std::string> jpeg = base_jpeg();
    if (!jpeg) GTEST_SKIP() << "convert is not installed: case skipped";
    const fs::path p = dir_ / "tagged.jpg";
    write_file(p, *jpeg);
    ASSERT_TRUE(test::run_tool(*exiftool, {"-q", "-overwrite_original", "-ModifyDate=2017:01:01 00:00:00",
                                           "-DateTimeOriginal=2019:07:14 18:03:22", p.string()}));
    // The control: under a JPEG name the EXIF field wins, which shows that the 2017 results below
    // come from the file name alone.
    EXPECT_EQ(capture_date(p), "2019-07-14T18:03:22");
    // The same bytes under a HEIC name: no EXIF reading, the first date text
    // (IFD0's DateTime, stored before the EXIF directory's values) wins.
    const std::string bytes = read_file(p);
    EXPECT_EQ(capture_date(put("same.heic", bytes)), "2017-01-01T00:00:00");
    EXPECT_EQ(capture_date(put("same.HEIF", bytes)), "2017-01-01T00:00:00");
    EXPECT_EQ(capture_date(put("plain.heic", *jpeg)), kMtimeText);
}

// ---------------------------------------------------------------- raw scan and fall-backs

TEST_F(DateFiles, RawScanReadsOnlyTheStartOfTheFile) {
    const std::string date = "2019:07:14 18:03:22";
    // The date's last byte is the last one scanned. In `first_out` one more filler byte pushes
    // that byte out, leaving 18 of the 19 visible.
    const std::string last_in = std::string(kDateScanBytes - date.size(), 'x') + date;
    const std::string first_out = std::string(kDateScanBytes - date.size() + 1, 'x') + date;
    EXPECT_EQ(capture_date(put("inside.jpg", last_in)), "2019-07-14T18:03:22");
    EXPECT_EQ(capture_date(put("outside.jpg", first_out)), kMtimeText);
    // A file without a media kind is scanned too; one of 18 bytes is not.
    EXPECT_EQ(capture_date(put("notes.txt", "seen " + date + " here")), "2019-07-14T18:03:22");
    EXPECT_EQ(capture_date(put("short.txt", date.substr(0, 18))), kMtimeText);
    EXPECT_EQ(capture_date(put("month13.txt", "2019:13:14 18:03:22 2018:01:02 03:04:05")),
              "2018-01-02T03:04:05");
    // The first accepted text ends the scan even when its year is refused.
    EXPECT_EQ(capture_date(put("old.txt", "1850:01:01 00:00:00 2018:01:02 03:04:05")), kMtimeText);
}

TEST_F(DateFiles, VideosOtherThanMp4AndMovGetTheirFileTime) {
    const std::string text = "2019:07:14 18:03:22";
    // The content holds a valid date text that a scan would return, so the file time proves that
    // videos are not scanned. MP4 and MOV are listed too: these bytes have no movie header, and
    // they end the same way.
    for (const char* name : {"a.avi", "a.mkv", "a.3gp", "a.mts", "a.webm", "a.m2ts", "a.MP4", "a.mov"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(capture_date(put(name, "RIFF....AVI " + text + std::string(64, '\0'))), kMtimeText);
    }
}

TEST_F(DateFiles, FileTimeIsWrittenInLocalTime) {
    // PNG by name only: with neither EXIF nor a date text in it, just the file time is left.
    const fs::path p = put("plain.png", "not a picture at all");
    EXPECT_EQ(capture_date(p), kMtimeText);
    {
        test::ZoneGuard paris("Europe/Paris");  // summer time in May: UTC+2
        EXPECT_EQ(capture_date(p), "2015-05-06T09:08:09");
    }
    // 1969 has 365 days, so this is its first midnight. The zone guard is gone by now and the text
    // is in UTC again.
    test::set_mtime_unix(p, -86400 * 365);  // before 1970: no year check on file times
    EXPECT_EQ(capture_date(p), "1969-01-01T00:00:00");
}

TEST_F(DateFiles, MissingFileGetsTheCurrentTime) {
    const std::string before = now_text();
    const std::string got = capture_date(dir_ / "gone.jpg");
    const std::string after = now_text();
    // The fixed-width format sorts as text in time order, so comparing strings is enough to
    // bracket the result.
    EXPECT_LE(before, got);
    EXPECT_LE(got, after);
    // A folder has metadata: its own time, like any file.
    fs::create_directory(dir_ / "folder.jpg");
    test::set_mtime_unix(dir_ / "folder.jpg", kMtime);
    EXPECT_EQ(capture_date(dir_ / "folder.jpg"), kMtimeText);
}

// ---------------------------------------------------------------- corpus

// Compares with ExifTool's reading where the rules must agree: photos (not
// HEIC/HEIF) with a valid EXIF DateTimeOriginal, MP4 and M4V files with a
// valid movie-header date, and the videos that go straight to their file time.
TEST(CaptureDateCorpus, AgreesWithExiftool) {
    // The table holds ExifTool's readings, one row per corpus file; without it the test is
    // skipped.
    const fs::path table = kCorpus / "exiftool-dates.tsv";
    MIRELDA_SKIP_WITHOUT_CORPUS(table);
    const auto rows = test::read_tsv(table);
    ASSERT_TRUE(rows.has_value());
    const int next_year = test::current_utc_year() + 1;
    int compared = 0;
    for (const auto& row : *rows) {
        const fs::path file = kCorpus / row.at("path");
        // A row whose file is not in the corpus on this machine is passed over, not failed.
        if (!fs::is_regular_file(file)) continue;
        std::string ext = file.extension().string();
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Stays empty where the two readings need not agree, and such a row is not compared.
        std::optional<std::string> want;
        if (ext == ".mp4" || ext == ".m4v") {
            // Movie dates are compared from 1990 on, photo dates from 1900 on. An MP4 date outside
            // its range leaves the row out.
            want = test::exiftool_date(row.at("QuickTime:CreateDate"), 1990, next_year);
        } else if (ext == ".avi" || ext == ".mkv" || ext == ".3gp" || ext == ".mts" || ext == ".webm" ||
                   ext == ".m2ts") {
            want = test::mtime_text_utc(file);
        } else if (ext != ".heic" && ext != ".heif" && ext != ".mov") {
            // MOV files are left out because a creation date in their metadata can win over the
            // movie header, as the next test shows.
            const std::string original = row.at("EXIF:DateTimeOriginal");
            want = test::exiftool_date(original, 1900, next_year);
            // A date outside the window ends with the file time.
            if (!want && test::exiftool_date(original, 0, 9999)) {
                // Reached by a well-formed date refused for its year alone: 1850 expects the file
                // time. Year 0000 is left uncompared.
                if (original.substr(0, 4) != "0000") want = test::mtime_text_utc(file);
            }
        }
        if (!want) continue;
        ++compared;
        EXPECT_EQ(capture_date(file), *want) << row.at("path");
    }
    // Without this floor the test would also pass if every row had been skipped.
    EXPECT_GT(compared, 100);
}

// 11:25:40 at +03:00 is 08:25:40 in UTC, 17 seconds before the movie header's time, so the result
// shows which of the two was read.
TEST(CaptureDateCorpus, QuickTimeCreationDateOfAnIphoneMovie) {
    const fs::path file = kCorpus / "video/iPhone6_with-gps.mov";
    MIRELDA_SKIP_WITHOUT_CORPUS(file);
    // ExifTool reads Keys:CreationDate 2019:07:24 11:25:40+03:00 and a movie
    // header of 2019:07:24 08:25:57 UTC; a MOV takes the former.
    EXPECT_EQ(capture_date(file), "2019-07-24T08:25:40");
}

}  // namespace
}  // namespace mirelda
