/*
 * Finds the recording date of an MP4, MOV or M4V file by walking its tree of boxes. video_date
 * opens the file and starts scan_video_boxes at the top level, which calls itself for each
 * container and collects two candidates in one VideoDateScan: the movie header's clock and a
 * QuickTime text date. The file extension then decides which candidate is preferred. The scan
 * state is shared by the whole walk and filled in file order, so an ilst box is of use only after
 * the keys box that numbers its items. Fixed limits on depth, counts and sizes keep a damaged file
 * from costing much time or memory.
 */
#include "catalog/video.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "catalog/decode/byte_cursor.h"
#include "core/files/components.h"
#include "core/time_text.h"
#include "platform/utf8.h"

namespace mirelda {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Type = std::array<std::uint8_t, 4>;

// The top level is depth 0, so boxes are read on at most nine levels.
constexpr unsigned kMaxDepth = 8;
constexpr unsigned kMaxBoxesPerLevel = 20'000;
constexpr std::uint32_t kMaxKeys = 64;
constexpr std::uint64_t kMaxKeyEntry = 168;  // 8 bytes of header and at most 159 of key
constexpr unsigned kMaxIlstItems = 4'000;
constexpr unsigned kMaxBoxesPerItem = 8;
constexpr std::size_t kMaxDateValue = 80;
// The creation time ends at byte 8 of the payload in version 0 and at byte 12 in version 1, both
// inside the 20-byte minimum below.
constexpr std::size_t kMvhdBytes = 32;
constexpr std::uint64_t kMvhdMinPayload = 20;
// Seconds from 1904-01-01 (the movie clock's origin) to 1970-01-01, UTC.
constexpr std::uint64_t kMacToUnix = 2'082'844'800;
constexpr int kFirstVideoYear = 1990;
constexpr std::string_view kCreationKey = "com.apple.quicktime.creationdate";

// The parameter takes exactly four characters and the closing NUL, so a code of another length
// does not compile.
constexpr Type type_of(const char (&t)[5]) {
    return {static_cast<std::uint8_t>(t[0]), static_cast<std::uint8_t>(t[1]), static_cast<std::uint8_t>(t[2]),
            static_cast<std::uint8_t>(t[3])};
}
// Spelled out byte by byte, because in a string literal the escape \xA9 would also swallow the d
// and a after it as hex digits.
constexpr Type kDay = {0xA9, 'd', 'a', 'y'};

// Only these boxes are searched for children; any other box that the scan does not handle itself
// is stepped over whole.
bool is_container(const Type& t) {
    for (const Type& c : {type_of("edts"), type_of("mdia"), type_of("meta"), type_of("minf"), type_of("moov"),
                          type_of("stbl"), type_of("trak"), type_of("udta")}) {
        if (t == c) return true;
    }
    return false;
}

// The upper end moves with the clock: during 2024 the years 1990 to 2025 pass.
bool is_year_in_window(int year) {
    return year >= kFirstVideoYear && year <= platform::local_now().year + 1;
}

// Small reader over a date value's text: every step checks the bounds.
class TextCursor {
  public:
    // Only a view is kept, so the text must outlive the cursor.
    explicit TextCursor(std::string_view s) : s_(s) {}
    bool at_end() const { return pos_ == s_.size(); }
    // Takes exactly `width` digits, with no sign or space: width 2 reads "07" as 7 and refuses
    // "7:". On failure neither the position nor `out` changes. pos_ never passes the end, so the
    // subtraction cannot wrap.
    bool number(std::size_t width, int& out) {
        if (s_.size() - pos_ < width) return false;
        int v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            char c = s_[pos_ + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        pos_ += width;
        out = v;
        return true;
    }
    // Digits are passed over, not evaluated, so a run of any length cannot overflow.
    bool skip_digits() {
        std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }
    bool literal(char c) {
        if (pos_ == s_.size() || s_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // The next character when it is one of `chars`, consumed.
    std::optional<char> one_of(std::string_view chars) {
        if (pos_ == s_.size() || chars.find(s_[pos_]) == std::string_view::npos) return std::nullopt;
        return s_[pos_++];
    }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// "YYYY-MM-DD", a separator from `separators`, "HH:MM:SS".
std::optional<platform::LocalTime> date_and_time(TextCursor& c, std::string_view separators) {
    platform::LocalTime t{0, 0, 0, 0, 0, 0, 0};
    // The first mismatch ends the chain and leaves the cursor where it stopped, so after a failure
    // the callers give up instead of trying another form on the same cursor.
    if (!c.number(4, t.year) || !c.literal('-') || !c.number(2, t.month) || !c.literal('-') ||
        !c.number(2, t.day) || !c.one_of(separators) || !c.number(2, t.hour) || !c.literal(':') ||
        !c.number(2, t.minute) || !c.literal(':') || !c.number(2, t.second)) {
        return std::nullopt;
    }
    if (!is_valid_date_time(t)) return std::nullopt;
    return t;
}

// "+hh:mm" or "-hh:mm" (the colon optional when `colon_optional`) in seconds
// east of UTC; none from 24 hours on.
std::optional<std::int64_t> utc_offset(TextCursor& c, bool colon_optional) {
    std::optional<char> sign = c.one_of("+-");
    int hours = 0, minutes = 0;
    if (!sign || !c.number(2, hours)) return std::nullopt;
    // The colon is tried first and so is consumed whenever it is there; the flag matters only when
    // it is missing.
    if (!c.literal(':') && !colon_optional) return std::nullopt;
    if (!c.number(2, minutes) || minutes > 59 || hours > 23) return std::nullopt;
    // "+02:30" gives 2 × 3600 + 30 × 60 = 9000 and "-02:30" gives -9000.
    std::int64_t seconds = hours * 3600 + minutes * 60;
    return *sign == '-' ? -seconds : seconds;
}

// RFC 3339: date, 'T', 't' or a space, time with an optional fraction, then
// 'Z', 'z' or an offset ±hh:mm.  The instant in seconds since the epoch.
std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    TextCursor c(text);
    std::optional<platform::LocalTime> t = date_and_time(c, "Tt ");
    if (!t) return std::nullopt;
    // The fraction is dropped without rounding: "12:00:00.9" stays at second 0. A dot with no
    // digit after it refuses the text.
    if (c.literal('.') && !c.skip_digits()) return std::nullopt;
    std::int64_t offset = 0;
    if (!c.one_of("Zz")) {
        std::optional<std::int64_t> o = utc_offset(c, false);
        if (!o) return std::nullopt;
        offset = *o;
    }
    if (!c.at_end()) return std::nullopt;
    // East of UTC the local clock is ahead, so the offset is subtracted: 12:00:00+02:00 is
    // 10:00:00 UTC.
    return unix_seconds_of_utc(*t) - offset;
}

// "%Y-%m-%dT%H:%M:%S%z", the offset as +hhmm (or +hh:mm).
std::optional<std::int64_t> parse_with_numeric_offset(std::string_view text) {
    // Needed for offsets without a colon, such as +0200, which parse_rfc3339 refuses. Here the
    // separator must be a capital T, and neither a fraction nor Z is accepted.
    TextCursor c(text);
    std::optional<platform::LocalTime> t = date_and_time(c, "T");
    if (!t) return std::nullopt;
    std::optional<std::int64_t> offset = utc_offset(c, true);
    if (!offset || !c.at_end()) return std::nullopt;
    return unix_seconds_of_utc(*t) - *offset;
}

// "%Y-%m-%d %H:%M:%S", the whole text.
std::optional<platform::LocalTime> parse_spaced(std::string_view text) {
    TextCursor c(text);
    std::optional<platform::LocalTime> t = date_and_time(c, " ");
    if (!t || !c.at_end()) return std::nullopt;
    return t;
}

// Strips the ends only; a NUL inside the text stays. The result points into the caller's string,
// which must stay alive.
std::string_view trim_nuls(std::string_view s) {
    while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    return s;
}

// The extension after the last dot of the file name, ASCII-lowered and not
// trimmed; none without one or when it is not UTF-8.
std::optional<std::string> video_extension(const fs::path& path) {
    std::optional<fs::path> name = last_name(path);
    if (!name) return std::nullopt;
    const std::string& text = name->native();
    std::size_t dot = text.rfind('.');
    // A name such as ".mp4" has no extension, because its only dot comes first. "clip." gives an
    // empty one, which video_date then turns away.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = text.substr(dot + 1);
    if (!platform::is_valid_utf8(ext)) return std::nullopt;
    for (char& ch : ext) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return ext;
}

std::optional<std::string> movie_header_date(ByteSource& file, std::uint64_t payload, std::uint64_t box_end) {
    // Relies on payload not lying past box_end; otherwise the unsigned difference would wrap to a
    // huge size.
    const std::uint64_t payload_size = box_end - payload;
    if (payload_size < kMvhdMinPayload) return std::nullopt;
    std::optional<Bytes> bytes =
        file.read(payload, static_cast<std::size_t>(std::min<std::uint64_t>(payload_size, kMvhdBytes)));
    if (!bytes) return std::nullopt;
    ByteCursor c(*bytes);
    // The version sets the width of the creation time: 64 bits in version 1, 32 bits in version 0.
    // Any other version has an unknown layout and gives no date.
    const std::uint8_t version = c.u8();
    c.skip(3);  // flags
    std::uint64_t created = 0;
    if (version == 1) {
        created = c.u64();
    } else if (version == 0) {
        created = c.u32();
    } else {
        return std::nullopt;
    }
    // 0 and every time up to 1970 mean a file written without a clock.
    if (!c.ok() || created <= kMacToUnix) return std::nullopt;
    // The test above keeps this from wrapping. For example, 3,786,912,000 less 2,082,844,800 is
    // 1,704,067,200, the start of 2024 in UTC.
    const std::uint64_t unix_seconds = created - kMacToUnix;
    // Only a 64-bit time can be this large; the cast below would make it negative.
    if (unix_seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    std::optional<platform::LocalTime> local =
        platform::try_local_from_unix(static_cast<std::int64_t>(unix_seconds));
    if (!local || !is_year_in_window(local->year)) return std::nullopt;
    return date_time_text(*local);
}

// The 1-based position of the creation-date key among the `keys` entries.
std::optional<std::uint32_t> creation_key_index(ByteSource& file, std::uint64_t payload,
                                                std::uint64_t box_end) {
    if (box_end - payload < 8) return std::nullopt;
    std::optional<Bytes> head = file.read(payload, 8);
    if (!head) return std::nullopt;
    ByteCursor h(*head);
    h.skip(4);  // version and flags
    // The count comes from the file, so it is capped before it drives the loop.
    const std::uint32_t count = std::min(h.u32(), kMaxKeys);
    std::uint64_t at = payload + 8;
    for (std::uint32_t i = 1; i <= count; ++i) {
        // `at` never passes box_end, because each entry's size is checked before it is added; the
        // subtraction therefore cannot wrap.
        if (box_end - at < 8) return std::nullopt;
        std::optional<Bytes> entry = file.read(at, 8);
        if (!entry) return std::nullopt;
        ByteCursor e(*entry);
        const std::uint32_t size = e.u32();
        std::span<const std::uint8_t> ns = e.bytes(4);
        // An entry's size includes its own 8-byte header. A smaller value is malformed, and 0
        // would leave the loop reading the same entry again.
        if (size < 8 || size > box_end - at) return std::nullopt;
        // An entry with another namespace, an empty key or an overlong one is passed over but
        // still counted, since the ilst items refer to positions among all entries. The wanted key
        // has 32 characters, so its entry is 40 bytes long.
        if (std::memcmp(ns.data(), "mdta", 4) == 0 && size > 8 && size < kMaxKeyEntry) {
            std::optional<Bytes> key = file.read(at + 8, size - 8);
            if (!key) return std::nullopt;
            std::string_view text(reinterpret_cast<const char*>(key->data()), key->size());
            if (text == kCreationKey) return i;
        }
        at += size;
    }
    return std::nullopt;
}

// The `ilst` item numbered by the creation key: the value of its first
// `data` box.  Returns whether that box was found (its value may still give
// no date).
bool read_creation_item(ByteSource& file, std::uint64_t payload, std::uint64_t box_end, VideoDateScan& scan) {
    std::uint64_t at = payload;
    for (unsigned n = 0; n < kMaxIlstItems; ++n) {
        std::optional<Box> item = read_box(file, at, box_end);
        if (!item) return false;
        // The four type bytes of such an item are not letters but the key's position as a
        // big-endian number: bytes 0, 0, 0, 3 mean the third key.
        if (ByteCursor(item->header.type).u32() == scan.creation_key_index) {
            std::uint64_t inner = item->payload();
            for (unsigned k = 0; k < kMaxBoxesPerItem && inner < item->end(); ++k) {
                std::optional<Box> d = read_box(file, inner, item->end());
                // This gives up the current item only; the outer loop goes on and may meet another
                // item with the same number.
                if (!d) break;
                // A data box under 8 bytes cannot hold the two fields before the value, and
                // skipping them would pass its end, so the next inner box is tried.
                if (d->is("data") && d->payload_size() >= 8) {
                    // A 4-byte type indicator and a 4-byte locale come before the value.
                    scan.quicktime_date = parse_video_date(file, d->payload() + 8, d->end());
                    return true;
                }
                inner = d->end();
            }
        }
        at = item->end();
    }
    return false;
}

bool is_ascii_alnum(std::uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Where the children of a `meta` box start: after 4 bytes of version and
// flags in MP4 files (a full box), at once in QuickTime files.
std::uint64_t meta_children_start(ByteSource& file, std::uint64_t payload, std::uint64_t box_end) {
    const std::uint64_t full_box_start = payload + 4 <= box_end ? payload + 4 : payload;
    std::optional<Box> child = read_box(file, payload, box_end);
    if (!child) return full_box_start;
    // If the box does have version and flags, this header was read 4 bytes too early: the zero
    // version and flags stand where the size belongs, and the child's real size, such as 0, 0, 0,
    // 33, stands where the type belongs. Those bytes are not letters or digits, which gives the
    // misreading away.
    const BoxHeader& h = child->header;
    static const std::array<Type, 8> kChildTypes = {type_of("xml "), type_of("uuid"), type_of("free"),
                                                    type_of("bxml"), type_of("skip"), type_of("hdlr"),
                                                    type_of("keys"), type_of("ilst")};
    // Known types are accepted first because "xml " ends in a space and would otherwise count as
    // odd.
    const bool known = std::find(kChildTypes.begin(), kChildTypes.end(), h.type) != kChildTypes.end();
    const bool odd_type = !std::all_of(h.type.begin(), h.type.end(), is_ascii_alnum);
    if (!known && (h.size == box_end - payload || odd_type)) return full_box_start;
    return payload;
}

}  // namespace

// Walks the sibling boxes between start and end in file order. A box that cannot be read ends this
// level only: the caller goes on behind the container, with what the scan has gathered so far
// kept.
void scan_video_boxes(ByteSource& file, std::uint64_t start, std::uint64_t end, unsigned depth,
                      VideoDateScan& scan) {
    // The order of the tests matters: start must be below end before the subtraction. Eight bytes
    // are the smallest box header.
    if (start >= end || end - start < 8 || depth > kMaxDepth) return;
    std::uint64_t p = start;
    for (unsigned count = 1;; ++count) {
        std::optional<Box> box = read_box(file, p, end);
        if (!box) return;
        const std::uint64_t box_end = box->end();
        const std::uint64_t payload = box->payload();
        const Type& t = box->header.type;

        if (t == type_of("mvhd")) {
            // A header without a usable date leaves the field empty, so a later mvhd box can still
            // fill it.
            if (!scan.movie_date) scan.movie_date = movie_header_date(file, payload, box_end);
        } else if (t == type_of("keys")) {
            if (!scan.creation_key_found) {
                if (std::optional<std::uint32_t> index = creation_key_index(file, payload, box_end)) {
                    scan.creation_key_found = true;
                    scan.creation_key_index = *index;
                }
            }
        } else if (t == type_of("ilst")) {
            // Without the key's position the items cannot be told apart, so an ilst box that comes
            // before its keys box is passed over and not visited again.
            if (!scan.quicktime_date && scan.creation_key_found)
                read_creation_item(file, payload, box_end, scan);
        } else if (t == kDay) {
            // The payload is read as text from its first byte. This box and the ilst item fill the
            // same field, so whichever gives a date first in the file wins.
            if (!scan.quicktime_date) scan.quicktime_date = parse_video_date(file, payload, box_end);
        } else if (is_container(t) && payload < box_end) {
            const std::uint64_t children =
                t == type_of("meta") ? meta_children_start(file, payload, box_end) : payload;
            scan_video_boxes(file, children, box_end, depth + 1, scan);
        }

        // Fewer than 8 bytes left cannot hold another header. The count stops a level made up of a
        // huge number of tiny boxes.
        if (end - box_end < 8 || count == kMaxBoxesPerLevel) return;
        p = box_end;
    }
}

std::optional<std::string> parse_video_date(ByteSource& file, std::uint64_t start, std::uint64_t end) {
    // The length is checked before the read, so an oversized box costs no memory.
    if (start >= end || end - start > kMaxDateValue) return std::nullopt;
    std::optional<Bytes> bytes = file.read(start, static_cast<std::size_t>(end - start));
    if (!bytes) return std::nullopt;
    return parse_video_date_text(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<std::string> parse_video_date_text(std::string_view value) {
    if (value.empty() || value.size() > kMaxDateValue) return std::nullopt;
    const std::string decoded = platform::to_valid_utf8(value);
    const std::string once = platform::trim_unicode_space(decoded);
    // The second trim removes space that NULs were hiding: in a date followed by a space and a
    // NUL, the space reaches the end only once the NUL is gone. `once` is a named string because
    // trim_nuls returns a view into it.
    const std::string text = platform::trim_unicode_space(trim_nuls(once));
    if (text.empty()) return std::nullopt;

    // Forms with an offset come first, since they name an exact instant to be shown in local time.
    // The last attempt below looks at 19 characters only and would ignore an offset such as +0200.
    if (std::optional<std::int64_t> instant = parse_rfc3339(text)) return local_date_text(*instant);
    if (std::optional<std::int64_t> instant = parse_with_numeric_offset(text))
        return local_date_text(*instant);
    // A text without an offset is a clock reading of unknown zone, so it is kept as written and
    // not shifted.
    if (std::optional<platform::LocalTime> t = parse_spaced(text)) return naive_date_text(*t);
    // 19 is the length of "YYYY-MM-DD HH:MM:SS"; whatever follows is ignored.
    if (text.size() >= 19) {
        if (std::optional<platform::LocalTime> t =
                parse_date_time_text(std::string_view(text).substr(0, 19))) {
            return naive_date_text(*t);
        }
    }
    return std::nullopt;
}

std::optional<std::string> local_date_text(std::int64_t unix_seconds) {
    // The result depends on the machine's time zone: 23:30 UTC falls on the next day one hour
    // further east. An instant that cannot be converted gives none.
    std::optional<platform::LocalTime> local = platform::try_local_from_unix(unix_seconds);
    if (!local) return std::nullopt;
    return date_time_text(*local);
}

std::optional<std::string> naive_date_text(const platform::LocalTime& t) {
    // The digits may be well formed and still come from an unset clock, so a year outside the
    // window gives no date.
    if (!is_year_in_window(t.year)) return std::nullopt;
    return date_time_text(t);
}

std::optional<std::string> video_date(const fs::path& path) {
    std::optional<std::string> ext = video_extension(path);
    // Other extensions are turned away before the file is opened.
    if (!ext || (*ext != "mp4" && *ext != "mov" && *ext != "m4v")) return std::nullopt;
    InputFile in;
    if (!in.open(path)) return std::nullopt;
    const std::uint64_t length = in.size();
    // Sixteen bytes are just two bare box headers, so nothing shorter is scanned.
    if (length < 16) return std::nullopt;

    // The source reads through `in`, which is declared first and so outlives it.
    ByteSource file(in);
    VideoDateScan scan;
    scan_video_boxes(file, 0, length, 0, scan);
    // A MOV file prefers its QuickTime text date, MP4 and M4V the movie header's clock. Each falls
    // back on the other, and the result is none only when both are missing.
    if (*ext == "mov") return scan.quicktime_date ? scan.quicktime_date : scan.movie_date;
    return scan.movie_date ? scan.movie_date : scan.quicktime_date;
}

}  // namespace mirelda
