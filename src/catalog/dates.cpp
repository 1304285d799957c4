/*
 * Works out a capture date by trying sources in turn, each giving an empty optional when it has
 * nothing, so that the next can run. Photos go through the EXIF directories and then a byte scan,
 * both ending in parse_exif_datetime; videos ask video_date. What is found must still pass
 * check_date_text, otherwise the file's modification time is used.
 */
#include "catalog/dates.h"

#include <array>
#include <vector>

#include "catalog/decode/exif_block.h"
#include "catalog/decode/input_file.h"
#include "catalog/decode/tiff_directory.h"
#include "catalog/video.h"
#include "core/files/kinds.h"
#include "core/time_text.h"
#include "platform/file_times.h"
#include "platform/local_time.h"
#include "platform/raw_file.h"
#include "platform/utf8.h"

namespace mirelda {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kDateLength = 19;
// The first directory holds this pointer, whose value is the offset of the second directory, where
// the two date tags are looked up.
constexpr std::uint16_t kExifIfdPointer = 0x8769;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kDateTimeDigitized = 0x9004;

std::string_view trim_nuls(std::string_view s) {
    while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    return s;
}

// The NUL-separated strings of a text value; a NUL that ends the value ends
// its last string rather than starting an empty one.
std::vector<std::string_view> split_strings(const Bytes& bytes) {
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t nul = all.find('\0', start);
        if (nul == std::string_view::npos) {
            out.push_back(all.substr(start));
            break;
        }
        out.push_back(all.substr(start, nul - start));
        start = nul + 1;
    }
    // The value "A\0B\0" splits into A, B and an empty tail, which is dropped; "A\0\0" keeps one
    // empty string, since a single tail is removed. An empty value gives an empty list.
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// The value as text, for the second attempt on a date field.
std::optional<std::string> render_value(std::uint16_t type, const Bytes& bytes) {
    if (type != kTiffByte && type != kTiffAscii && type != kTiffUndefined) return std::nullopt;
    std::string out;
    bool first = true;
    for (std::string_view s : split_strings(bytes)) {
        if (!first) out += ", ";
        out += platform::to_valid_utf8(s);
        first = false;
    }
    return out;
}

std::optional<std::string> date_of_field(TiffReader& tiff, const IfdEntry& e) {
    std::optional<Bytes> bytes = tiff.value(e);
    if (!bytes) return std::nullopt;  // a value past the end counts as a missing field
    if (e.type == kTiffAscii) {
        for (std::string_view s : split_strings(*bytes)) {
            if (!platform::is_valid_utf8(s)) continue;
            if (std::optional<std::string> date = parse_exif_datetime(s)) return date;
        }
    }
    // This can succeed where the loop did not: 19 good date bytes followed by an invalid byte fail
    // the UTF-8 test as a whole, but once rendered, the replacement character lands after the 19th
    // byte and the parser drops it.
    if (std::optional<std::string> text = render_value(e.type, *bytes)) return parse_exif_datetime(*text);
    return std::nullopt;
}

std::optional<std::string> exif_date_in(ByteSource& source) {
    std::optional<TiffReader> tiff = TiffReader::open(source);
    if (!tiff) return std::nullopt;
    std::optional<std::vector<IfdEntry>> ifd0 = tiff->directory(tiff->first_directory());
    if (!ifd0) return std::nullopt;
    const IfdEntry* pointer = find_entry(*ifd0, kExifIfdPointer);
    if (pointer == nullptr) return std::nullopt;
    std::optional<std::uint32_t> exif_offset = tiff->first_unsigned(*pointer);
    if (!exif_offset) return std::nullopt;
    std::optional<std::vector<IfdEntry>> exif = tiff->directory(*exif_offset);
    if (!exif) return std::nullopt;

    // A field that is present but holds no usable date falls through to the next tag just as a
    // missing one does.
    for (std::uint16_t tag : {kDateTimeOriginal, kDateTimeDigitized}) {
        const IfdEntry* e = find_entry(*exif, tag);
        if (e == nullptr) continue;
        if (std::optional<std::string> date = date_of_field(*tiff, *e)) return date;
    }
    return std::nullopt;
}

std::optional<std::string> raw_scan(const fs::path& path) {
    platform::RawFile file;
    if (!file.open_read_only(path).ok()) return std::nullopt;
    Bytes head(kDateScanBytes);
    // One read, as the date text is looked for near the start only.
    Result<std::size_t> n = file.read_some(head.data(), head.size());
    if (!n.ok() || n.value() == 0) return std::nullopt;
    // Cut to what was read, or the scan would run over the zero bytes the buffer was created with.
    head.resize(n.value());
    return scan_date_text(head);
}

std::string file_time_text(const fs::path& path) {
    std::optional<std::int64_t> modified = platform::modified_unix_seconds(path);
    if (!modified) return now_text();
    std::optional<platform::LocalTime> local = platform::try_local_from_unix(*modified);
    if (!local) return now_text();
    return date_time_text(*local);
}

bool is_digit(std::uint8_t b) {
    return b >= '0' && b <= '9';
}

}  // namespace

