/*
 * Supports a face round with a mutex-guarded job queue, an error line and a progress event: fill
 * appends jobs in order and each take removes the oldest one.
 */
#include "faces/face_round.h"

#include <fmt/format.h>

#include <cstdio>

namespace mirelda {

void FaceJobQueue::fill(std::vector<FaceJob> jobs) {
    std::lock_guard hold(lock_);
    for (FaceJob& job : jobs) jobs_.push_back(std::move(job));
}

// An empty queue gives nullopt at once instead of waiting, so a worker sees only the jobs filled
// in before its call.
std::optional<FaceJob> FaceJobQueue::take() {
    std::lock_guard hold(lock_);
    if (jobs_.empty()) return std::nullopt;
    FaceJob job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

void report_face_problem(const std::string& text) {
    std::fputs(fmt::format("visages: {}\n", text).c_str(), stderr);
}

nlohmann::ordered_json faces_progress_payload(std::uint32_t done, bool running, std::uint32_t total) {
    nlohmann::ordered_json payload;
    payload["done"] = done;
    payload["running"] = running;
    payload["total"] = total;
    return payload;
}

void emit_faces_progress(const platform::AppHandle& app, std::uint32_t done, bool running,
                         std::uint32_t total) {
    app.emit("faces-progress", faces_progress_payload(done, running, total));
}

}  // namespace mirelda
