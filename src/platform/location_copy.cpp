/*
 * Names and copies GIO locations, walking a tree with an explicit stack of source and target
 * pairs. copy_location builds one Copier per call; copy_tree takes a pair off the stack, and
 * copy_folder makes the target folder, copies its files and pushes the sub-folders it found. In
 * both helpers an empty optional means carry on, while a filled one ends the whole copy. GIO's
 * errors land in a Failure, which tells a cancellation from a real failure.
 */
#include "platform/location_copy.h"

#include <gio/gio.h>

#include <memory>
#include <utility>
#include <vector>

namespace mirelda::platform {

namespace {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p != nullptr) g_object_unref(p);
    }
};
// Takes over a reference the caller already owns; a borrowed pointer needs g_object_ref first.
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Owns a GError and turns it into the copy's end.
class Failure {
  public:
    // Not copyable, since two owners would free the same GError. One object may serve several
    // calls in a row only because the callers return at the first error, so error_ is still null
    // for the next call, as GIO requires.
    Failure() = default;
    Failure(const Failure&) = delete;
    Failure& operator=(const Failure&) = delete;
    ~Failure() { g_clear_error(&error_); }
    GError** out() { return &error_; }
    LocationCopy end() const {
        // False for a null error too, which then falls through to the generic text below.
        if (g_error_matches(error_, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return {LocationCopy::End::Cancelled, ""};
        }
        return {LocationCopy::End::Failed, error_ != nullptr ? error_->message : "erreur inconnue"};
    }

  private:
    GError* error_ = nullptr;
};

struct Copier {
    const CopyWatch& watch;
    GPtr<GCancellable> cancellable{g_cancellable_new()};
    // The identity of the copy's own folder once made: met inside the source
    // (a folder picked that holds the temporary folder), it is left out, or
    // the copy would copy itself until the disk is full.
    std::string target_id;

    bool cancel_requested() { return watch.cancelled && watch.cancelled(); }
    bool stop_after_file() { return watch.between_files && !watch.between_files(); }

    // GIO calls this while g_file_copy runs. Cancelling the shared cancellable makes that call
    // fail with G_IO_ERROR_CANCELLED, which Failure::end reports as Cancelled rather than Failed.
    static void on_progress(goffset, goffset, gpointer data) {
        auto* self = static_cast<Copier*>(data);
        if (self->cancel_requested()) g_cancellable_cancel(self->cancellable.get());
    }

    // Empty when the query fails or the file system gives no identity; is_target then matches
    // nothing.
    std::string file_id(GFile* file) {
        GPtr<GFileInfo> info(g_file_query_info(
            file, G_FILE_ATTRIBUTE_ID_FILE, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable.get(), nullptr));
        const char* id =
            info ? g_file_info_get_attribute_string(info.get(), G_FILE_ATTRIBUTE_ID_FILE) : nullptr;
        return id ? std::string(id) : std::string();
    }

    bool is_target(GFileInfo* child) const {
        const char* id = g_file_info_get_attribute_string(child, G_FILE_ATTRIBUTE_ID_FILE);
        return !target_id.empty() && id != nullptr && target_id == id;
    }

    std::optional<LocationCopy> copy_file(GFile* from, GFile* to) {
        Failure failure;
        // The modification time comes along (the import falls back on it for
        // the capture date); the copy gets this user's default permissions.
        const auto flags =
            static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_TARGET_DEFAULT_PERMS);
        if (!g_file_copy(from, to, flags, cancellable.get(), on_progress, this, failure.out())) {
            return failure.end();
        }
        return std::nullopt;
    }

