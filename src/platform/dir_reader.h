// Listing a folder through its directory handle.  Entries come as names with
// the type the listing gives: no path is made for any of them, and the
// thousands of files of a photo folder cost no look-up each.  A folder found
// there is opened from the handle without following a link, so a walk of a
// tree needs no path per level either and is never led out of the tree by a
// link put in place of one of its folders.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirelda::platform {

enum class DirEntryType {
    Folder,
    File,        // a regular file
    Link,        // a symbolic link, whatever it points to
    Other,       // a pipe, a device, a socket
    Unreadable,  // the listing gave no type and looking it up failed
};

struct DirEntry {
    std::string_view name;  // as the listing gives it; valid until the next call to next()
    DirEntryType type = DirEntryType::Unreadable;
};

class DirReader {
  public:
    // The folder at `path`, links on the way and at its end followed (as for
    // any folder a user names), or the system error (ENOTDIR for a file).
    static Result<DirReader> open(const std::filesystem::path& path);

    DirReader(DirReader&& other) noexcept;
    DirReader& operator=(DirReader&& other) noexcept;
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;
    ~DirReader();

    // The folder `name` (an entry of this one), or the system error: ELOOP or
    // ENOTDIR when it is a link, ENOTDIR when it is no folder.
    Result<DirReader> open_folder(const std::string& name) const;

    // The next entry, "." and ".." left out; none once all were read; the
    // system error when the listing breaks off (nothing more comes then).
    Result<std::optional<DirEntry>> next();

  private:
    struct Listing;
    explicit DirReader(std::unique_ptr<Listing> listing);

    std::unique_ptr<Listing> listing_;
};

}  // namespace mirelda::platform
