// Reading a catalogue in tests: every row of a query as one text.
#pragma once

#include <string>
#include <vector>

#include "core/db/connection.h"

namespace mirelda::test {

// Every row of `sql`, each column written as text ("" for NULL) and joined with "|".
std::vector<std::string> sql_rows(db::Connection& db, const std::string& sql);

}  // namespace mirelda::test