    // Folder by folder, without recursion: a deep tree cannot exhaust the stack.
    LocationCopy copy_tree(GFile* source, GFile* target) {
        std::vector<std::pair<GPtr<GFile>, GPtr<GFile>>> folders;
        if (cancel_requested()) return {LocationCopy::End::Cancelled, ""};
        Failure failure;
        GPtr<GFileInfo> info(g_file_query_info(source, G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                               G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable.get(),
                                               failure.out()));
        if (!info) return failure.end();
        // Anything but a folder is copied as a single file. between_files is not asked here, as no
        // other file follows.
        if (g_file_info_get_file_type(info.get()) != G_FILE_TYPE_DIRECTORY) {
            if (auto end = copy_file(source, target)) return *end;
            return {};
        }
        // The stack releases what it holds, so it takes references of its own; the caller keeps
        // its two.
        folders.emplace_back(GPtr<GFile>(G_FILE(g_object_ref(source))),
                             GPtr<GFile>(G_FILE(g_object_ref(target))));
        while (!folders.empty()) {
            // Moved out and popped before the call, because copy_folder pushes onto the same
            // vector and may reallocate it.
            auto [from, to] = std::move(folders.back());
            folders.pop_back();
            if (auto end = copy_folder(from.get(), to.get(), folders)) return *end;
        }
        return {};
    }

    // Makes the folder and copies its files; its sub-folders are queued.
    std::optional<LocationCopy> copy_folder(GFile* from, GFile* to,
                                            std::vector<std::pair<GPtr<GFile>, GPtr<GFile>>>& folders) {
        Failure failure;
        // Fails if the folder exists, hence the rule that the target must not. Parents are made
        // before their sub-folders are queued, so each parent is already there.
        if (!g_file_make_directory(to, cancellable.get(), failure.out())) return failure.end();
        // The first folder made is the target itself. Its identity is read before the listing
        // starts, so that it is recognised even when it lies directly in the source folder.
        if (target_id.empty()) target_id = file_id(to);
        if (cancel_requested()) return LocationCopy{LocationCopy::End::Cancelled, ""};
        GPtr<GFileEnumerator> children(g_file_enumerate_children(
            from,
            G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_ID_FILE,
            G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable.get(), failure.out()));
        if (!children) return failure.end();
        std::vector<std::pair<GPtr<GFile>, GPtr<GFile>>> below;
        for (;;) {
            GFileInfo* child = nullptr;
            if (!g_file_enumerator_iterate(children.get(), &child, nullptr, cancellable.get(),
                                           failure.out())) {
                return failure.end();
            }
            if (child == nullptr) break;  // the end of the listing; `child` belongs to the enumerator
            GPtr<GFile> child_from(g_file_enumerator_get_child(children.get(), child));
            GPtr<GFile> child_to(g_file_get_child(to, g_file_info_get_name(child)));
            switch (g_file_info_get_file_type(child)) {
                case G_FILE_TYPE_DIRECTORY:
                    // Leaves the switch only; the listing goes on with the next child.
                    if (is_target(child)) break;
                    below.emplace_back(std::move(child_from), std::move(child_to));
                    break;
                case G_FILE_TYPE_REGULAR:
                    if (auto end = copy_file(child_from.get(), child_to.get())) return end;
                    if (stop_after_file()) return LocationCopy{LocationCopy::End::Cancelled, ""};
                    break;
                default:
                    break;  // links, special files, shortcuts of a device: not media
            }
        }
        if (!g_file_enumerator_close(children.get(), cancellable.get(), failure.out())) return failure.end();
        // Taken from the back: the first sub-folder of the listing comes first.
        for (auto it = below.rbegin(); it != below.rend(); ++it) folders.push_back(std::move(*it));
        return std::nullopt;
    }
};

}  // namespace

Result<std::string> location_display_name(const std::string& uri) {
    GPtr<GFile> file(g_file_new_for_uri(uri.c_str()));
    Failure failure;
    // Without a cancellable, this blocks until GIO answers. Unlike the copy, it follows links.
    GPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                           G_FILE_QUERY_INFO_NONE, nullptr, failure.out()));
    if (!info) return AppError::io_other(failure.end().error);
    const char* name = g_file_info_get_display_name(info.get());
    if (name == nullptr) return AppError::message("le dossier n'a pas de nom");
    return std::string(name);
}

LocationCopy copy_location(const std::string& uri, const std::filesystem::path& target,
                           const CopyWatch& watch) {
    GPtr<GFile> source(g_file_new_for_uri(uri.c_str()));
    GPtr<GFile> destination(g_file_new_for_path(target.c_str()));
    // A fresh Copier for each call, as a cancelled cancellable and a remembered target must not
    // carry over. It keeps only a reference to watch.
    Copier copier{watch};
    return copier.copy_tree(source.get(), destination.get());
}

}  // namespace mirelda::platform
