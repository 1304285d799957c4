#include "catalog/temporaries.h"

#include <charconv>
#include <string>
#include <system_error>

#include "core/files/layout.h"
#include "platform/durable_file.h"
#include "platform/process_id.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// Deletes the files of `dir` whose name `leftover` accepts; a folder of such
// a name stays.  Clean-up: an entry that cannot be listed or removed stays
// for the next time.
template <typename Leftover>
void remove_leftovers(const fs::path& dir, Leftover leftover) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::path& path = it->path();
        if (!leftover(component_text(path.filename()))) continue;
        std::error_code rec;
        if (!fs::is_directory(fs::symlink_status(path, rec))) fs::remove(path, rec);
    }
}

bool is_stale_record_temp(const std::string& name) {
    return name.find(".json.tmp-") != std::string::npos && platform::is_stale_durable_temp(name);
}

// Thumbnails, previews, face images and covers are written under a
// temporary name and renamed; a crash in between leaves the temporary file.
// So do the import records.
void remove_stale_written_files(const fs::path& root) {
    for (const fs::path& dir : {thumbs_dir(root), previews_dir(root), faces_dir(root)}) {
        remove_leftovers(dir, [](const std::string& name) { return platform::is_stale_durable_temp(name); });
    }
    remove_leftovers(root / ".mirelda", is_stale_record_temp);
}

}  // namespace

bool is_stale_import_copy(std::string_view file_name) {
    constexpr std::string_view kPrefix = "part-";
    if (!file_name.starts_with(kPrefix)) return false;
    file_name.remove_prefix(kPrefix.size());
    unsigned long long pid = 0;
    auto [end, ec] = std::from_chars(file_name.data(), file_name.data() + file_name.size(), pid);
    if (ec != std::errc() || end == file_name.data() || end == file_name.data() + file_name.size() ||
        *end != '-')
        return true;  // not a name this program makes: no writer of ours owns it
    return pid != platform::current_process_id();
}

void clear_import_tmp(const fs::path& root) {
    remove_leftovers(import_tmp_dir(root), [](const std::string& name) { return name.starts_with("part-"); });
    remove_stale_written_files(root);
}

void remove_stale_temporaries(const fs::path& root) {
    remove_leftovers(import_tmp_dir(root),
                     [](const std::string& name) { return is_stale_import_copy(name); });
    remove_stale_written_files(root);
}

}  // namespace mirelda
