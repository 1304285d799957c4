// The face analysis as the program runs it, over the photos of
// ../shared/corpus/faces copied into a fresh library:
// 1. photos analysed per second by the face thread and its workers, beside
//    the bare model runs (one YuNet run per photo and one recogniser run per
//    detected face, one intra-op thread each) divided by the number of
//    workers: the ratio says what the decoding, the preparation, the storing
//    and the waiting on each other cost (goal: at most 2);
// 2. the process's peak resident size during that analysis (goal: at most
//    600 MB with 6 workers);
// 3. the library view's snapshot of a 100,000-item library (bench/
//    sample_catalogue.h) built and written as JSON while the same photos are
//    analysed in it, beside the same reply with nothing else running, before
//    and after (goal: at most 1.3 times, medians).
// Beside 1 comes the floor that the decoder and the models leave: the
// workers' sessions opened, and every photo decoded by libjpeg-turbo alone
// (from memory, into one reused buffer, nothing else done), with the bare
// model runs.  What the program's own work costs is the rest.
// The snapshots come first, at normal priority.  The analysis is run whole
// three times (faces deleted in between); the best run counts.  On a machine
// busy with other work the wall times say more of the machine than of the
// program, so beside them come processor times: the process's own during
// the analysis, and the analysers' own (decoding, preparation and model
// runs, timed around each photo), against the bare runs' processor time.
// The bare runs are made at the workers' lowered priority, so that both
// sides get the same share of a busy machine.
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "bench_app.h"
#include "bench_support.h"
#include "catalog/decode/decode.h"
#include "catalog/decode/input_file.h"
#include "commands/records/snapshot_json.h"
#include "core/db/media_rows.h"
#include "core/views/snapshot_builder.h"
#include "faces/face_detection.h"
#include "faces/face_models.h"
#include "faces/face_thread.h"
#include "faces/onnx_runtime.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "sample_catalogue.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;

namespace {

constexpr int kAnalysisRuns = 3;
constexpr int kModelRuns = 15;
constexpr int kQuietSnapshots = 15;
constexpr std::int64_t kDetectorShape[] = {1, 3, 640, 640};
constexpr std::int64_t kRecogniserShape[] = {1, 3, 112, 112};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double process_cpu_s() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& v) {
        return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string load_average() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return "?";
    char text[64] = {};
    const char* read = std::fgets(text, sizeof text, f);
    std::fclose(f);
    if (read == nullptr) return "?";
    std::string out(text);
    return out.substr(0, out.find(' '));
}

// The corpus decoded by libjpeg-turbo with nothing around it: the least any
// decoding of these files costs, best of a few runs per photo, in ms.
double bare_decode_ms(const std::vector<fs::path>& photos) {
    double total = 0;
    std::vector<std::uint8_t> pixels;
    for (const fs::path& p : photos) {
        const Result<std::vector<std::uint8_t>> bytes = read_whole_file(p);
        if (!bytes) bench::fail("cannot read " + p.string());
        double best = 1e30;
        for (int run = 0; run < 5; ++run) {
            const Clock::time_point t = Clock::now();
            jpeg_decompress_struct c{};
            jpeg_error_mgr err{};
            c.err = jpeg_std_error(&err);
            jpeg_create_decompress(&c);
            jpeg_mem_src(&c, bytes->data(), bytes->size());
            jpeg_read_header(&c, TRUE);
            c.out_color_space = JCS_RGB;
            jpeg_start_decompress(&c);
            const std::size_t row = std::size_t{c.output_width} * 3;
            pixels.resize(row * c.output_height);
            while (c.output_scanline < c.output_height) {
                JSAMPROW line = pixels.data() + row * c.output_scanline;
                jpeg_read_scanlines(&c, &line, 1);
            }
            jpeg_finish_decompress(&c);
            jpeg_destroy_decompress(&c);
            best = std::min(best, ms_since(t));
        }
        total += best;
    }
    return total;
}

// The analysers' own time, summed over the workers.
struct AnalyserTimes {
    std::atomic<std::uint64_t> wall_us{0};
    std::atomic<std::uint64_t> cpu_us{0};
    std::atomic<std::uint32_t> photos{0};
    std::atomic<std::uint64_t> first_cpu_us{0};  // each analyser's first photo
    std::atomic<std::uint32_t> analysers{0};
};

