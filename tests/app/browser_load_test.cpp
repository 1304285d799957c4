// The real program in browser mode under load for a bounded time: 200
// commands in flight at every moment and 20 event streams, half of which
// read nothing after their opening, while a folder import and the face
// analysis run.  Every command must be answered, every reading stream must
// get every event, and the program's resident memory must stay bounded (its
// peak is printed).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/library_photos.h"
#include "platform/http_client.h"
#include "support/process.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kInFlight = 200;
constexpr std::size_t kStreams = 20;
constexpr int kSyntheticPhotos = 60;
// The load lasts while the import and the analysis run, at least this long...
constexpr auto kLeastLoad = 5s;
// ... and at most this long; then the replies still due and the end of the
// analysis (on a slow machine) have this long to come.
constexpr auto kMostLoad = 30s;
constexpr auto kAfterLoad = 60s;
// The reading streams have all got the same events once none has had a
// byte for this long.
constexpr auto kStreamsQuiet = 300ms;
constexpr std::uint64_t kMB = 1000 * 1000;

// The photos of the corpus that show faces (two of each person).
const fs::path kFaces = fs::path(MIRELDA_CORPUS) / "faces" / "identities";

// "VmRSS" or "VmHWM" of /proc/<pid>/status, in bytes.
std::optional<std::uint64_t> status_bytes(pid_t pid, const std::string& field) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return std::nullopt;
}

std::string megabytes(std::uint64_t bytes) {
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
}

// A loopback socket that does not block, connecting (or connected) to `port`.
int open_socket(int port, int receive_buffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a connection of its own, written when the socket takes it
// and read to the connection's end.
struct Exchange {
    int fd = -1;
    std::string name;
    std::string request;
    std::size_t sent = 0;
    std::string received;
    bool ended = false;

    Exchange(int port, std::string command, std::string text)
        : name(std::move(command)), request(std::move(text)) {
        fd = open_socket(port);
        ended = fd < 0;
    }
    ~Exchange() {
        if (fd >= 0) ::close(fd);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    short wanted() const { return static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)); }
    void on_ready(short revents) {
        if ((revents & POLLOUT) && sent < request.size()) {
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) ended = true;
        }
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[64 * 1024];
            for (;;) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    received.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended = true;
                break;
            }
        }
    }
};

// The data lines of an event stream's text, in order ("data: {...}"), from
// the import's first task progress on: every stream was open by then, while
// the events of the start reached only those already open.
std::vector<std::string> import_events(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("data: ", 0) != 0) continue;
        if (lines.empty() && line.find(R"("event":"task-progress")") == std::string::npos) continue;
        if (lines.empty() && line.find(R"("id":"import")") == std::string::npos) continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class BrowserLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        base = test::fresh_dir("load");
        source = base / "photos";
        for (int i = 0; i < kSyntheticPhotos; ++i)
            test::write_photo(source / fmt::format("grid-{:02}.jpg", i), 500 + static_cast<unsigned>(i), 320,
                              240);
        // The analysis needs ONNX Runtime beside the program (the models are
        // in the program) and photos with faces to find.
        if (!fs::exists(MIRELDA_ORT_BESIDE_PROGRAM)) {
            faces_absent = fmt::format("no ONNX Runtime at {}", MIRELDA_ORT_BESIDE_PROGRAM);
        } else if (!fs::is_directory(kFaces)) {
            faces_absent = fmt::format("the corpus's faces are absent ({})", kFaces.string());
        } else {
            fs::create_directories(source / "faces");
            for (const auto& entry : fs::directory_iterator(kFaces)) {
                if (entry.path().extension() == ".jpg")
                    fs::copy_file(entry.path(), source / "faces" / entry.path().filename());
            }
        }
        for (const auto& entry : fs::recursive_directory_iterator(source)) files += entry.is_regular_file();
        root = base / "lib" / "Mirelda";
        const fs::path settings = base / "v3.json";
        test::write_file(settings, fmt::format(R"({{"libraryPath":"{}","thumbPx":180,"faces":"{}"}})",
                                               root.string(), faces_absent.empty() ? "on" : "off"));
        env = {
            {"MIRELDA_LIBRARY", root.string()},        {"MIRRELDA_GLOBAL_CONFIG", settings.string()},
            {"LOCALAPPDATA", (base / "lad").string()}, {"HOME", (base / "home").string()},
            {"USERPROFILE", (base / "home").string()},
        };
    }

    // A command as the page sends it.
    std::string call_text(const std::string& name, const std::string& body) const {
        return test::request_text("POST", "/__mirelda/ipc/" + name,
                                  {{"Host", host}, {"Origin", "http://" + host}, {"Cookie", cookie}}, body);
    }
    test::HttpReply call(const std::string& name, const std::string& body) const {
        return test::http_request(port, "POST", "/__mirelda/ipc/" + name,
                                  {{"Host", host}, {"Origin", "http://" + host}, {"Cookie", cookie}}, body);
    }

    fs::path base, source, root;
    std::size_t files = 0;
    std::string faces_absent;
    std::map<std::string, std::string> env;
    int port = 0;
    std::string host, cookie;
};

