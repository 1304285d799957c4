/*
 * Tells photos from videos by two things that must agree: the extension, looked up in two fixed
 * lists, and the first bytes of the file, compared with the signature of that extension.
 * read_media_kind takes a path through both, in that order, and detect_media_kind turns its errors
 * into none. An extension added to a list needs its branch in header_matches too, or its files are
 * turned away. The signature tests all end in has_at, so a header that is too short fails them and
 * is not read past its end.
 */
#include "core/files/kinds.h"

#include <algorithm>
#include <array>

#include "core/files/components.h"
#include "platform/raw_file.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPhoto = "photo";
constexpr std::string_view kVideo = "video";

// The count must be exact: one too many would leave an empty entry at the end, and "" (no
// extension) would then count as a photo.
constexpr std::array<std::string_view, 18> kPhotoExtensions = {"jpg",  "jpeg", "png",  "gif",  "bmp", "tif",
                                                               "tiff", "webp", "heic", "heif", "dng", "cr2",
                                                               "cr3",  "nef",  "arw",  "orf",  "rw2", "raf"};
constexpr std::array<std::string_view, 9> kVideoExtensions = {"mp4", "mov", "m4v",  "avi", "mkv",
                                                              "3gp", "mts", "webm", "m2ts"};

// Two transport-stream packets for mts and m2ts, 32 bytes for everything else.
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kStreamHeaderBytes = 376;
constexpr std::size_t kStreamPacket = 188;
// AVCHD and Blu-ray files (the usual .mts and .m2ts) put a 4-byte time code
// before every 188-byte packet.
constexpr std::size_t kTimedPrefix = 4;
// 192 bytes, so the packet marks "G" lie at 4 and 4 + 192 = 196, both within the 376 bytes read.
constexpr std::size_t kTimedPacket = kStreamPacket + kTimedPrefix;

