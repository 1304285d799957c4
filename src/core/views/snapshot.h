// The Snapshot: everything the interface shows of one view, rebuilt whole by
// build_snapshot (core/views/snapshot_builder.h) and replaced whole by the
// interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/views/view_records.h"

namespace mirelda {

struct Snapshot {
    std::vector<MediaItem> media;      // the view's list, newest first; empty for "faces"
    std::vector<FolderEntry> folders;  // the whole folder tree, parents before children
    ViewCounts counts;
    std::string view;                 // the view key in normal form
    std::vector<PersonEntry> people;  // the group without a person first
    std::string facesMode;
    std::uint32_t facesDone = 0;
    std::uint32_t facesTotal = 0;
    bool facesRunning = false;
    bool askEmptyFolder = true;
    std::string backupPath;
    bool backupMirror = false;
    std::string backupAt;

    bool operator==(const Snapshot&) const = default;
};

}  // namespace mirelda
