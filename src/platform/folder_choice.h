// The answer of the window layer's folder chooser for a phone or another
// portable device: a location that may lie outside the local disks (gvfs's
// MTP backend), given as a GIO URI, since such a folder has no local path.
#pragma once

#include <functional>
#include <string>

namespace mirelda::platform {

struct FolderChoice {
    enum class Outcome {
        Chosen,     // `uri` names the folder; empty when the chooser gave none
        Cancelled,  // the user closed the chooser without a folder
        NoChooser,  // no chooser can be shown here (browser mode, headless); `reason` says why
        Failed,     // the chooser was shown but gave no answer; `reason` says why
    };
    Outcome outcome = Outcome::Cancelled;
    std::string uri;
    std::string reason;
};

// Called once with the answer, from any thread.
using FolderChoiceDone = std::function<void(FolderChoice)>;

// A stand-in for the chooser (tests, the headless layer): given the title,
// the answer.  Runs on the layer's main loop, as a real chooser would.
using FolderChooser = std::function<FolderChoice(const std::string& title)>;

}  // namespace mirelda::platform
