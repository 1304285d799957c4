// Recognising an update download and taking the installer out of a ZIP
// archive, on archives made by the test.
#include "update/installer_extraction.h"

#include <gtest/gtest.h>

#include "update/zip_maker.h"
#include "update/zip_reader.h"

namespace mirelda::update {
namespace {

using test::deb_bytes;
using test::make_zip;
using test::ZipItem;

// 64 MiB, far above what the table's archives hold, so the cap plays a part only where a test
// passes a smaller one.
constexpr std::size_t kCap = 64 * 1024 * 1024;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The installer's bytes, or the failure's text prefixed with "error: ".
std::string outcome(const std::string& download, std::size_t cap = kCap) {
    // The prefix keeps a failure apart from an installer's bytes, so one string comparison covers
    // both outcomes.
    auto r = extract_installer(bytes_of(download), cap);
    return r.ok() ? r.value() : "error: " + error_text(r.error());
}

const std::string kPackage = deb_bytes("the package's members");
// 2017 bytes, mostly one repeated letter: enough to give a deflated stream that can be cut or
// damaged.
const std::string kNotes = "Notes de version\n" + std::string(2000, 'n');

// `download` is the raw input, and `expected` either the installer's bytes or a failure's text
// with its prefix.
struct Case {
    const char* name;
    std::string download;
    std::string expected;
};

class Extraction : public ::testing::TestWithParam<Case> {};

TEST_P(Extraction, GivesTheInstallerOrTheText) {
    EXPECT_EQ(outcome(GetParam().download), GetParam().expected);
}

const std::string kUnknown = "error: Format d’installeur non reconnu.";
const std::string kNotFound = "error: Installeur introuvable dans l’archive.";
const std::string kEocdMissing =
    "error: Archive de mise à jour illisible : invalid Zip archive: Could not find EOCD";
// An archive without entries is still recognised as a ZIP, so the answer is that the installer was
// not found, not that the format is unknown.
std::string zip_only_end() {
    return make_zip({});
}
std::string cut_after_local_header() {
    std::string z = make_zip({{"a.deb", kPackage}});
    // A local header's fixed 30 bytes and the 5 of the name fit into 60, so the start still looks
    // like a ZIP, while the end record at the tail is cut off.
    return z.substr(0, 60);
}

// After an entry's name and data come its method (0 stored, 8 deflated, 12 bzip2), its flags (1
// encrypted), a wrong checksum, the bytes cut from its stream and a damaged stream. The rows in
// pairs show that entries are taken in order and the search ends at the first installer: an
// encrypted text before it fails the whole archive, the same text after it is never reached. The
// ending .deb matches in either case, but not with a trailing space or as a folder.
INSTANTIATE_TEST_SUITE_P(
    Downloads, Extraction,
    ::testing::Values(
        Case{"Empty", "", kUnknown}, Case{"ThreeBytes", "PK\x03", kUnknown},
        Case{"WindowsProgram", "MZ\x90\x00\x03\x00\x00\x00\x04\x00", kUnknown},
        Case{"SpanningMarker", std::string("PK\x07\x08", 4) + "0123456789", kUnknown},
        Case{"ArchiveNotADebianPackage", "!<arch>\nother-member    0   ", kUnknown},
        Case{"BareDebianPackage", kPackage, kPackage},
        Case{"BareDebianPackageGnuName", deb_bytes("x", true), deb_bytes("x", true)},
        Case{"OnlyTheEndRecord", zip_only_end(), kNotFound},
        Case{"NoEndRecord", cut_after_local_header(), kEocdMissing},
        Case{"DeflatedAfterDeflatedText", make_zip({{"notes.txt", kNotes}, {"x64/Mirelda.DEB", kPackage}}),
             kPackage},
        Case{"Stored", make_zip({{"mirelda.deb", kPackage, 0}}), kPackage},
        Case{"WholeNameIsTheExtension", make_zip({{".deb", kPackage}}), kPackage},
        Case{"NearMissNames",
             make_zip(
                 {{"produit.debx", "a"}, {"produit.deb.txt", "b"}, {"produit.deb ", "c"}, {"dir.deb/", ""}}),
             kNotFound},
        Case{"FirstOfTwoInstallers", make_zip({{"a.deb", kPackage}, {"b.deb", "second"}}), kPackage},
        Case{"EncryptedEntryBefore", make_zip({{"secret.txt", "x", 0, 1}, {"a.deb", kPackage}}),
             "error: Archive de mise à jour illisible : unsupported Zip archive: Password required to "
             "decrypt file"},
        Case{"EncryptedEntryAfter", make_zip({{"a.deb", kPackage}, {"secret.txt", "x", 0, 1}}), kPackage},
        Case{"OtherMethodBefore", make_zip({{"data.bz2", "x", 12}, {"a.deb", kPackage}}),
             "error: Archive de mise à jour illisible : unsupported Zip archive: Compression method not "
             "supported"},
        Case{"OtherMethodInstaller", make_zip({{"a.deb", kPackage, 12}}),
             "error: Archive de mise à jour illisible : unsupported Zip archive: Compression method not "
             "supported"},
        Case{"CorruptEntryAfter", make_zip({{"a.deb", kPackage}, {"b.txt", kNotes, 8, 0, true, 0, true}}),
             kPackage},
        Case{"WrongChecksum", make_zip({{"a.deb", kPackage, 8, 0, true}}),
             "error: Lecture de l’installeur impossible : Invalid checksum"},
        Case{"CutDeflateStream", make_zip({{"a.deb", kNotes, 8, 0, false, 3}}),
             "error: Lecture de l’installeur impossible : incomplete deflate stream"},
        Case{"CorruptDeflateStream", make_zip({{"a.deb", kNotes, 8, 0, false, 0, true}}),
             "error: Lecture de l’installeur impossible : corrupt deflate stream"},
        Case{"EmptyInstaller", make_zip({{"a.deb", "", 0}}), "error: L’installeur dans l’archive est vide."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Extraction, StopsAnEntryThatInflatesPastTheCap) {
    // 1048576 zeros deflate to very little, so the archive itself is small and the cap must act on
    // the inflated bytes. A cap of exactly that size lets the entry through.
    std::string zeros(1 << 20, '\0');
    EXPECT_EQ(outcome(make_zip({{"a.deb", zeros}}), 4096),
              "error: Lecture de l’installeur impossible : entry larger than 4096 bytes");
    EXPECT_EQ(outcome(make_zip({{"a.deb", zeros}}), zeros.size()), zeros);
}

// Works on the reader alone, without the search for an installer: entries are reached by index,
// and their names keep the folder part.
TEST(ZipReader, ListsEntriesInDirectoryOrderWithTheirWholeNames) {
    std::string z = make_zip({{"docs/notes.txt", kNotes}, {"x64/b.deb", "b", 0}});
    // The view does not own its bytes, so the archive's string is kept in a variable for the whole
    // test.
    auto archive = ZipArchive::open(bytes_of(z));
    ASSERT_TRUE(archive.ok()) << error_text(archive.error());
    ASSERT_EQ(archive->entry_count(), 2u);
    auto first = archive->open_entry(0);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->name, "docs/notes.txt");
    // The text already in the buffer must survive: the entry's bytes are added behind it.
    std::string data = "kept:";
    ASSERT_TRUE(read_entry_whole(first.value(), data, kCap).ok());
    EXPECT_EQ(data, "kept:" + kNotes);
    EXPECT_EQ(archive->open_entry(1)->name, "x64/b.deb");
}

TEST(ZipReader, RefusesADirectoryOffsetPastTheEnd) {
    // Without an archive comment the end record is the last 22 bytes, so its byte 19 is the third
    // from the end. That is the offset's highest byte, as ZIP numbers are little-endian; 0x7f
    // there makes the offset at least 2130706432, far past this small archive.
    std::string z = make_zip({{"a.deb", kPackage}});
    // The directory's offset is the end record's bytes 16..19.
    z[z.size() - 3] = '\x7f';
    auto archive = ZipArchive::open(bytes_of(z));
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(error_text(archive.error()), "invalid Zip archive: Invalid CDFH offset in EOCD");
}

}  // namespace
}  // namespace mirelda::update
