// The desktop's share: the prepared files shown selected in the desktop's
// file manager (org.freedesktop.FileManager1.ShowItems over the session bus),
// or, when no file manager answers that call, their folder opened with the
// default program for folders (GIO).  Everything on the bus is asynchronous:
// show_share_sheet runs on the main thread and never waits there.  A share
// sends exactly one outcome over its reply channel, as soon as the file
// manager (or the folder's program) has taken the files; what the user does
// with them afterwards is never observed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace mirelda::platform {

// What one share answers: shown, or failed with a text (possibly empty).
struct ShareOutcome {
    bool shown = false;
    std::string text;
};

struct ShareChannel;

// The sending end of a share's reply channel: the first outcome sent is the
// one; an end let go without sending closes the channel.
class ShareReplySender {
  public:
    ShareReplySender() = default;
    explicit ShareReplySender(std::shared_ptr<ShareChannel> channel) : channel_(std::move(channel)) {}
    ~ShareReplySender();
    ShareReplySender(ShareReplySender&&) noexcept = default;
    ShareReplySender& operator=(ShareReplySender&& other) noexcept;
    ShareReplySender(const ShareReplySender&) = delete;
    ShareReplySender& operator=(const ShareReplySender&) = delete;

    // Sends the outcome and lets go of the channel; later sends are dropped.
    void send(ShareOutcome outcome);

  private:
    std::shared_ptr<ShareChannel> channel_;
};

class ShareReplyReceiver {
  public:
    explicit ShareReplyReceiver(std::shared_ptr<ShareChannel> channel) : channel_(std::move(channel)) {}
    // Waits, with no time limit, for the outcome; none when the sending end
    // was let go without one.
    std::optional<ShareOutcome> wait();

  private:
    std::shared_ptr<ShareChannel> channel_;
};

std::pair<ShareReplySender, ShareReplyReceiver> make_share_reply();

// What a share hands to the main thread, taken over whole by show_share_sheet.
struct ShareRequest {
    // Carried for the desktop's share; file managers show no title.
    std::string title;
    // The folder that holds the files: what the fallback opens.
    std::filesystem::path folder;
    // The files as file:// URIs (storage_files_for_paths), in their order.
    std::vector<std::string> items;
    ShareReplySender reply;
};

// Opens the folder at `folder_uri` with the desktop's program for folders
// and calls `done` once with the outcome.  Called and answered on the main
// thread, never waiting there.
using FolderOpenDone = std::function<void(Result<void>)>;
using FolderOpener = std::function<void(const std::string& folder_uri, FolderOpenDone done)>;

// GIO's default program for the folder's content type, started without
// waiting (g_app_info_launch_default_for_uri_async).
FolderOpener default_folder_opener();

// The file:// URIs of the paths that can be opened for reading as regular
// files, in the order of the paths; the others are left out.  Blocks while
// it looks at them: never on the main thread.
std::vector<std::string> storage_files_for_paths(const std::vector<std::filesystem::path>& paths);

// Shows the request's files in the file manager, or else opens their folder
// with `open_folder`, and sends the one outcome: shown as soon as either
// has taken them, otherwise failure with both errors' texts.  Runs on the
// main thread (the thread that runs GLib's default main context), returns at
// once and finishes through that context.
void show_share_sheet(ShareRequest request, FolderOpener open_folder);

}  // namespace mirelda::platform
