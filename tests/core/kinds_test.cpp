/*
 * Checks how files are recognised as photos or videos, and which folder entries are skipped as
 * system ones. A file's lowered extension first selects the kind and the signature to expect, then
 * its first bytes must agree, so neither a name nor contents alone are enough. The extension and
 * signature helpers are tested on plain strings, detection on small files written to a fresh
 * folder, and last on real camera files when the corpus is there.
 */
#include "core/files/kinds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "support/corpus.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(LowerExtension, Table) {
    struct Case {
        fs::path path;
        std::string expected;
    };
    // A dot at the start of a name begins no extension, so .hidden has none. A trailing slash is
    // ignored, and a backslash is an ordinary character that stays in the extension.
    const Case cases[] = {
        {"IMG_0001.JPG", "jpg"},
        {"/a/b/archive.tar.GZ", "gz"},
        {".hidden", ""},
        {"noext", ""},
        {"/a/b/..", ""},
        {"photo.", ""},
        {"photo. JpEg ", "jpeg"},        // trimmed, then lowered
        {"photo.\xC3\x89", "\xC3\x89"},  // only A-Z are lowered
        {"photo.j\xFF", ""},             // not UTF-8
        {"dir.d/file", ""},
        {"dir/a.Mp4/", "mp4"},
        {"a.b\\c", "b\\c"},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_extension(c.path), c.expected) << c.path;
}

TEST(MediaKindForExtension, Table) {
    for (const char* e : {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "dng",
                          "cr2", "cr3", "nef", "arw", "orf", "rw2", "raf"})
        EXPECT_EQ(media_kind_for_extension(e), "photo") << e;
    for (const char* e : {"mp4", "mov", "m4v", "avi", "mkv", "3gp", "mts", "webm", "m2ts"})
        EXPECT_EQ(media_kind_for_extension(e), "video") << e;
    // The lookup expects an extension that is already lowered: "JPG" has no kind, so callers must
    // pass the name through lower_extension first.
    for (const char* e : {"JPG", "avif", "jxl", "", "jp", "jpgx", "flv"})
        EXPECT_EQ(media_kind_for_extension(e), std::nullopt) << e;
}

// The TIFF header is a byte order mark, II for little endian or MM for big endian, then the number
// 42 in that order. The s suffix keeps the zero byte, where a plain C string would end.
std::string tiff_le() {
    return "II\x2A\0"s;
}
std::string tiff_be() {
    return "MM\0\x2A"s;
}
// Builds the start of an ISO media file: four size bytes, the box type at offset 4 and the brand
// at offset 8. The size bytes stand in a literal of their own because the f of ftyp is a hex
// digit, and "\x18f" would be read as one escape.
std::string ftyp(const std::string& brand) {
    return "\0\0\0\x18"s + "ftyp" + brand + "\0\0\0\0"s;
}
// Fills up to n bytes, but also cuts a longer string down to n, since resize works both ways.
std::string pad(std::string s, std::size_t n, char c = '\0') {
    s.resize(n, c);
    return s;
}