// The program's analyser, timed around each photo.
class TimedAnalyser final : public PhotoAnalyser {
  public:
    TimedAnalyser(std::unique_ptr<PhotoAnalyser> inner, AnalyserTimes& times)
        : inner_(std::move(inner)), times_(times) {}
    std::vector<AnalysedFace> analyse(const fs::path& file) override {
        const Clock::time_point start = Clock::now();
        const double cpu = thread_cpu_ms();
        std::vector<AnalysedFace> faces = inner_->analyse(file);
        const auto cpu_us = static_cast<std::uint64_t>((thread_cpu_ms() - cpu) * 1e3);
        times_.cpu_us += cpu_us;
        times_.wall_us += static_cast<std::uint64_t>(ms_since(start) * 1e3);
        times_.photos += 1;
        if (first_) {
            times_.first_cpu_us += cpu_us;
            times_.analysers += 1;
        }
        first_ = false;
        return faces;
    }

  private:
    std::unique_ptr<PhotoAnalyser> inner_;
    AnalyserTimes& times_;
    bool first_ = true;  // its sessions' first runs come with it
};

std::vector<fs::path> corpus_photos(const fs::path& corpus) {
    std::vector<fs::path> photos;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && e.path().extension() == ".jpg") photos.push_back(e.path());
    std::sort(photos.begin(), photos.end());
    return photos;
}

// Copies the photos into the library's inbox with a pending row each.
void add_photos(const fs::path& root, db::Connection& db, const std::vector<fs::path>& photos,
                const fs::path& corpus) {
    for (const fs::path& p : photos) {
        std::string name = p.lexically_relative(corpus).string();
        std::replace(name.begin(), name.end(), '/', '_');
        fs::copy_file(p, root / "À trier" / name, fs::copy_options::overwrite_existing);
        NewMedia m;
        m.content_hash = name;
        m.name = name;
        m.rel_path = "À trier/" + name;
        m.kind = "photo";
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2024-06-01T09:00:00";
        m.bytes = static_cast<std::int64_t>(fs::file_size(p));
        m.unsorted = true;
        bench::check(insert_media(db, std::move(m)), "insert");
    }
}

// The bare model runs of the corpus: the median YuNet run, the median
// recogniser run and the number of detected faces.
struct ModelFigures {
    double yunet_ms = 0, yunet_cpu_ms = 0;
    double recogniser_ms = 0, recogniser_cpu_ms = 0;
    std::size_t faces = 0;
    double opening_cpu_ms = 0;  // one worker's two sessions
};

struct RunTimes {
    std::vector<double> yunet, yunet_cpu, recogniser, recogniser_cpu;
};

void time_model_runs(FaceModels& models, std::vector<float> tensor, RunTimes& times) {
    std::vector<float> face(std::size_t{3} * 112 * 112, 128.0f);
    for (int i = 0; i < kModelRuns; ++i) {
        Clock::time_point t = Clock::now();
        double cpu = thread_cpu_ms();
        (void)bench::check(models.yunet.run("input", tensor, kDetectorShape), "YuNet");
        times.yunet.push_back(ms_since(t));
        times.yunet_cpu.push_back(thread_cpu_ms() - cpu);
        t = Clock::now();
        cpu = thread_cpu_ms();
        (void)bench::check(models.sface.run("data", face, kRecogniserShape), "recogniser");
        times.recogniser.push_back(ms_since(t));
        times.recogniser_cpu.push_back(thread_cpu_ms() - cpu);
    }
}

ModelFigures medians(const RunTimes& times) {
    ModelFigures out;
    out.yunet_ms = median(times.yunet);
    out.yunet_cpu_ms = median(times.yunet_cpu);
    out.recogniser_ms = median(times.recogniser);
    out.recogniser_cpu_ms = median(times.recogniser_cpu);
    return out;
}

