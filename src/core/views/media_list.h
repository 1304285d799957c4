// The media list of a view: one statement per view, newest first by the date
// the interface groups by, higher id first among equal dates.  The caller
// holds the catalogue lock.
#pragma once

#include <optional>
#include <vector>

#include "core/db/connection.h"
#include "core/views/view.h"
#include "core/views/view_records.h"
#include "platform/result.h"

namespace mirelda {

// Steps `rows` once: the next row as a MediaItem (columns id, name, kind,
// taken date, group date, folder or NULL), none when the rows are exhausted,
// or the error when a column holds another type.
Result<std::optional<MediaItem>> media_item_from_row(db::Statement& rows);

// Library: live media; Inbox: live and unsorted; Trash: trashed, grouped by
// the date they were trashed; Folder: live, sorted and exactly in that
// folder (names compared case-sensitively); Person: distinct live media with
// a face of that person that is not rejected (0: faces without a person);
// Faces: empty.
Result<std::vector<MediaItem>> list_view_media(db::Connection& db, const View& view);
// The same list as rows to step: the view's statement with its parameter
// bound, none for Faces.  `expected` rows, when known, size the list at once.
Result<std::optional<db::Statement>> view_media_rows(db::Connection& db, const View& view);
Result<std::vector<MediaItem>> collect_media(db::Statement& rows, std::size_t expected = 0);

}  // namespace mirelda
