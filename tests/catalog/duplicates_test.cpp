/*
 * Exercises how duplicate copies are recorded, grouped and counted, against the library database
 * that the fixture provides. Keepers are rows of media, and copies enter through record_duplicate,
 * tied to a keeper by its id. The tests then look from two sides: raw rows of duplicate_item
 * through SQL, and the groups from list_duplicate_groups. Both sides meet in the keys, keep: or
 * extra: followed by a row id, which is how a group names its best copy. The keeper must be added
 * before its copies, since its id goes into their records.
 */
#include "catalog/duplicates.h"

#include <gtest/gtest.h>

#include "core/library_fixture.h"

namespace mirelda {
namespace {

// key|name|folder|bytes|width|height|1 for the catalogue's copy.
std::string text(const DuplicateCopy& c) {
    // The fields are joined into one string so that a single comparison covers a whole copy and a
    // failure prints all of it.
    return fmt::format("{}|{}|{}|{}|{}|{}|{}", c.key, c.name, c.folder, c.bytes, c.width, c.height,
                       c.catalog ? 1 : 0);
}

class Duplicates : public test::AppLibraryTest {
  protected:
    // Without a pixel count the row stays as add made it; the tests use that for a keeper of
    // unknown size.
    std::int64_t keeper(const std::string& rel, std::optional<std::int64_t> pixels,
                        std::optional<std::string> folder = std::nullopt) {
        std::int64_t id = add(rel, std::move(folder), false);
        if (pixels) sql(fmt::format("UPDATE media SET pixels = {} WHERE id = {}", *pixels, id));
        return id;
    }
    // Returns void because ASSERT_TRUE needs it. A failure there leaves only this helper, and the
    // calling test goes on.
    void copy(std::int64_t keeper_id, const std::string& rel, std::int64_t w, std::int64_t h,
              std::optional<std::string> folder = std::nullopt) {
        DuplicateRecord r;
        r.keeper_id = keeper_id;
        r.rel_path = rel;
        // For a path without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path
        // becomes the name.
        r.name = rel.substr(rel.rfind('/') + 1);
        r.folder = std::move(folder);
        // The expected strings below rely on this 100.
        r.bytes = 100;
        r.width = w;
        r.height = h;
        auto recorded = record_duplicate(db, r);
        ASSERT_TRUE(recorded.ok()) << error_text(recorded.error());
    }
    // A function that returns a value cannot use ASSERT, so a failed listing is reported and gives
    // an empty list, which the callers' size checks then catch.
    std::vector<DuplicateGroup> groups() {
        auto listed = list_duplicate_groups(db);
        EXPECT_TRUE(listed.ok()) << error_text(listed.error());
        return listed.ok() ? listed.value() : std::vector<DuplicateGroup>{};
    }
    // The id is given by the database, so it is looked up by path. No record, or several for the
    // same path, gives "(none)", which equals no real key.
    std::string extra_key(const std::string& rel) {
        auto ids = test::sql_rows(db, "SELECT id FROM duplicate_item WHERE rel_path = '" + rel + "'");
        return ids.size() == 1 ? "extra:" + ids[0] : "(none)";
    }
};

TEST_F(Duplicates, RecordingAPathTwiceLeavesOneRecordUntilItIsResolved) {
    std::int64_t a = keeper("a.jpg", std::nullopt);
    std::int64_t b = keeper("b.jpg", std::nullopt);
    copy(a, "Voyages/c.jpg", 10, 10, "Voyages");
    DuplicateRecord other;
    other.keeper_id = b;
    other.rel_path = "Voyages/c.jpg";
    other.name = "c.jpg";
    other.reason = kSimilarPhoto;
    ASSERT_TRUE(record_duplicate(db, other).ok());
    // The second call succeeded yet changed nothing: the row still has the first keeper, the sizes
    // and the reason hash, although the second record named another keeper and reason.
    EXPECT_EQ(test::sql_rows(db,
                             "SELECT keeper_id, rel_path, name, folder, bytes, width, height, reason, "
                             "resolved FROM duplicate_item"),
              std::vector<std::string>{fmt::format("{}|Voyages/c.jpg|c.jpg|Voyages|100|10|10|hash|0", a)});
    // Once the first record is resolved, the same path can be recorded again, and the old row
    // stays beside the new one.
    sql("UPDATE duplicate_item SET resolved = 1");
    ASSERT_TRUE(record_duplicate(db, other).ok());
    EXPECT_EQ(test::sql_rows(db, "SELECT keeper_id, reason, resolved FROM duplicate_item ORDER BY id"),
              (std::vector<std::string>{fmt::format("{}|hash|1", a), fmt::format("{}|visual|0", b)}));
}

TEST(KeeperSize, TheSquareRootOfThePixelCount) {
    struct Case {
        std::int64_t pixels, width, height;
    };
    // The root of 12,000,000 is 3464.1, cut to 3464. The case of 2 pixels shows that the sides may
    // differ: 1 by 2 keeps the count, where two cut roots would give 1 by 1. Zero and negative
    // counts give 0 by 0.
    for (const Case& c : {Case{12'000'000, 3464, 3464}, Case{1'000'000, 1000, 1000}, Case{3072, 55, 55},
                          Case{2, 1, 2}, Case{0, 0, 0}, Case{-5, 0, 0}}) {
        SCOPED_TRACE(c.pixels);
        KeeperSize size = keeper_size(c.pixels);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

// The copy preselected for keeping is the largest of all, the earlier one
// among equals; a copy without a width is never chosen over another.
TEST_F(Duplicates, TheBestCopyIsTheLargestOfTheWholeGroup) {
    struct Extra {
        std::int64_t w, h;
    };
    struct Case {
        const char* name;
        std::optional<std::int64_t> keeper_pixels;
        std::vector<Extra> extras;
        int best;  // 0 for the keeper, else the extra's place from 1
    };
    // In the first case the extra wins narrowly: 4000 × 3000 is 12,000,000, while the keeper's
    // derived 3464 × 3464 is 11,999,296. A keeper of 1,000,000 pixels counts as exactly 1000 ×
    // 1000, so 999 × 1000 loses and 1000 × 1000 ties.
    const std::vector<Case> cases = {
        {"an exact copy of a 4000 × 3000 photo", 12'000'000, {{4000, 3000}}, 1},
        {"a video: nothing has a size", std::nullopt, {{0, 0}}, 0},
        {"the earlier of two larger copies is larger", 1'000'000, {{2000, 2000}, {1500, 1500}}, 1},
        {"the later of two larger copies is larger", 1'000'000, {{1500, 1500}, {2000, 2000}}, 2},
        {"a keeper without a pixel count", std::nullopt, {{10, 10}}, 1},
        {"equal sizes keep the keeper", 1'000'000, {{1000, 1000}, {1000, 1000}}, 0},
        {"equal extras keep the earlier", 1'000'000, {{1200, 1200}, {1200, 1200}}, 1},
        {"a width of 0 never wins", std::nullopt, {{0, 5}}, 0},
        {"smaller copies keep the keeper", 1'000'000, {{500, 500}, {999, 1000}}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::int64_t id = keeper(fmt::format("k{}.jpg", i), c.keeper_pixels);
        // The keeper's key comes first and the extras follow in the order they are recorded, so
        // best indexes this list directly: 2 is the second extra.
        std::vector<std::string> keys = {fmt::format("keep:{}", id)};
        for (std::size_t e = 0; e < c.extras.size(); ++e) {
            // Each path must be new, because a path that already has an open record would not be
            // recorded again.
            const std::string rel = fmt::format("Copies/{}-{}.jpg", i, e);
            copy(id, rel, c.extras[e].w, c.extras[e].h, "Copies");
            keys.push_back(extra_key(rel));
        }
        auto all = groups();
        // The cases share one database and nothing is resolved, so the groups pile up and the
        // newest is the last.
        ASSERT_EQ(all.size(), i + 1);
        const DuplicateGroup& group = all.back();
        ASSERT_EQ(group.copies.size(), keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(group.copies[k].key, keys[k]);
        EXPECT_EQ(group.best, keys[static_cast<std::size_t>(c.best)]);
    }
}

TEST_F(Duplicates, GroupsShowWhatTheReviewNeedsAndOnlyWhatItCanShow) {
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(count_open_duplicates(handle), 0);

    std::int64_t inbox = add_inbox("attente.jpg");
    sql(fmt::format("UPDATE media SET pixels = 12000000, bytes = 4321 WHERE id = {}", inbox));
    std::int64_t trashed = add_trashed("jetée.jpg", "Voyages/jetée.jpg", "Voyages");
    // This row has to exist while its copy is recorded; it is deleted further down to leave the
    // record without a keeper.
    std::int64_t gone = keeper("partie.jpg", std::nullopt);
    copy(inbox, "copie.jpg", 4000, 3000);
    copy(trashed, "Voyages/encore.jpg", 0, 0, "Voyages");
    copy(gone, "Voyages/orpheline.jpg", 0, 0, "Voyages");
    copy(inbox, "Voyages/réglée.jpg", 0, 0, "Voyages");
    sql("UPDATE duplicate_item SET resolved = 1 WHERE rel_path = 'Voyages/réglée.jpg'");
    ASSERT_TRUE(delete_media_row(db, gone).ok());

    auto all = groups();
    // Four copies were recorded: one is resolved and one has lost its keeper, which leaves two
    // groups. The resolved one belonged to inbox, whose group therefore has two copies and not
    // three.
    ASSERT_EQ(all.size(), 2u);
    const DuplicateGroup& first = all[0];
    ASSERT_EQ(first.copies.size(), 2u);
    // The keeper's 3464 × 3464 comes from its pixel count, and a copy without a folder is shown
    // under Bibliothèque.
    EXPECT_EQ(text(first.copies[0]), fmt::format("keep:{}|attente.jpg|Bibliothèque|4321|3464|3464|1", inbox));
    EXPECT_EQ(text(first.copies[1]), extra_key("copie.jpg") + "|copie.jpg|Bibliothèque|100|4000|3000|0");
    EXPECT_EQ(first.best, extra_key("copie.jpg"));
    // A keeper in the trash still heads its group, with its folder.
    ASSERT_EQ(all[1].copies.size(), 2u);
    EXPECT_EQ(all[1].copies[0].key, fmt::format("keep:{}", trashed));
    EXPECT_EQ(all[1].copies[0].folder, "Voyages");
    EXPECT_EQ(all[1].best, all[1].copies[0].key);
    // The record of the row that is gone is neither listed nor counted.
    EXPECT_EQ(count_open_duplicates(handle), 2);
}

}  // namespace
}  // namespace mirelda
