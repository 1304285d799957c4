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
            if (t != nullptr) line += reinterpret_cast<const char*>(t);
        }
        return line;
    });
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : error_text(rows.error()));
    return rows.ok() ? rows.value() : std::vector<std::string>{};
}

}  // namespace mirelda::test
