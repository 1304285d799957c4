/*
 * Keeps idle prepared statements in a vector ordered by when they came back, where take() removes
 * the entry it hands over and give_back() resets a handle before storing or finalising it.
 */
#include "core/db/statement_cache.h"

#include <sqlite3.h>

#include <algorithm>

namespace mirelda::db {

StatementCache::~StatementCache() {
    for (Entry& e : entries_) sqlite3_finalize(e.stmt);
}

std::optional<StatementCache::Entry> StatementCache::take(std::string_view sql) {
    auto it = std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& e) { return e.sql == sql; });
    if (it == entries_.rend()) return std::nullopt;
    Entry found = std::move(*it);
    // A reverse iterator's base() is one element further on, hence the std::next to erase the
    // entry found.
    entries_.erase(std::next(it).base());
    return found;
}

void StatementCache::give_back(std::string sql, sqlite3_stmt* stmt) {
    // reset's code repeats the last step's failure, which its caller has had already.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    bool cached = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.sql == sql; });
    if (cached || capacity_ == 0) {
        sqlite3_finalize(stmt);
        return;
    }
    entries_.push_back(Entry{std::move(sql), stmt});
    // With a capacity of 2 and A, B held, returning C finalises A.
    if (entries_.size() > capacity_) {
        sqlite3_finalize(entries_.front().stmt);
        entries_.erase(entries_.begin());
    }
}

}  // namespace mirelda::db