TEST_F(BrowserLoad, EveryCommandIsAnsweredAndMemoryStaysBoundedWhileAnImportAndTheAnalysisRun) {
    test::ChildProcess program({MIRELDA_BIN, "--serve"}, env);
    ASSERT_TRUE(program.wait_for_output("MIRELDA_URL=", 30)) << program.output();
    const pid_t pid = program.pid();
    {
        const std::string& out = program.output();
        const std::size_t at = out.find("MIRELDA_URL=") + 12;
        const std::string url = out.substr(at, out.find('\n', at) - at);
        port = std::stoi(url.substr(url.rfind(':') + 1));
        host = "127.0.0.1:" + std::to_string(port);
        test::HttpReply exchanged =
            test::http_request(port, "GET", url.substr(url.find('/', 7)), {{"Host", host}});
        cookie = exchanged.header("set-cookie").substr(0, exchanged.header("set-cookie").find(';'));
        ASSERT_FALSE(cookie.empty()) << exchanged.status;
    }
    if (faces_absent.empty()) {
        // The analysis the start began on the empty library ends first: an
        // import ending while it still runs would leave its photos for later.
        auto deadline = Clock::now() + 30s;
        while (call("snapshot", R"({"view":"library"})").body.find(R"("facesRunning":false)") ==
               std::string::npos) {
            ASSERT_LT(Clock::now(), deadline) << "the first analysis did not end";
            std::this_thread::sleep_for(100ms);
        }
        std::printf("face analysis: on (%zu photos with faces among %zu)\n",
                    static_cast<std::size_t>(
                        std::distance(fs::directory_iterator(source / "faces"), fs::directory_iterator())),
                    files);
    } else {
        std::printf("face analysis: absent (%s); the import alone\n", faces_absent.c_str());
    }
    // As many as the program starts: the processors it may run on, less two,
    // and at least one (it inherits this process's set).
    std::uint64_t face_workers = 0;
    if (faces_absent.empty()) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
        face_workers = static_cast<std::uint64_t>(std::max(CPU_COUNT(&cpus) - 2, 1));
        std::printf("face analysis workers: %llu\n", static_cast<unsigned long long>(face_workers));
    }

    // The streams, opened one after the other: the odd ones read their
    // opening and then nothing more, with a small receive buffer so that what
    // the program sends them piles up on its side.
    const test::HeaderList page{{"Host", host}, {"Cookie", cookie}};
    std::vector<int> streams;
    std::vector<std::string> stream_text(kStreams);
    std::vector<bool> stream_ended(kStreams, false);
    for (std::size_t i = 0; i < kStreams; ++i) {
        int fd = open_socket(port, i % 2 == 1 ? 4096 : 0);
        ASSERT_GE(fd, 0);
        pollfd p{fd, POLLOUT, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        ASSERT_TRUE(test::send_all(fd, test::request_text("GET", "/__mirelda/events", page)));
        stream_text[i] = test::read_until(
            fd, [](const std::string& got) { return got.find(": connected\n\n") != std::string::npos; }, 5s);
        ASSERT_NE(stream_text[i].find(": connected\n\n"), std::string::npos) << "stream " << i;
        streams.push_back(fd);
    }

    const std::vector<std::pair<std::string, std::string>> mix = {
        {"snapshot", R"({"view":"library"})"},
        {"bootstrap", "{}"},
        {"system_label", "{}"},
        {"folder_tally", R"({"paths":["À trier"]})"},
    };
    std::vector<std::unique_ptr<Exchange>> calls;
    auto import = std::make_unique<Exchange>(
        port, "import_folder", call_text("import_folder", nlohmann::json{{"path", source.string()}}.dump()));
    std::string import_reply;
    std::size_t sent = 0, answered = 0, next = 0;
    std::vector<std::string> failures;
    std::uint64_t peak_sampled = 0;
    const std::uint64_t before = status_bytes(pid, "VmRSS").value_or(0);
    bool work_done = false;
    bool program_ended = false;
    std::string faces_end;
    const auto start = Clock::now();
    auto last_drain = start;
    auto last_event = start;
    std::optional<double> load_seconds;
    // Whether every reading stream has got as many events as the others.
    auto streams_agree = [&] {
        const std::size_t events = import_events(stream_text[0]).size();
        for (std::size_t i = 2; i < kStreams; i += 2) {
            if (import_events(stream_text[i]).size() != events) return false;
        }
        return true;
    };

    for (;;) {
        const auto now = Clock::now();
        const bool loading = now - start < kMostLoad && (!work_done || now - start < kLeastLoad);
        if (!loading && !load_seconds) load_seconds = std::chrono::duration<double>(now - start).count();
        if (!loading && calls.empty() && !import && work_done && now - last_event > kStreamsQuiet &&
            streams_agree())
            break;
        if (now - start > kMostLoad + kAfterLoad) break;
        while (loading && calls.size() < kInFlight) {
            const auto& [name, body] = mix[next++ % mix.size()];
            calls.push_back(std::make_unique<Exchange>(port, name, call_text(name, body)));
            ++sent;
        }
        std::vector<pollfd> fds;
        for (const auto& c : calls) fds.push_back(pollfd{c->fd, c->wanted(), 0});
        if (import) fds.push_back(pollfd{import->fd, import->wanted(), 0});
        // A stream the program ended is polled no more (a negative descriptor).
        for (std::size_t i = 0; i < kStreams; i += 2)
            fds.push_back(pollfd{stream_ended[i] ? -1 : streams[i], POLLIN, 0});
        ::poll(fds.data(), fds.size(), 20);

        std::size_t at = 0;
        for (auto it = calls.begin(); it != calls.end(); ++at) {
            Exchange& c = **it;
            if (fds[at].revents != 0) c.on_ready(fds[at].revents);
            if (!c.ended) {
                ++it;
                continue;
            }
            test::HttpReply reply = test::parse_reply(c.received);
            if (reply.status == 200 && reply.body.rfind(R"({"ok":true,"value":)", 0) == 0) {
                ++answered;
            } else if (failures.size() < 5) {
                failures.push_back(c.name + ": " + c.received.substr(0, 300));
            }
            it = calls.erase(it);
        }
        if (import) {
            if (fds[at].revents != 0) import->on_ready(fds[at].revents);
            ++at;
            if (import->ended) {
                import_reply = test::parse_reply(import->received).body;
                import.reset();
            }
        }
        for (std::size_t i = 0; i < kStreams; i += 2, ++at) {
            if (!(fds[at].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[64 * 1024];
            ssize_t n = ::recv(streams[i], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                stream_text[i].append(buffer, static_cast<std::size_t>(n));
                last_event = Clock::now();
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) stream_ended[i] = true;
        }

        peak_sampled = std::max(peak_sampled, status_bytes(pid, "VmRSS").value_or(0));
        if (Clock::now() - last_drain > 100ms) {
            last_drain = Clock::now();
            if (!program.running()) {
                program_ended = true;
                break;
            }
        }
        if (!work_done && !import && !import_reply.empty()) {
            if (!faces_absent.empty()) {
                work_done = true;
            } else {
                // The analysis has ended, every imported photo analysed, when
                // its last progress says so (the first reading stream tells).
                const auto imported = nlohmann::json::parse(import_reply, nullptr, false);
                const int count =
                    imported.is_object() && imported.contains("value") && imported["value"].is_object()
                        ? imported["value"].value("imported", -1)
                        : -1;
                const std::string end = fmt::format(R"({{"done":{0},"running":false,"total":{0}}})", count);
                if (stream_text[0].find(end) != std::string::npos) {
                    work_done = true;
                    faces_end = end;
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t peak = status_bytes(pid, "VmHWM").value_or(0);
    ASSERT_FALSE(program_ended) << program.output();

    std::printf("load: %zu commands sent in %.1f s, %zu at once; %zu answered, %zu due at %.1f s\n", sent,
                load_seconds.value_or(seconds), kInFlight, answered, calls.size(), seconds);
    std::printf("resident: %s before the load, %s at most while sampled, peak %s (VmHWM)\n",
                megabytes(before).c_str(), megabytes(peak_sampled).c_str(), megabytes(peak).c_str());
    for (std::size_t i = 0; i < kStreams; i += 2) {
        std::printf("stream %zu: %zu events\n", i, import_events(stream_text[i]).size());
    }

    EXPECT_EQ(answered, sent) << "failures: " << ::testing::PrintToString(failures);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(work_done) << "import reply: " << import_reply;
    const auto summary = nlohmann::json::parse(import_reply, nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << import_reply;
    ASSERT_EQ(summary["ok"], true) << import_reply;
    EXPECT_EQ(summary["value"]["examined"], files);
    EXPECT_EQ(
        summary["value"]["imported"].get<std::size_t>() + summary["value"]["duplicates"].get<std::size_t>(),
        files);

    // Every reading stream got the same events, the import's progress and
    // the analysis's end among them, and none was ended.
    const std::vector<std::string> first = import_events(stream_text[0]);
    EXPECT_FALSE(first.empty()) << stream_text[0];
    EXPECT_GE(count_of(stream_text[0], R"("event":"import-progress")"), 1u);
    if (faces_absent.empty()) {
        EXPECT_GE(count_of(stream_text[0], faces_end), 1u);
    }
    for (std::size_t i = 0; i < kStreams; i += 2) {
        EXPECT_FALSE(stream_ended[i]) << "stream " << i << " was ended";
        EXPECT_EQ(import_events(stream_text[i]), first) << "stream " << i;
    }

    // Bounded: the program and its import, each worker of the analysis (its
    // model sessions and a photo's buffers: about 65 MB here), and room for
    // the load.
    EXPECT_LT(peak, 160 * kMB + 80 * kMB * face_workers)
        << megabytes(peak) << " with " << face_workers << " analysis workers";

    // Still serving, and it ends as asked.
    EXPECT_EQ(call("system_label", "{}").status, 200);
    for (int fd : streams) ::close(fd);
    test::ProcessResult ended = program.stop(SIGTERM);
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
}

}  // namespace
}  // namespace mirelda
