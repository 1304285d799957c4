// The export of selected media into a folder: plain copies (byte for byte,
// through the one copy routine), or with `compressed` every photo as its
// smaller JPEG copy (export_jpeg.h; videos and photos that cannot be decoded
// are copied as they are).  Nothing in the destination is ever replaced:
// each name is made free first.  Holds the catalogue lock for the whole run
// and reports under the task `share` ("Partage compressé", or "Partage" for
// a plain export of two or more items).  The re-encoding of the photos ahead
// of the one being written runs on every core; the files are still written
// one after the other, in the order of the ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/files/copy.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// The number of files written.  A cancel of the task ends the run without
// error, with what was written so far; a failed copy or encoding of one file
// is passed over.  Errors: "Dossier de destination introuvable." (at the
// start: nothing written; before any later item, when the folder is no
// longer the one the run started with, a drive unplugged: what was written
// stays), a catalogue failure, "Chemin invalide." for a stored path with
// "..".  Nothing is written outside the destination, and no folder is made.
Result<std::uint32_t> export_media_files(const platform::AppHandle& app, const std::vector<std::int64_t>& ids,
                                         bool compressed, const std::string& destination);
// The same with another cancel test inside the plain copies in place of the
// task's (tests pause a run part-way through with it).
Result<std::uint32_t> export_media_files(const platform::AppHandle& app, const std::vector<std::int64_t>& ids,
                                         bool compressed, const std::string& destination,
                                         const CopyCancelTest& cancelled);

}  // namespace mirelda
