// The local-file scope and byte ranges, as both window backends use them.
#include "platform/local_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_env.h"

namespace mirelda::platform {
namespace {

namespace fs = std::filesystem;
using Kind = ByteRange::Kind;

TEST(ByteRanges, HeadersAreReadAgainstTheFileSize) {
    struct Case {
        const char* header;
        std::uint64_t size;
        // The most bytes one answer may hold; 0 sets no such bound.
        std::uint64_t cap;
        Kind kind;
        std::uint64_t first;
        std::uint64_t last;
    };
    // Both ends are inclusive, so all of a 10-byte file is 0 to 9, and "bytes=-3" is its last
    // three bytes, 7 to 9. A well-formed range with no byte in the file is Unsatisfiable. A header
    // that cannot be used, such as a reversed range, several ranges, another unit or a number of
    // 2^64, is ignored and gives the Whole file. A cap of 8 cuts "bytes=90-" to 90 to 97, while
    // from 95 the file's end at 99 comes first.
    const Case cases[] = {
        {"", 10, 0, Kind::Whole, 0, 0},
        {"bytes=0-", 10, 0, Kind::Partial, 0, 9},
        {"bytes=2-5", 10, 0, Kind::Partial, 2, 5},
        {" bytes=2 - 5 ", 10, 0, Kind::Partial, 2, 5},
        {"bytes=7-", 10, 0, Kind::Partial, 7, 9},
        {"bytes=8-100", 10, 0, Kind::Partial, 8, 9},
        {"bytes=-3", 10, 0, Kind::Partial, 7, 9},
        {"bytes=-30", 10, 0, Kind::Partial, 0, 9},
        {"bytes=9-9", 10, 0, Kind::Partial, 9, 9},
        {"bytes=10-", 10, 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=10-20", 10, 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 10, 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=5-2", 10, 0, Kind::Whole, 0, 0},
        {"bytes=0-1,4-5", 10, 0, Kind::Whole, 0, 0},
        {"items=0-1", 10, 0, Kind::Whole, 0, 0},
        {"bytes=a-1", 10, 0, Kind::Whole, 0, 0},
        {"bytes=1", 10, 0, Kind::Whole, 0, 0},
        {"bytes=18446744073709551616-", 10, 0, Kind::Whole, 0, 0},
        {"bytes=0-", 100, 8, Kind::Partial, 0, 7},
        {"bytes=90-", 100, 8, Kind::Partial, 90, 97},
        {"bytes=95-", 100, 8, Kind::Partial, 95, 99},
    };
    for (const auto& c : cases) {
        ByteRange r = parse_byte_range(c.header, c.size, c.cap);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        // First and last have a meaning only for a partial answer; the zeros in the other rows are
        // not compared.
        if (c.kind == Kind::Partial) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.last, c.last) << c.header;
        }
    }
}

TEST(LocalFiles, AFileOfTheLibraryIsOpenWithItsSizeAndType) {
    fs::path lib = test::fresh_dir("lib");
    test::write_file(lib / ".mirelda" / "previews" / "4-full.jpg", "0123456789");
    LocalFile f = open_local_file(lib.string(), (lib / ".mirelda" / "previews" / "4-full.jpg").string());
    ASSERT_EQ(f.status, LocalFileStatus::Found);
    EXPECT_EQ(f.size, 10u);
    EXPECT_EQ(f.content_type, "image/jpeg");
    EXPECT_EQ(f.read_at(3, 4).value(), "3456");
    // A read that passes the end gives what is there, 2 bytes of the 100 asked for.
    EXPECT_EQ(f.read_at(8, 100).value(), "89");
    // Reading exactly at the end succeeds with an empty string; this is how a caller sees that the
    // file is finished.
    EXPECT_EQ(f.read_at(10, 4).value(), "");
    // Handed over for streaming, the descriptor stays open and the file has none.
    OwnedFd stream = f.release();
    EXPECT_TRUE(stream.is_open());
    EXPECT_EQ(f.fd(), -1);
    // Without a descriptor the read reports an error, which must not look like the empty success
    // at the end of a file.
    EXPECT_FALSE(f.read_at(0, 1).ok());
}