// True when `bytes` lie at `offset` within the header (a check past its end fails).
bool has_at(std::span<const unsigned char> header, std::size_t offset, std::string_view bytes) {
    // The sizes are unsigned, so the offset is checked before the subtraction: for 3 bytes and
    // offset 8, 3 - 8 would wrap to a huge number and pass.
    if (offset > header.size() || header.size() - offset < bytes.size()) return false;
    return std::equal(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool header_matches(std::string_view ext, std::span<const unsigned char> h) {
    if (ext == "jpg" || ext == "jpeg") return has_at(h, 0, "\xFF\xD8\xFF");
    if (ext == "png") return has_at(h, 0, "\x89PNG\r\n\x1A\n");
    if (ext == "gif") return has_at(h, 0, "GIF87a") || has_at(h, 0, "GIF89a");
    if (ext == "bmp") return has_at(h, 0, "BM");
    // RIFF alone also fits avi; the form name at 8 tells them apart, and bytes 4 to 7 hold the
    // size, which varies.
    if (ext == "webp") return has_at(h, 0, "RIFF") && has_at(h, 8, "WEBP");
    if (ext == "tif" || ext == "tiff" || ext == "dng" || ext == "nef" || ext == "arw" || ext == "rw2") {
        return is_tiff_header(h);
    }
    if (ext == "cr2") return is_tiff_header(h) && has_at(h, 8, "CR");
    if (ext == "orf") return has_at(h, 0, "IIRO") || has_at(h, 0, "MMOR") || is_tiff_header(h);
    if (ext == "raf") return has_at(h, 0, "FUJIFILM");
    if (ext == "cr3") return has_ftyp_brand(h, {"crx "});
    if (ext == "heic" || ext == "heif") {
        return has_ftyp_brand(h, {"heic", "heif", "heix", "hevc", "hevx", "mif1", "msf1", "heim", "heis"});
    }
    if (ext == "mp4" || ext == "m4v") return has_at(h, 4, "ftyp");
    if (ext == "mov") return has_at(h, 4, "ftyp") || is_quicktime_atom(h);
    if (ext == "3gp") return has_ftyp_brand(h, {"3gp", "3g2"});
    if (ext == "avi") return has_at(h, 0, "RIFF") && has_at(h, 8, "AVI ");
    if (ext == "mkv" || ext == "webm") return has_at(h, 0, "\x1A\x45\xDF\xA3");
    if (ext == "mts" || ext == "m2ts") {
        // One "G" would fit any file that begins with that letter, so a second is asked for one
        // packet on. A plain stream thus needs at least 189 bytes, a timed one 197.
        return (has_at(h, 0, "G") && has_at(h, kStreamPacket, "G")) ||
               (has_at(h, kTimedPrefix, "G") && has_at(h, kTimedPrefix + kTimedPacket, "G"));
    }
    return false;
}

}  // namespace

std::string lower_extension(const fs::path& path) {
    auto name = last_name(path);
    if (!name) return {};
    const std::string& text = name->native();
    std::size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string_view ext = std::string_view(text).substr(dot + 1);
    if (!platform::is_valid_utf8(ext)) return {};
    return ascii_lower(platform::trim_unicode_space(ext));
}

// Compares exactly, so "JPG" gives none: pass it what lower_extension gives. The view returned
// points at a constant and stays valid.
std::optional<std::string_view> media_kind_for_extension(std::string_view extension) {
    if (std::find(kPhotoExtensions.begin(), kPhotoExtensions.end(), extension) != kPhotoExtensions.end()) {
        return kPhoto;
    }
    if (std::find(kVideoExtensions.begin(), kVideoExtensions.end(), extension) != kVideoExtensions.end()) {
        return kVideo;
    }
    return std::nullopt;
}

Result<std::optional<std::string_view>> read_media_kind(const fs::path& path) {
    std::string ext = lower_extension(path);
    auto kind = media_kind_for_extension(ext);
    if (!kind) return std::optional<std::string_view>();

    std::array<unsigned char, kStreamHeaderBytes> buffer{};
    std::size_t want = (ext == "mts" || ext == "m2ts") ? kStreamHeaderBytes : kHeaderBytes;
    platform::RawFile in;
    TRY(in.open_read_only(path));
    // One read, as the file system answers it: fewer bytes are checked as they stand.
    const std::size_t n = TRY(in.read_some(buffer.data(), want));

    // Only the n bytes read are passed on, so the zeros left in the buffer do not count as
    // content; an empty file gives none, not an error.
    if (!header_matches(ext, std::span<const unsigned char>(buffer.data(), n)))
        return std::optional<std::string_view>();
    return kind;
}

std::optional<std::string_view> detect_media_kind(const fs::path& path) {
    Result<std::optional<std::string_view>> kind = read_media_kind(path);
    return kind.ok() ? kind.value() : std::nullopt;
}

bool is_system_entry(std::string_view name) {
    std::string lowered = ascii_lower(platform::trim_unicode_space(name));
    if (lowered.empty()) return false;
    if (lowered.front() == '$' || lowered.front() == '.') return true;
    static constexpr std::array<std::string_view, 6> kNames = {
        "recycler", "recovery", "found.000", "config.msi", "node_modules", "system volume information"};
    return std::find(kNames.begin(), kNames.end(), lowered) != kNames.end();
}

bool is_tiff_header(std::span<const unsigned char> header) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL: without it "MM\0\x2A" would end at "MM" and match any file that
    // begins so.
    return has_at(header, 0, "II\x2A\0"sv) || has_at(header, 0, "MM\0\x2A"sv);
}

bool has_ftyp_brand(std::span<const unsigned char> header, std::initializer_list<std::string_view> brands) {
    if (header.size() < 12 || !has_at(header, 4, "ftyp")) return false;
    for (std::string_view brand : brands) {
        // A shorter brand is a prefix: "3gp" accepts "3gp4" and "3gp5".
        if (has_at(header, 8, brand.substr(0, 4))) return true;
    }
    return false;
}

// An atom begins with its 4-byte size, then its 4-byte type, hence the offset; this lets through
// mov files without a leading "ftyp".
bool is_quicktime_atom(std::span<const unsigned char> header) {
    for (std::string_view atom : {"free", "mdat", "moov", "pnot", "skip", "wide"}) {
        if (has_at(header, 4, atom)) return true;
    }
    return false;
}

}  // namespace mirelda
