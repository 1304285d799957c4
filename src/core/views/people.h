// The people list of a Snapshot: the group of faces without a person, then
// every person with its number of live media, hidden flag and cover file.
// The caller holds the catalogue lock.
//
// Counting reads every live media id and every face, which in a large
// library is most of the time of a view; every view asks for it.  So the
// list without its covers is kept with the connection and counted again only
// when the catalogue's generation (db::Connection::generation) has moved on:
// every commit moves it, this connection's own through SQLite's commit hook,
// whichever module or raw statement made it, and other connections' through
// data_version.  Inside an open transaction the list is counted and not kept.
// The cover files are looked up at every call: the cover thread writes them
// without touching the catalogue.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/views/view_records.h"
#include "platform/result.h"

namespace mirelda {

// First the group id 0 "Sans correspondance" (always present), then the
// persons by count descending, name without regard to ASCII case, id.  A
// person's cover is the path of {id}.jpg in the faces folder when that is a
// regular file (links followed).  An automatic person whose every face is
// refused for it is left out.
Result<std::vector<PersonEntry>> list_people(const std::filesystem::path& library_root, db::Connection& db);

// The statements of list_people (the live media, the faces without a
// person, the faces of persons, the persons), for the query-plan tests and
// the benchmarks' reference runs.
std::vector<std::string_view> people_statements();

}  // namespace mirelda
