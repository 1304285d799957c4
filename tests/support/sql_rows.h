// Reading a catalogue in tests: every row of a query as one text.
#pragma once

#include <string>
#include <vector>

#include "core/db/connection.h"

namespace mirelda::test {

// Every row of `sql`, each column written as text ("" for NULL) and joined with "|".
std::vector<std::string> sql_rows(db::Connection& db, const std::string& sql);

// The people list of a Snapshot as the plain statements give it, one
// "id|name|hidden|count" row per group: the faces without a person, then every
// person by count, name without ASCII case and id; every face joined to its
// media row.
std::vector<std::string> plain_people_rows(db::Connection& db);

}  // namespace mirelda::test
