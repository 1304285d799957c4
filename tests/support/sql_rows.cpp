/*
 * Turns query results into lines of text that a test can compare. A failing statement is reported
 * as a test failure and gives an empty list, so the caller goes on.
 */
#include "support/sql_rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/db/statement.h"

namespace mirelda::test {

std::vector<std::string> sql_rows(db::Connection& db, const std::string& sql) {
    auto st = db.prepare(sql);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : error_text(st.error()));
    if (!st.ok()) return {};
    auto rows = st->all_rows([](const db::Statement& row) -> Result<std::string> {
        std::string line;
        for (int c = 0; c < row.column_count(); ++c) {
            if (c > 0) line += "|";
            const unsigned char* t = sqlite3_column_text(row.raw(), c);
            // NULL adds nothing but its separator stays: 3, NULL, 'a' becomes "3||a", the same as
            // with an empty text.
            if (t != nullptr) line += reinterpret_cast<const char*>(t);
        }
        return line;
    });
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : error_text(rows.error()));
    return rows.ok() ? rows.value() : std::vector<std::string>{};
}

std::vector<std::string> plain_people_rows(db::Connection& db) {
    // An aggregate without GROUP BY gives one row even on an empty table: "0|Sans
    // correspondance|0|0".
    std::vector<std::string> rows = sql_rows(
        db,
        "SELECT 0, 'Sans correspondance', 0, COUNT(DISTINCT m.id) FROM face f JOIN media m ON m.id = "
        "f.media_id WHERE f.person_id IS NULL AND f.rejected = 0 AND m.trashed_at IS NULL");
    // The left joins keep a person without faces, counted 0. A media with two faces of one person
    // counts once, and the CASE gives NULL, which COUNT passes over, for trashed media or rejected
    // faces. Person 7 named 'Personne 7' with two faces, both rejected, has COUNT 2 and SUM 0 and
    // is dropped; with no face at all it stays.
    for (std::string& row : sql_rows(db,
                                     "SELECT p.id, p.name, p.hidden, "
                                     "COUNT(DISTINCT CASE WHEN m.trashed_at IS NULL AND f.rejected = 0 "
                                     "THEN m.id END) "
                                     "FROM face_person p LEFT JOIN face f ON f.person_id = p.id "
                                     "LEFT JOIN media m ON m.id = f.media_id "
                                     "GROUP BY p.id "
                                     // an automatic person whose every face is refused for it is not listed
                                     "HAVING NOT (p.name = 'Personne ' || p.id AND COUNT(f.id) > 0 "
                                     "AND SUM(f.rejected = 0) = 0) "
                                     "ORDER BY 4 DESC, p.name COLLATE NOCASE, p.id"))
        rows.push_back(std::move(row));
    return rows;
}

}  // namespace mirelda::test
