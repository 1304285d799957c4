// The connection's cache of prepared statements, keyed by their SQL text.
// A statement taken from it is owned by its Statement until that Statement
// ends, then comes back reset and with its parameters cleared; the least
// recently returned statements are finalised beyond the capacity.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace mirelda::db {

class StatementCache {
  public:
    struct Entry {
        std::string sql;
        sqlite3_stmt* stmt = nullptr;
    };

    explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // Removes the cached statement of `sql` and hands it over, if there is one.
    std::optional<Entry> take(std::string_view sql);
    // Takes a statement back (or finalises it when one of the same text is cached already).
    void give_back(std::string sql, sqlite3_stmt* stmt);
    std::size_t size() const { return entries_.size(); }

  private:
    std::size_t capacity_;
    std::vector<Entry> entries_;  // least recently returned first
};

}  // namespace mirelda::db