TEST(DetectMediaKind, FirstBytes) {
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::string_view> expected;
    };
    const std::string png = "\x89PNG\r\n\x1A\n"s;
    // Many signatures appear whole and again cut short or with a wrong byte, as with 7 of the 8
    // PNG bytes or 11 of the 12 that reach the end of a brand. PNG bytes under a .jpg name give no
    // kind. For .mts and .m2ts the sync byte G must stand at offsets 0 and 188, or at 4 and 196
    // when each packet has a time code. A block of 189 bytes with a zero at offset 188 therefore
    // fails.
    const Case cases[] = {
        {"x.jpg", png, std::nullopt},
        {"x.jpg", "\xFF\xD8", std::nullopt},
        {"x.jpg", "\xFF\xD8\xFF", "photo"},
        {"x.JPEG", "\xFF\xD8\xFF\xE0" + pad("", 40), "photo"},
        {"x.jpg", "", std::nullopt},
        {"x.png", png, "photo"},
        {"x.png", png.substr(0, 7), std::nullopt},
        {"x.gif", "GIF89a", "photo"},
        {"x.gif", "GIF87a", "photo"},
        {"x.gif", "GIF88a", std::nullopt},
        {"x.bmp", "BM", "photo"},
        {"x.bmp", "B", std::nullopt},
        {"x.webp", "RIFF\0\0\0\0WEBP"s, "photo"},
        {"x.webp", "RIFF\0\0\0\0AVI "s, std::nullopt},
        {"x.tif", tiff_le(), "photo"},
        {"x.tiff", tiff_be(), "photo"},
        {"x.dng", tiff_le(), "photo"},
        {"x.nef", tiff_be(), "photo"},
        {"x.arw", tiff_le(), "photo"},
        {"x.rw2", tiff_le(), "photo"},
        {"x.tif", "II\x2A", std::nullopt},
        {"x.tif", "II\0\x2A"s, std::nullopt},
        {"x.cr2", tiff_le() + "\x10\0\0\0CR"s, "photo"},
        {"x.cr2", tiff_le() + "\x10\0\0\0"s, std::nullopt},
        {"x.cr2", pad(tiff_le(), 12), std::nullopt},
        {"x.orf", tiff_le(), "photo"},
        {"x.orf", "IIRO", "photo"},
        {"x.orf", "MMOR", "photo"},
        {"x.orf", "IIRS", std::nullopt},
        {"x.raf", "FUJIFILMCCD-RAW", "photo"},
        {"x.raf", "FUJIFIL", std::nullopt},
        {"x.cr3", ftyp("crx "), "photo"},
        {"x.cr3", ftyp("crx2"), std::nullopt},
        {"x.heic", ftyp("heic"), "photo"},
        {"x.heif", ftyp("mif1"), "photo"},
        {"x.heic", ftyp("heis"), "photo"},
        {"x.heic", ftyp("avif"), std::nullopt},
        {"x.heic", ftyp("heic").substr(0, 11), std::nullopt},
        {"x.mp4", ftyp("isom"), "video"},
        {"x.mp4", ftyp("zzzz"), "video"},
        {"x.m4v",
         "\0\0\0\x18"
         "ftyp"s,
         "video"},
        {"x.mp4",
         "\0\0\0\x18"
         "ftyp"s.substr(0, 7),
         std::nullopt},
        {"x.mp4", "\0\0\0\x08mdat"s, std::nullopt},
        {"x.mov", "\0\0\0\x08mdat"s, "video"},
        {"x.mov", "\0\0\0\x08wide"s, "video"},
        {"x.mov", ftyp("qt  "), "video"},
        {"x.mov", "\0\0\0\x08junk"s, std::nullopt},
        {"x.3gp", ftyp("3gp5"), "video"},
        {"x.3gp", ftyp("3g2a"), "video"},
        {"x.3gp", ftyp("isom"), std::nullopt},
        {"x.avi", "RIFF\0\0\0\0AVI "s, "video"},
        {"x.avi", "RIFF\0\0\0\0AVIX"s, std::nullopt},
        {"x.mkv", "\x1A\x45\xDF\xA3", "video"},
        {"x.webm", "\x1A\x45\xDF\xA3\x9F", "video"},
        {"x.mkv", "\x1A\x45\xDF", std::nullopt},
        {"x.mts", pad("G", 188), std::nullopt},
        {"x.mts", pad("G", 189), std::nullopt},
        {"x.mts", pad("G", 188) + pad("G", 188), "video"},
        {"x.m2ts", pad("G", 188) + "G", "video"},  // the second sync byte is all it needs
        {"x.m2ts", pad("G", 188) + pad("H", 188), std::nullopt},
        // Packets of 192 bytes, each after a 4-byte time code (camera AVCHD files).
        {"x.mts", pad(pad("", 4) + "G", 192) + pad("", 4) + "G", "video"},
        {"x.m2ts", pad(pad("", 4) + "G", 192) + pad("", 4), std::nullopt},
        {"x.mts", pad(pad("", 4) + "G", 192) + "G" + pad("", 8), std::nullopt},
        {"x.txt", "\xFF\xD8\xFF", std::nullopt},
        {"noext", "\xFF\xD8\xFF", std::nullopt},
    };
    fs::path dir = test::fresh_dir("kinds");
    int i = 0;
    for (const auto& c : cases) {
        // One folder per case, so that the same name can hold different bytes.
        fs::path file = dir / std::to_string(i++) / c.name;
        test::write_file(file, c.bytes);
        // The counter has already moved on, so i - 1 is the number of the failing row.
        EXPECT_EQ(detect_media_kind(file), c.expected) << c.name << " #" << i - 1;
    }
}

