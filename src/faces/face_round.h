// What the face thread hands to the workers of one round: the queue of
// photos to analyse, the round's reference sets, the catalogue's face epoch
// when the round began, and what the workers tell the thread back.  Also the
// faces-progress event both of them send.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/locked.h"
#include "faces/face_references.h"
#include "platform/window.h"

namespace mirelda {

// One photo to analyse.
struct FaceJob {
    std::int64_t media_id = 0;
    std::string rel_path;  // library-relative, "/" between parts
};

// First in, first out; the lock is held for one removal only.
class FaceJobQueue {
  public:
    void fill(std::vector<FaceJob> jobs);
    std::optional<FaceJob> take();

  private:
    std::mutex lock_;
    std::deque<FaceJob> jobs_;
};

struct FaceRound {
    FaceJobQueue queue;
    Locked<FaceReferences> references;
    Locked<GlobalRejections> rejections;
    // facesEpoch as the pending photos were read: a store finding another
    // value would write faces of an analysis the user has thrown away.
    std::uint64_t epoch = 0;
    // Photos the round's workers marked done.
    std::atomic<std::uint32_t> stored{0};
};

// The line the thread and its workers write to the standard error stream:
// "visages: {}".
void report_face_problem(const std::string& text);

// The faces-progress payload: {"done", "running", "total"} in that order.
nlohmann::ordered_json faces_progress_payload(std::uint32_t done, bool running, std::uint32_t total);
// Sends it; a failure to emit is of no consequence to the analysis.
void emit_faces_progress(const platform::AppHandle& app, std::uint32_t done, bool running,
                         std::uint32_t total);

}  // namespace mirelda
