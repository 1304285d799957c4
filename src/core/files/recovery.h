// Finishing what an interrupted run left: each intent of the journal
// (intents.h) is finished or undone from where its file lies, before the
// library is shown, so that after a crash or a power cut every item is in
// exactly one place and its row says where.  A file found at the far end has
// its rows changed as the operation would have; a file still at the near end
// is left there with its rows as they were (a partial copy beside it goes),
// unless its rows already name the far end (a power cut kept them and lost
// the move, intents.h), when it goes there; with neither, the intent is
// dropped and the rows stay for the scan.  For a removal, the files of rows
// already deleted are removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "platform/result.h"

namespace mirelda {

struct RecoveryOutcome {
    std::uint32_t finished = 0;  // intents carried to their end
    std::uint32_t undone = 0;    // intents whose file had not moved, or nothing was left of
    std::vector<std::string>
        problems;  // intents that could not be judged now; they stay for the next opening
};

// Judges every intent left in the catalogue, oldest first.  Fails only when
// the intents cannot be listed; an intent that cannot be carried out (the
// disk full, a catalogue error) stays and is named in `problems`.  The caller
// has the connection to itself.
Result<RecoveryOutcome> finish_interrupted_operations(const std::filesystem::path& root, db::Connection& db);

}  // namespace mirelda