TEST(LocalFiles, WhatLiesOutsideOrIsNoRegularFileIsRefused) {
    fs::path root = test::fresh_dir("scope");
    fs::path lib = root / "Mirelda";
    test::write_file(lib / "a.JPG", "a");
    // A neighbour whose path begins with the same letters as the library's. Comparing the paths as
    // plain text would let it in; the match has to end at a folder boundary.
    test::write_file(root / "Mirelda-autre" / "b.jpg", "b");
    // A link that lies in the library and leads out of it: its path looks inside, so only the
    // resolved place can tell.
    fs::create_symlink(root / "Mirelda-autre", lib / "lien");
    fs::create_directories(lib / "vide");
    // A library reached through a link of its own is still the library.
    fs::create_symlink(lib, root / "raccourci");
    struct Case {
        std::optional<std::string> root;
        std::string path;
        LocalFileStatus status;
    };
    // Inside the library a missing file is NotFound; outside it is Refused like one that exists,
    // so the answer does not tell which files are there. A folder, the library itself and a
    // relative path are refused too. With no root, or a root that does not exist, even a good path
    // is refused.
    const Case cases[] = {
        {lib.string(), (lib / "a.JPG").string(), LocalFileStatus::Found},
        {(root / "raccourci").string(), (lib / "a.JPG").string(), LocalFileStatus::Found},
        {lib.string(), (root / "raccourci" / "a.JPG").string(), LocalFileStatus::Found},
        {lib.string(), (root / "Mirelda-autre" / "b.jpg").string(), LocalFileStatus::Refused},
        {lib.string(), (lib / "lien" / "b.jpg").string(), LocalFileStatus::Refused},
        {lib.string(), (lib / "vide").string(), LocalFileStatus::Refused},
        {lib.string(), lib.string(), LocalFileStatus::Refused},
        {lib.string(), (lib / "absent.jpg").string(), LocalFileStatus::NotFound},
        {lib.string(), (root / "absent.jpg").string(), LocalFileStatus::Refused},
        {lib.string(), "Mirelda/a.JPG", LocalFileStatus::Refused},
        {std::nullopt, (lib / "a.JPG").string(), LocalFileStatus::Refused},
        {(root / "pas-la").string(), (lib / "a.JPG").string(), LocalFileStatus::Refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_local_file(c.root, c.path).status, c.status)
            << c.path << " in " << c.root.value_or("-");
    }
    // The extension is matched in any case, here "JPG".
    EXPECT_EQ(open_local_file(lib.string(), (lib / "a.JPG").string()).content_type, "image/jpeg");
}

TEST(LocalFiles, OfAPrivateFolderOnlyItsServedFoldersAreOpen) {
    fs::path root = test::fresh_dir("private");
    fs::path lib = root / "Mirelda";
    fs::path data = lib / ".mirelda";
    // Most of the paths refused below exist, so their answer comes from the rule and not from a
    // missing file.
    for (const fs::path& p : {data / "thumbs" / "1.jpg", data / "faces" / "2.jpg", data / "catalog.sqlite",
                              data / "import-tmp" / "part-1", data / "autre" / "3.jpg", lib / "a.jpg"}) {
        test::write_file(p, "x");
    }
    // A second way into the private folder under a harmless name. The rule must hold for the
    // resolved path, so thumbs stays open through it and the catalog stays closed.
    fs::create_symlink(data, lib / "donnees");
    // The reverse: a name in a served folder that leads to a file which is not served.
    fs::create_symlink(data / "catalog.sqlite", data / "thumbs" / "2.jpg");
    // Below a folder named .mirelda only thumbs and faces are served; whatever else lies there is
    // refused.
    const std::vector<PrivateFolder> rules = {{".mirelda", {"thumbs", "faces"}}};
    struct Case {
        fs::path path;
        LocalFileStatus status;
    };
    // The -wal file is never created and is still Refused, because the rule decides before
    // existence does; NotFound is kept for places that are served. The private folder's name
    // counts in capitals too.
    const Case cases[] = {
        {data / "thumbs" / "1.jpg", LocalFileStatus::Found},
        {data / "faces" / "2.jpg", LocalFileStatus::Found},
        {lib / "donnees" / "thumbs" / "1.jpg", LocalFileStatus::Found},
        {lib / "a.jpg", LocalFileStatus::Found},
        {data / "catalog.sqlite", LocalFileStatus::Refused},
        {data / "import-tmp" / "part-1", LocalFileStatus::Refused},
        {data / "autre" / "3.jpg", LocalFileStatus::Refused},
        {data / "thumbs", LocalFileStatus::Refused},
        {data / "thumbs" / "2.jpg", LocalFileStatus::Refused},
        {lib / "donnees" / "catalog.sqlite", LocalFileStatus::Refused},
        {data / "catalog.sqlite-wal", LocalFileStatus::Refused},
        {lib / ".MIRELDA" / "catalog.sqlite", LocalFileStatus::Refused},
        {data / "thumbs" / "9.jpg", LocalFileStatus::NotFound},
        {lib / "b.jpg", LocalFileStatus::NotFound},
    };
    for (const auto& c : cases)
        EXPECT_EQ(open_local_file(lib.string(), c.path.string(), rules).status, c.status) << c.path;
    // Without the rule the scope is the whole library, as for any other folder.
    EXPECT_EQ(open_local_file(lib.string(), (data / "catalog.sqlite").string()).status,
              LocalFileStatus::Found);
}

TEST(LocalFiles, OnlyMediaGetAContentTypeThatABrowserShows) {
    // SVG and HTML can carry scripts, so they get the neutral type and a browser does not show
    // them as pages. In "/l.d/noext" the dot belongs to the folder and makes no extension.
    const std::pair<const char*, const char*> cases[] = {
        {"/l/a.jpeg", "image/jpeg"},
        {"/l/a.PNG", "image/png"},
        {"/l/a.webp", "image/webp"},
        {"/l/a.heic", "image/heic"},
        {"/l/a.mov", "video/quicktime"},
        {"/l/a.MP4", "video/mp4"},
        {"/l/a.mkv", "video/x-matroska"},
        {"/l/a.svg", "application/octet-stream"},
        {"/l/a.html", "application/octet-stream"},
        {"/l.d/noext", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(media_content_type(path), type) << path;
}

}  // namespace
}  // namespace mirelda::platform