// One at a time, and also on `threads` threads at once, each with sessions
// of its own as the workers have: the second says what the processors lose
// by running the models side by side, before any work of the program.
ModelFigures bare_model_runs(const std::vector<fs::path>& photos, unsigned threads,
                             ModelFigures& side_by_side) {
    FaceModels models = bench::check(open_face_models(*onnx_runtime()), "models");
    std::size_t faces = 0;
    std::vector<float> tensor;
    for (const fs::path& p : photos) {
        Result<DecodedImage> image = open_photo_upright(p);
        if (!image) bench::fail("cannot decode " + p.string());
        faces += bench::check(detect_faces(image.value(), models.yunet), "detection").faces.size();
        if (tensor.empty()) tensor = prepare_detector_input(image.value()).tensor;
    }
    RunTimes alone;
    time_model_runs(models, tensor, alone);
    ModelFigures out = medians(alone);
    out.faces = faces;

    std::vector<RunTimes> each(threads);
    std::vector<FaceModels> sessions;
    const double opening = thread_cpu_ms();
    for (unsigned i = 0; i < threads; ++i)
        sessions.push_back(bench::check(open_face_models(*onnx_runtime()), "models"));
    const double opening_ms = (thread_cpu_ms() - opening) / threads;
    std::vector<std::thread> running;
    for (unsigned i = 0; i < threads; ++i)
        running.emplace_back([&, i] { time_model_runs(sessions[i], tensor, each[i]); });
    for (std::thread& t : running) t.join();
    RunTimes all;
    for (const RunTimes& t : each) {
        all.yunet.insert(all.yunet.end(), t.yunet.begin(), t.yunet.end());
        all.yunet_cpu.insert(all.yunet_cpu.end(), t.yunet_cpu.begin(), t.yunet_cpu.end());
        all.recogniser.insert(all.recogniser.end(), t.recogniser.begin(), t.recogniser.end());
        all.recogniser_cpu.insert(all.recogniser_cpu.end(), t.recogniser_cpu.begin(), t.recogniser_cpu.end());
    }
    side_by_side = medians(all);
    side_by_side.opening_cpu_ms = opening_ms;
    return out;
}

struct AnalysisFigures {
    double wall_s = 0;
    double cpu_s = 0;                                  // the whole process's
    double analyser_wall_ms = 0, analyser_cpu_ms = 0;  // per photo
    double first_cpu_ms = 0, later_cpu_ms = 0;         // per analyser's first photo, per later one
};

// The whole face thread on the app's library, without the settling wait.
AnalysisFigures analyse_all(bench::BenchApp& app) {
    auto times = std::make_shared<AnalyserTimes>();
    auto hooks = std::make_shared<FaceScanHooks>();
    hooks->settle = std::chrono::milliseconds(0);
    hooks->open_analyser = [times]() -> Result<std::unique_ptr<PhotoAnalyser>> {
        std::unique_ptr<PhotoAnalyser> inner = TRY(open_model_analyser());
        return std::unique_ptr<PhotoAnalyser>(std::make_unique<TimedAnalyser>(std::move(inner), *times));
    };
    AppState& state = app_state(app.handle());
    state.facesRunning = true;
    const Clock::time_point start = Clock::now();
    const double cpu = process_cpu_s();
    face_thread_main(app.handle(), hooks);
    AnalysisFigures out;
    out.wall_s = bench::seconds_since(start);
    out.cpu_s = process_cpu_s() - cpu;
    const double photos = std::max<double>(1, times->photos.load());
    out.analyser_wall_ms = static_cast<double>(times->wall_us.load()) / 1e3 / photos;
    out.analyser_cpu_ms = static_cast<double>(times->cpu_us.load()) / 1e3 / photos;
    const double firsts = std::max<double>(1, times->analysers.load());
    const double first_ms = static_cast<double>(times->first_cpu_us.load()) / 1e3;
    out.first_cpu_ms = first_ms / firsts;
    out.later_cpu_ms = (static_cast<double>(times->cpu_us.load()) / 1e3 - first_ms) /
                       std::max<double>(1, photos - times->analysers.load());
    return out;
}

void forget_faces(bench::BenchApp& app) {
    AppState& state = app_state(app.handle());
    auto db = state.catalog.lock();
    bench::check(
        db->execute_batch("DELETE FROM face; DELETE FROM face_person; UPDATE media SET face_done = 0"),
        "forget");
    state.facesDone = 0;
}

