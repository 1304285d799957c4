/*
 * Shows files through a chain of callbacks on GLib's main loop and passes the result to a waiting
 * receiver. One heap-allocated ShareCall travels as a raw pointer from the bus lookup to the
 * ShowItems call and, when either fails, on to the folder opener. Every path ends in answer(),
 * which sends the outcome and deletes the call, so nothing may touch it afterwards. The two reply
 * ends share a channel guarded by its mutex, and closing that channel is what wakes the receiver.
 */
#include "platform/share_sheet.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <condition_variable>
#include <mutex>

#include "platform/read_only_file.h"

namespace mirelda::platform {

// `closed` is the condition wait() sleeps on; `outcome` is set in the same locked step or stays
// empty for good.
struct ShareChannel {
    std::mutex m;
    std::condition_variable cv;
    std::optional<ShareOutcome> outcome;
    bool closed = false;
};

// A sender that has sent or been moved from holds no channel and does nothing here; otherwise
// closing wakes a receiver that would wait forever.
ShareReplySender::~ShareReplySender() {
    if (!channel_) return;
    std::lock_guard lock(channel_->m);
    channel_->closed = true;
    channel_->cv.notify_all();
}

ShareReplySender& ShareReplySender::operator=(ShareReplySender&& other) noexcept {
    if (this != &other) {
        // The old channel goes to a temporary whose destructor closes it, so its receiver wakes; a
        // defaulted move would drop the pointer without closing.
        ShareReplySender dropped(std::move(channel_));
        channel_ = std::move(other.channel_);
    }
    return *this;
}

void ShareReplySender::send(ShareOutcome outcome) {
    if (!channel_) return;
    {
        // The lock ends with this block, before the reset below: that may free the channel, and a
        // mutex must not be destroyed while held.
        std::lock_guard lock(channel_->m);
        if (!channel_->outcome && !channel_->closed) channel_->outcome = std::move(outcome);
        channel_->closed = true;
        channel_->cv.notify_all();
    }
    channel_.reset();
}

std::optional<ShareOutcome> ShareReplyReceiver::wait() {
    std::unique_lock lock(channel_->m);
    channel_->cv.wait(lock, [&] { return channel_->closed; });
    // Returned as a copy, so a further wait() gives the same answer at once.
    return channel_->outcome;
}

std::pair<ShareReplySender, ShareReplyReceiver> make_share_reply() {
    auto channel = std::make_shared<ShareChannel>();
    return {ShareReplySender(channel), ShareReplyReceiver(channel)};
}

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// Takes ownership of `error` and frees it.
std::string take_error_text(GError* error) {
    if (error == nullptr) return "unknown error";
    // Strips the "GDBus.Error:<name>: " prefix that GDBus puts before a remote error's own
    // message.
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    std::string text = error->message != nullptr ? error->message : "";
    g_error_free(error);
    return text;
}

// One share between its steps on the main loop; freed once it has replied.
struct ShareCall {
    ShareRequest request;
    FolderOpener open_folder;
    std::string bus_error;

    // Needs a call made with `new`; callers return straight after it because the members are gone.
    void answer(ShareOutcome outcome) {
        request.reply.send(std::move(outcome));
        delete this;
    }

    // The file manager did not take the files: their folder is opened instead.
    void fall_back(std::string why) {
        // Kept in a member because the opener may answer after this function, and `why` with it,
        // has ended.
        bus_error = std::move(why);
        gchar* uri = g_filename_to_uri(request.folder.c_str(), nullptr, nullptr);
        // GLib gives no URI for a path that is not absolute; the bus error is then the whole text.
        if (uri == nullptr) return answer({false, bus_error});
        const std::string folder_uri = uri;
        g_free(uri);
        open_folder(folder_uri, [this](const Result<void>& opened) {
            if (opened.ok()) return answer({true, {}});
            answer({false, fmt::format("{}; {}", bus_error, error_text(opened.error()))});
        });
    }

    void show_items(GDBusConnection* bus) {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        for (const std::string& item : request.items) g_variant_builder_add(&uris, "s", item.c_str());
        // The call takes over the floating parameters, and building them uses up `uris`, so
        // neither is freed here. The timeout of -1 is GDBus's default: a file manager that never
        // replies ends in the error branch and so in fall_back.
        g_dbus_connection_call(
            bus, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
            g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer self) {
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                auto* call = static_cast<ShareCall*>(self);
                if (reply == nullptr) return call->fall_back(take_error_text(error));
                g_variant_unref(reply);
                call->answer({true, {}});
            },
            this);
    }
};

}  // namespace

FolderOpener default_folder_opener() {
    return [](const std::string& folder_uri, FolderOpenDone done) {
        // A C callback carries only a pointer, so `done` moves to the heap; the unique_ptr in the
        // callback frees it after the one call.
        auto* pending = new FolderOpenDone(std::move(done));
        // No launch context: the folder's program needs no window of ours.
        g_app_info_launch_default_for_uri_async(
            folder_uri.c_str(), nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<FolderOpenDone> finish(static_cast<FolderOpenDone*>(data));
                GError* error = nullptr;
                if (g_app_info_launch_default_for_uri_finish(result, &error)) return (*finish)(ok());
                (*finish)(AppError::io_other(take_error_text(error)));
            },
            pending);
    };
}

// Skipped paths leave no gap, so an item's index may differ from its path's.
std::vector<std::string> storage_files_for_paths(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> items;
    for (const std::filesystem::path& path : paths) {
        // Only a file that can be read is offered: the receiving program gets
        // the same access as ours.
        if (!open_read_only(path).ok()) continue;
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri == nullptr) continue;
        items.emplace_back(uri);
        g_free(uri);
    }
    return items;
}

void show_share_sheet(ShareRequest request, FolderOpener open_folder) {
    auto* call = new ShareCall{std::move(request), std::move(open_folder), {}};
    // The bus is reached asynchronously too: finding it may start a helper
    // program, which the main thread must not wait for.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer self) {
            auto* share = static_cast<ShareCall*>(self);
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_finish(result, &error);
            if (bus == nullptr) return share->fall_back(take_error_text(error));
            // A session bus that goes away must not end the program with it.
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            share->show_items(bus);
            // Drops only the reference from g_bus_get_finish; the pending ShowItems call holds its
            // own.
            g_object_unref(bus);
        },
        call);
}

}  // namespace mirelda::platform
