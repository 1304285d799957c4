// What the library scan asks of the disk: the walk of the library folder for
// media files, and whether a row's file is there, certainly gone, or cannot
// be told.  Only looks (directory listings and file metadata); reads no file
// content, changes nothing and takes no lock.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelda {

// The regular files below the root whose extension names a media kind, in
// the order of the one folder walk (core/files/walk.h): every depth, links
// not followed (the root itself may be one), system folders skipped with
// everything below them, the root included.  An entry or folder that cannot
// be read is passed over and its text (walk_failure_text) given to
// `unreadable`.  The files' first bytes are checked later, for the files the
// catalogue does not know, so that an unchanged library is walked without
// opening any file.
std::vector<std::filesystem::path> walk_library(const std::filesystem::path& root,
                                                const std::function<void(const std::string&)>& unreadable);

// True when `rel` (library_rel_path of `file`) names `file` again.  A name
// that is not UTF-8 gets replacement characters in its text, which name no
// file: such a file cannot have a row.
bool rel_names_file(const std::filesystem::path& root, const std::filesystem::path& file,
                    std::string_view rel);

// The library is there: its root is a folder that can be listed and holds
// the data folder ".mirelda".  An unmounted disk, or an empty mount point in
// its place, is not.
bool library_root_present(const std::filesystem::path& root);

enum class FileState {
    Present,  // a regular file lies at the row's path
    Absent,   // nothing is there (no such entry, or a file where a folder of the path should be),
              // and the library itself is present
    Unsure,   // anything else: a refused path (".." or a link), an error other than absence,
              // another kind of entry, or the library missing
};

// The state of the file a row's library-relative path names.  Only Absent
// allows forgetting the row.
FileState library_file_state(const std::filesystem::path& root, std::string_view rel);

}  // namespace mirelda