double snapshot_ms(AppState& state) {
    const Clock::time_point t = Clock::now();
    Snapshot snapshot = bench::check(build_snapshot(state, "library"), "build_snapshot");
    (void)bench::check(snapshot_to_json(snapshot), "json");
    return ms_since(t);
}

}  // namespace

int main(int argc, char** argv) {
    // "--analysis-only" leaves out the snapshots, for profiling the analysis.
    const bool analysis_only = argc > 1 && std::string(argv[1]) == "--analysis-only";
    platform::bound_allocator_memory();
    const fs::path corpus = fs::path(MIRELDA_CORPUS) / "faces";
    if (!fs::is_directory(corpus)) bench::fail(corpus.string() + " is absent");
    setenv("MIRELDA_ORT_DLL", MIRELDA_ORT_BESIDE_PROGRAM, 0);  // unless one is named already
    bench::check(load_onnx_runtime(), "ONNX Runtime");
    const std::vector<fs::path> photos = corpus_photos(corpus);
    const unsigned workers = face_worker_count(platform::available_processors());
    const fs::path work = fs::temp_directory_path() / fmt::format("mirelda-face-thread-bench-{}", getpid());
    fs::remove_all(work);

    // 3 first, at the program's normal priority: the library view of 100,000
    // items, quiet and during the analysis.
    if (!analysis_only) {
        const fs::path root = work / "large" / "Photos";
        bench::BenchApp app(root);
        AppState& state = app_state(app.handle());
        {
            auto db = state.catalog.lock();
            bench::fill_sample_catalogue(root, *db);
            bench::check(db->execute_batch("UPDATE media SET face_done = 1"), "mark done");
            add_photos(root, *db, photos, corpus);
        }
        std::vector<double> quiet;
        (void)snapshot_ms(state);  // warm
        for (int i = 0; i < kQuietSnapshots; ++i) quiet.push_back(snapshot_ms(state));

        std::atomic<bool> analysing{true};
        double analysis_s = 0;
        std::thread analysis([&] {
            analysis_s = analyse_all(app).wall_s;
            analysing = false;
        });
        std::vector<double> busy;
        // Only the replies that came while photos were being analysed.
        while (state.facesDone.load() == 0 && analysing.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (analysing.load()) {
            const double ms = snapshot_ms(state);
            if (analysing.load()) busy.push_back(ms);
        }
        analysis.join();
        // As many again once the analysis is over: the load of a busy machine
        // changes during the minute the analysis takes.
        for (int i = 0; i < kQuietSnapshots; ++i) quiet.push_back(snapshot_ms(state));
        const double q = median(quiet), b = median(busy);
        std::printf(
            "library snapshot of %d items: %.1f ms alone, %.1f ms during the analysis (%zu replies, "
            "slowest %.1f ms; analysis %.2f s); ratio %.2f (goal: at most 1.3): %s\n",
            bench::kMedia, q, b, busy.size(),
            busy.empty() ? 0.0 : *std::max_element(busy.begin(), busy.end()), analysis_s, b / q,
            b <= 1.3 * q ? "met" : "NOT met");
    }
    // 1 and 2: the analysis of the corpus alone.
    const std::string load_before = load_average();
    platform::lower_current_thread_priority();  // the workers' priority; the threads started later inherit it
    ModelFigures side_by_side;
    const ModelFigures bare = bare_model_runs(photos, workers, side_by_side);
    const double n_photos = static_cast<double>(photos.size());
    const double n_faces = static_cast<double>(bare.faces);
    const double bare_s = (n_photos * bare.yunet_ms + n_faces * bare.recogniser_ms) / 1000.0 / workers;
    const double bare_cpu_s = (n_photos * bare.yunet_cpu_ms + n_faces * bare.recogniser_cpu_ms) / 1000.0;
    const double decode_ms = bare_decode_ms(photos);
    AnalysisFigures best;
    best.wall_s = 1e30;
    std::uint64_t peak = 0;
    {
        const fs::path root = work / "corpus" / "Photos";
        bench::BenchApp app(root);
        add_photos(root, *app_state(app.handle()).catalog.lock(), photos, corpus);
        for (int run = 0; run < kAnalysisRuns; ++run) {
            if (run > 0) forget_faces(app);
            platform::release_free_memory();
            if (!platform::reset_peak_resident()) bench::fail("the peak resident size cannot be reset");
            const AnalysisFigures run_figures = analyse_all(app);
            if (run_figures.wall_s < best.wall_s) best = run_figures;
            peak = std::max<std::uint64_t>(peak, platform::peak_resident_bytes().value_or(0));
        }
    }
    const double per_second = n_photos / best.wall_s;
    const double ratio = best.wall_s / bare_s;
    const double cpu_ratio = best.cpu_s / bare_cpu_s;
    std::printf(
        "%zu photos, %zu faces detected, %u workers (of %u processors); load average %s before, %s after\n",
        photos.size(), bare.faces, workers, platform::available_processors().value_or(0), load_before.c_str(),
        load_average().c_str());
    std::printf("bare model runs (wall / processor): YuNet %.2f / %.2f ms, recogniser %.2f / %.2f ms\n",
                bare.yunet_ms, bare.yunet_cpu_ms, bare.recogniser_ms, bare.recogniser_cpu_ms);
    std::printf(
        "  (photos x YuNet + faces x recogniser) / workers = %.2f s wall; %.2f s of processor in all\n",
        bare_s, bare_cpu_s);
    const double side_cpu_s =
        (n_photos * side_by_side.yunet_cpu_ms + n_faces * side_by_side.recogniser_cpu_ms) / 1000.0;
    std::printf(
        "  on %u threads at once: YuNet %.2f ms, recogniser %.2f ms of processor; %.2f s in all, %.2f x the "
        "runs one at a time\n",
        workers, side_by_side.yunet_cpu_ms, side_by_side.recogniser_cpu_ms, side_cpu_s,
        side_cpu_s / bare_cpu_s);
    std::printf(
        "  opening a worker's two sessions: %.1f ms of processor, %.2f s for the %u workers of a round\n",
        side_by_side.opening_cpu_ms, side_by_side.opening_cpu_ms * workers / 1000.0, workers);
    std::printf("analysis: %.2f s wall, %.1f photos/s; ratio to the bare runs %.2f (goal: at most 2): %s\n",
                best.wall_s, per_second, ratio, ratio <= 2 ? "met" : "NOT met");
    // Every worker opens its sessions before its first photo, side by side.
    const double floor_s = side_by_side.opening_cpu_ms / 1000.0 + bare_s + decode_ms / 1000.0 / workers;
    std::printf(
        "  floor left by the decoder and the models: sessions opened (%.2f s) + bare runs + libjpeg-turbo's "
        "decoding alone (%.1f ms per photo) = %.2f s, ratio %.2f; the program's own work: %.2f s\n",
        side_by_side.opening_cpu_ms / 1000.0, decode_ms / n_photos, floor_s, floor_s / bare_s,
        best.wall_s - floor_s);
    std::printf(
        "  processor: %.2f s for the process, ratio to the bare runs %.2f (goal: at most 2): %s; "
        "%.2f to the runs side by side\n",
        best.cpu_s, cpu_ratio, cpu_ratio <= 2 ? "met" : "NOT met", best.cpu_s / side_cpu_s);
    std::printf(
        "  per photo in the analysers (decoding, preparation, models): %.1f ms wall, %.1f ms processor; "
        "bare models %.1f ms\n",
        best.analyser_wall_ms, best.analyser_cpu_ms, bare_cpu_s * 1000.0 / n_photos);
    std::printf(
        "    each worker's first photo (with its sessions' first runs) %.1f ms, the later ones %.1f ms: %.2f "
        "x "
        "the bare models\n",
        best.first_cpu_ms, best.later_cpu_ms, best.later_cpu_ms / (bare_cpu_s * 1000.0 / n_photos));
    std::printf("peak resident size while analysing: %.0f MB (goal: at most 600 MB with 6 workers): %s\n",
                static_cast<double>(peak) / 1e6, peak <= 600'000'000 ? "met" : "NOT met");

    fs::remove_all(work);
    return 0;
}
