/*
 * Tests library_copy_verified, which answers whether a live catalogue row with the given hash
 * still stands for a file with those bytes. The fixture writes a file and adds a row carrying its
 * real hash. Each test then changes the row, the file, the hash asked for or the table, and checks
 * the answer. The hash is read back before anything is damaged, so the question stays the same
 * while the library changes under it.
 */
#include "catalog/copy_check.h"

#include <gtest/gtest.h>

#include "catalog/hash.h"
#include "core/library_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

class CopyCheck : public test::LibraryTest {
  protected:
    // A live row whose content hash is the real hash of its file.
    std::int64_t add_hashed(const std::string& rel, const std::string& content) {
        // The file must be on disk first, because the hash is computed from the file and not from
        // `content`.
        test::write_file(root / rel, content);
        auto hash = hash_file_content(root / rel);
        // ASSERT_* cannot be used in a function that returns a value, so a failed hash is reported
        // here and an empty one is stored.
        EXPECT_TRUE(hash.ok());
        return add(rel, std::nullopt, true, content, hash.ok() ? hash.value() : "");
    }
    std::string hash_of(std::int64_t id) {
        auto h = test::sql_rows(db, fmt::format("SELECT content_hash FROM media WHERE id = {}", id));
        return h.empty() ? "" : h[0];
    }
};

TEST_F(CopyCheck, AnswersWhetherAnIdenticalLiveCopyIsStillThere) {
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the fixture and the row
        // id come in as arguments.
        void (*damage)(CopyCheck& t, std::int64_t id);
        bool verified;
    };
    const Case cases[] = {
        {"intact", [](CopyCheck&, std::int64_t) {}, true},
        {"only row is in the trash",
         [](CopyCheck& t, std::int64_t id) {
             t.sql(fmt::format("UPDATE media SET trashed_at = '2024-01-01T00:00:00' WHERE id = {}", id));
         },
         false},
        {"file deleted", [](CopyCheck& t, std::int64_t) { fs::remove(t.root / "À trier/a.jpg"); }, false},
        {"file changed since",
         [](CopyCheck& t, std::int64_t) { test::write_file(t.root / "À trier/a.jpg", "autre contenu"); },
         false},
        {"file one byte longer",
         [](CopyCheck& t, std::int64_t) { test::write_file(t.root / "À trier/a.jpg", "photo originale!"); },
         false},
        {"a folder in the file's place",
         [](CopyCheck& t, std::int64_t) {
             // The file has to go first: create_directories does not replace a file of that name.
             fs::remove(t.root / "À trier/a.jpg");
             fs::create_directories(t.root / "À trier/a.jpg");
         },
         false},
        {"a path leaving the library",
         [](CopyCheck& t, std::int64_t id) {
             // The bytes outside the library are the right ones, so only the path can make the
             // answer false.
             test::write_file(t.root.parent_path() / "a.jpg", "photo originale");
             t.sql(fmt::format("UPDATE media SET rel_path = '../a.jpg' WHERE id = {}", id));
         },
         false},
        {"row moved to a place that holds the same bytes",
         [](CopyCheck& t, std::int64_t id) {
             test::write_file(t.root / "Vacances/a.jpg", "photo originale");
             t.sql(fmt::format("UPDATE media SET rel_path = 'Vacances/a.jpg' WHERE id = {}", id));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest calls SetUp once per test, not per case. Every case adds the same path again
        // and must not see the damage of the one before.
        SetUp();
        std::int64_t id = add_hashed("À trier/a.jpg", "photo originale");
        const std::string hash = hash_of(id);
        // Stops here if no hash was stored; otherwise the cases that expect false could pass for
        // the wrong reason.
        ASSERT_EQ(hash.size(), 64u);
        c.damage(*this, id);
        EXPECT_EQ(library_copy_verified(root, db, hash), c.verified);
    }
}

TEST_F(CopyCheck, TheHashMustMatchExactly) {
    std::int64_t id = add_hashed("À trier/a.jpg", "photo originale");
    const std::string hash = hash_of(id);
    EXPECT_TRUE(library_copy_verified(root, db, hash));
    EXPECT_FALSE(library_copy_verified(root, db, ""));
    EXPECT_FALSE(library_copy_verified(root, db, hash.substr(0, 63)));
    std::string upper = hash;
    // The cast matters because std::toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(library_copy_verified(root, db, upper));
    // A row whose stored hash is not the file's never verifies, whatever is asked.
    std::int64_t other = add("À trier/b.jpg", std::nullopt, true, "b", std::string("hash-inventé"));
    EXPECT_FALSE(library_copy_verified(root, db, "hash-inventé"));
    EXPECT_NE(other, id);
}

// A source that is the library's file itself under another name (the
// library reached through a bind mount or a second mount of its disk: the
// same inode, as a hard link shows here) is no original to delete.
TEST_F(CopyCheck, TheLibraryFileUnderAnotherNameIsNoOriginal) {
    std::int64_t id = add_hashed("À trier/a.jpg", "photo originale");
    const std::string hash = hash_of(id);
    const fs::path elsewhere = test::fresh_dir("carte");
    fs::create_hard_link(root / "À trier/a.jpg", elsewhere / "a.jpg");
    // Same bytes in a file of its own: the control that shows the refusals below come from file
    // identity, not from content.
    test::write_file(elsewhere / "copie.jpg", "photo originale");
    EXPECT_FALSE(library_copy_verified(root, db, hash, elsewhere / "a.jpg"));
    EXPECT_FALSE(library_copy_verified(root, db, hash, root / "À trier/a.jpg"));
    EXPECT_TRUE(library_copy_verified(root, db, hash, elsewhere / "copie.jpg"));
}

TEST_F(CopyCheck, ACatalogueErrorAnswersFalse) {
    std::int64_t id = add_hashed("À trier/a.jpg", "photo originale");
    const std::string hash = hash_of(id);
    // Row and file stay intact, so only the failing query can give false. hash_of reads `media`
    // too and must run before the rename.
    sql("ALTER TABLE media RENAME TO media_old");
    EXPECT_FALSE(library_copy_verified(root, db, hash));
}

}  // namespace
}  // namespace mirelda
