#include "catalog/dates.h"

#include <array>
#include <vector>

#include "catalog/decode/byte_cursor.h"
#include "catalog/decode/exif_source.h"
#include "catalog/decode/input_file.h"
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
constexpr std::uint16_t kExifIfdPointer = 0x8769;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kDateTimeDigitized = 0x9004;
constexpr std::uint16_t kTypeAscii = 2;

std::string_view trim_nuls(std::string_view s) {
    while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    return s;
}

struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> field{};
};

// The entries of the directory at `offset`, or none when it cannot be read whole.
std::optional<std::vector<IfdEntry>> read_ifd(TiffSource& source, std::uint64_t offset,
                                              ByteCursor::Order order) {
    std::optional<Bytes> count_bytes = source.read(offset, 2);
    if (!count_bytes) return std::nullopt;
    const std::uint16_t count = ByteCursor(*count_bytes, order).u16();
    std::optional<Bytes> raw = source.read(offset + 2, std::size_t{count} * 12);
    if (!raw) return std::nullopt;
    ByteCursor c(*raw, order);
    std::vector<IfdEntry> entries(count);
    for (IfdEntry& e : entries) {
        e.tag = c.u16();
        e.type = c.u16();
        e.count = c.u32();
        std::span<const std::uint8_t> field = c.bytes(4);
        if (!c.ok()) return std::nullopt;
        std::copy(field.begin(), field.end(), e.field.begin());
    }
    return entries;
}

const IfdEntry* find_entry(const std::vector<IfdEntry>& entries, std::uint16_t tag) {
    for (const IfdEntry& e : entries) {
        if (e.tag == tag) return &e;
    }
    return nullptr;
}

unsigned type_size(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3:
        case 8:
            return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;  // LONG, SLONG, FLOAT, IFD
        case 5:
        case 10:
        case 12:
            return 8;  // RATIONAL, SRATIONAL, DOUBLE
        default:
            return 0;
    }
}

// The value's bytes (inline in the entry up to 4 bytes, else at its offset);
// none for an unknown type or a value lying past the end of the data.
std::optional<Bytes> value_bytes(TiffSource& source, const IfdEntry& e, ByteCursor::Order order) {
    const std::uint64_t size = std::uint64_t{type_size(e.type)} * e.count;
    if (type_size(e.type) == 0) return std::nullopt;
    if (size <= 4) return Bytes(e.field.begin(), e.field.begin() + static_cast<std::ptrdiff_t>(size));
    const std::uint32_t offset = ByteCursor(e.field, order).u32();
    return source.read(offset, static_cast<std::size_t>(size));
}

// The first number of an unsigned BYTE, SHORT, LONG or IFD value.
std::optional<std::uint32_t> first_uint(TiffSource& source, const IfdEntry& e, ByteCursor::Order order) {
    if (e.count == 0 || (e.type != 1 && e.type != 3 && e.type != 4 && e.type != 13)) return std::nullopt;
    std::optional<Bytes> bytes = value_bytes(source, e, order);
    if (!bytes) return std::nullopt;
    ByteCursor c(*bytes, order);
    auto v = static_cast<std::uint32_t>(c.uint_of(type_size(e.type)));
    if (!c.ok()) return std::nullopt;
    return v;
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
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// The value as text, for the second attempt on a date field.
std::optional<std::string> render_value(std::uint16_t type, const Bytes& bytes) {
    if (type != 1 && type != kTypeAscii && type != 7) return std::nullopt;
    std::string out;
    bool first = true;
    for (std::string_view s : split_strings(bytes)) {
        if (!first) out += ", ";
        out += platform::to_valid_utf8(s);
        first = false;
    }
    return out;
}

std::optional<std::string> date_of_field(TiffSource& source, const IfdEntry& e, ByteCursor::Order order) {
    std::optional<Bytes> bytes = value_bytes(source, e, order);
    if (!bytes) return std::nullopt;  // a value past the end counts as a missing field
    if (e.type == kTypeAscii) {
        for (std::string_view s : split_strings(*bytes)) {
            if (!platform::is_valid_utf8(s)) continue;
            if (std::optional<std::string> date = parse_exif_datetime(s)) return date;
        }
    }
    if (std::optional<std::string> text = render_value(e.type, *bytes)) return parse_exif_datetime(*text);
    return std::nullopt;
}

std::optional<std::string> exif_date_in(TiffSource& source) {
    std::optional<TiffHeader> header = read_tiff_header(source);
    if (!header) return std::nullopt;
    const std::uint32_t ifd0_offset = header->first_ifd;
    const ByteCursor::Order order = header->order;

    std::optional<std::vector<IfdEntry>> ifd0 = read_ifd(source, ifd0_offset, order);
    if (!ifd0) return std::nullopt;
    const IfdEntry* pointer = find_entry(*ifd0, kExifIfdPointer);
    if (pointer == nullptr) return std::nullopt;
    std::optional<std::uint32_t> exif_offset = first_uint(source, *pointer, order);
    if (!exif_offset) return std::nullopt;
    std::optional<std::vector<IfdEntry>> exif = read_ifd(source, *exif_offset, order);
    if (!exif) return std::nullopt;

    for (std::uint16_t tag : {kDateTimeOriginal, kDateTimeDigitized}) {
        const IfdEntry* e = find_entry(*exif, tag);
        if (e == nullptr) continue;
        if (std::optional<std::string> date = date_of_field(source, *e, order)) return date;
    }
    return std::nullopt;
}

std::optional<std::string> raw_scan(const fs::path& path) {
    platform::RawFile file;
    if (file.open_read(path) != 0) return std::nullopt;
    Bytes head(kDateScanBytes);
    // One read, as the date text is looked for near the start only.
    std::ptrdiff_t n = file.read_some(head.data(), head.size());
    if (n <= 0) return std::nullopt;
    head.resize(static_cast<std::size_t>(n));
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
    std::string_view t = trim_nuls(spaced);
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
    std::optional<TiffSource> source = find_exif_tiff(in);
    if (!source) return std::nullopt;
    return exif_date_in(*source);
}

std::optional<std::string> scan_date_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kDateLength) return std::nullopt;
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
        if (std::optional<std::string> checked = check_date_text(*found)) return *checked;
    }
    return file_time_text(path);
}

}  // namespace mirelda