std::optional<std::string> parse_exif_datetime(std::string_view text) {
    const std::string spaced = platform::trim_unicode_space(text);
    // The view points into spaced, which must therefore outlive it. White space was trimmed first,
    // so a leading space behind a NUL stays, shifts the layout and gets the text refused.
    std::string_view t = trim_nuls(spaced);
    // The length test comes first and keeps the indexes up to 16 in range. Only the separators are
    // tested here: 2021:05:03 10:20:30 becomes 2021-05-03T10:20:30, which parse_date_time_text
    // then judges.
    if (t.size() < kDateLength || t[4] != ':' || t[7] != ':' || t[10] != ' ' || t[13] != ':' ||
        t[16] != ':') {
        return std::nullopt;
    }
    std::string date(t.substr(0, kDateLength));
    date[4] = '-';
    date[7] = '-';
    date[10] = 'T';
    if (!parse_date_time_text(date)) return std::nullopt;
    return date;
}

std::optional<std::string> check_date_text(std::string_view text) {
    std::optional<platform::LocalTime> t = parse_date_time_text(text);
    if (!t) return std::nullopt;
    if (t->year < 1900 || t->year > platform::local_now().year + 1) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> read_exif_date(const fs::path& path) {
    InputFile in;
    if (!in.open(path)) return std::nullopt;
    std::optional<ByteSource> source = find_exif_tiff(in);
    if (!source) return std::nullopt;
    return exif_date_in(*source);
}

std::optional<std::string> scan_date_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kDateLength) return std::nullopt;
    // 20 bytes give windows at 0 and 1. A window with the right separators but an impossible date
    // does not end the search, which moves on by one byte.
    for (std::size_t s = 0; s + kDateLength <= bytes.size(); ++s) {
        std::span<const std::uint8_t> w = bytes.subspan(s, kDateLength);
        if (!is_digit(w[0]) || !is_digit(w[1]) || !is_digit(w[2]) || !is_digit(w[3])) continue;
        if (w[4] != ':' || w[7] != ':' || w[13] != ':' || w[16] != ':' || w[10] != ' ') continue;
        std::string_view text(reinterpret_cast<const char*>(w.data()), w.size());
        if (!platform::is_valid_utf8(text)) continue;
        if (std::optional<std::string> date = parse_exif_datetime(text)) return date;
    }
    return std::nullopt;
}

std::string capture_date(const fs::path& path) {
    const std::string ext = lower_extension(path);
    // Videos never reach the EXIF reader or the byte scan; any other extension takes the photo
    // path.
    if (media_kind_for_extension(ext) == std::optional<std::string_view>("video")) {
        if (std::optional<std::string> date = video_date(path)) {
            if (std::optional<std::string> checked = check_date_text(*date)) return *checked;
        }
        return file_time_text(path);
    }

    std::optional<std::string> found;
    if (ext != "heic" && ext != "heif") found = read_exif_date(path);
    if (!found) found = raw_scan(path);
    if (found) {
        // The year check comes after the choice of source: an EXIF date in 1850 is not followed by
        // a byte scan but goes straight to the file time.
        if (std::optional<std::string> checked = check_date_text(*found)) return *checked;
    }
    return file_time_text(path);
}

}  // namespace mirelda