TEST(DetectMediaKind, UnreadableFilesHaveNoKind) {
    fs::path dir = test::fresh_dir("kinds");
    EXPECT_EQ(detect_media_kind(dir / "missing.jpg"), std::nullopt);
    // A folder can carry a photo's name. It exists, but reading it as a file fails.
    fs::create_directory(dir / "folder.jpg");
    EXPECT_EQ(detect_media_kind(dir / "folder.jpg"), std::nullopt);
    // read_media_kind says why, where detect_media_kind has no kind.
    struct Case {
        const char* name;
        int error;  // 0: no kind, without an error
    };
    test::write_file(dir / "texte.jpg", "pas une photo");
    // For missing.txt the extension already rules out a kind, so the absent file is not an error.
    // For missing.jpg the contents are needed, and ENOENT is reported.
    const Case cases[] = {
        {"missing.jpg", ENOENT}, {"folder.jpg", EISDIR}, {"texte.jpg", 0}, {"missing.txt", 0}};
    for (const Case& c : cases) {
        const Result<std::optional<std::string_view>> kind = read_media_kind(dir / c.name);
        EXPECT_EQ(test::error_number(kind), c.error) << c.name;
        // The value may be read only when the result is not an error.
        if (kind.ok()) {
            EXPECT_EQ(kind.value(), std::nullopt) << c.name;
        }
    }
}

TEST(DetectMediaKind, RealFiles) {
    const fs::path corpus = MIRELDA_CORPUS;
    MIRELDA_SKIP_WITHOUT_CORPUS(corpus);
    struct Case {
        const char* rel;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        {"formats/jpeg/beach_DNL_marker.jpg", "photo"},
        {"formats/webp/Photo_2.webp", "photo"},
        {"heif/IMG_2927.HEIC", "photo"},
        {"video/Canon_MVI_4823.AVI", "video"},
        {"video/Sony_ILCE-7M3.mts", "video"},
        {"video/iPhone6_with-gps.mov", "video"},
        {"video/sample.3gp", "video"},
        {"video/sample.mkv", "video"},
        {"video/sample_iPod.m4v", "video"},
        {"formats/corrupt/empty_0_bytes.jpg", std::nullopt},
        {"formats/other/jxl.jxl", std::nullopt},
    };
    for (const auto& c : cases) {
        fs::path file = corpus / c.rel;
        // A missing corpus file is recorded as a failure, and the loop goes on so that the other
        // files are still checked.
        if (!fs::exists(file)) {
            ADD_FAILURE() << "corpus file missing: " << file;
            continue;
        }
        EXPECT_EQ(detect_media_kind(file), c.expected) << c.rel;
    }
}

TEST(IsSystemEntry, Table) {
    struct Case {
        std::string name;
        bool expected;
    };
    // Blanks around the name and letter case are ignored. Names starting with a dot or a dollar
    // sign count as system entries, down to "$" alone, while the listed names must match in full:
    // Recovery2 and found.001 are ordinary names.
    const Case cases[] = {
        {"  $RECYCLE.BIN  ", true},
        {"System Volume Information", true},
        {"NODE_MODULES", true},
        {"recycler", true},
        {"Recovery", true},
        {"FOUND.000", true},
        {"Config.Msi", true},
        {".mirelda", true},
        {".mirrelda", true},
        {".git", true},
        {"\t.DS_Store", true},
        {"$", true},
        {"Recovery2", false},
        {"found.001", false},
        {"node_modules2", false},
        {"Vacances", false},
        {"a.jpg", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_system_entry(c.name), c.expected) << "[" << c.name << "]";
}

TEST(SignatureHelpers, LengthsAreChecked) {
    // The span only points into the string. A temporary passed here lives until the end of the
    // full expression, which covers the check but would not cover a span kept for later.
    auto span = [](const std::string& s) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    const std::string box = ftyp("3gp4");
    // A wanted brand matches as a prefix, so "3gp" accepts the brand 3gp4 while "3gp5" does not.
    EXPECT_TRUE(has_ftyp_brand(span(box), {"3gp"}));
    EXPECT_FALSE(has_ftyp_brand(span(box), {"3gp5"}));
    // With 11 bytes the brand is cut to three characters. It is refused even though the wanted
    // "3g" could still be compared.
    EXPECT_FALSE(has_ftyp_brand(span(box.substr(0, 11)), {"3g"}));
    EXPECT_TRUE(has_ftyp_brand(span(box), {"isom", "3gp4"}));
    EXPECT_TRUE(is_tiff_header(span(tiff_be())));
    EXPECT_FALSE(is_tiff_header(span(tiff_be().substr(0, 3))));
    // The atom name is looked for at offset 4, after the size.
    for (const char* atom : {"free", "mdat", "moov", "pnot", "skip", "wide"})
        EXPECT_TRUE(is_quicktime_atom(span("\0\0\0\0"s + atom))) << atom;
    EXPECT_FALSE(is_quicktime_atom(span("\0\0\0\0moo"s)));
    // An ftyp box is no QuickTime atom here; has_ftyp_brand deals with it.
    EXPECT_FALSE(is_quicktime_atom(span("\0\0\0\0ftyp"s)));
}

}  // namespace
}  // namespace mirelda
