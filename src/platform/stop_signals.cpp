#include "platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/threads.h"
#include "platform/write_all.h"

namespace mirelda::platform {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};
constexpr char kSignalled = 's';
constexpr char kWatchEnds = 'q';

// Each watch waits on a pipe of its own, into which the handler writes one
// byte.  The pipes are made when first needed and never closed, so that the
// handler can never write into a descriptor closed and reused meanwhile; a
// watch that ends gives its slot back for the next one.
struct Slot {
    std::atomic<int> write_fd{-1};
    std::atomic<bool> armed{false};
    int read_fd = -1;
    bool taken = false;
};
constexpr std::size_t kSlots = 8;
Slot g_slots[kSlots];

// Guards the slots' bookkeeping and the dispositions below (never taken by the handler).
std::mutex g_mutex;
std::size_t g_watches = 0;
// The dispositions found when the first watch began, put back when the last ends.
struct sigaction g_previous[std::size(kStopSignals)];

void default_action_for_stop_signals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : kStopSignals) sigaction(sig, &dfl, nullptr);
}

void on_stop_signal(int) {
    const int saved = errno;
    default_action_for_stop_signals();
    const char byte = kSignalled;
    for (Slot& slot : g_slots) {
        // Inside a signal handler nothing can be reported; a watch whose pipe
        // is full has already been woken.
        if (slot.armed.load()) (void)write_all(slot.write_fd.load(), &byte, 1);
    }
    errno = saved;
}

// A free slot with its pipe emptied.
Result<Slot*> take_slot() {
    for (Slot& slot : g_slots) {
        if (slot.taken) continue;
        if (slot.read_fd < 0) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return AppError::io_errno(errno);
            slot.read_fd = fds[0];
            slot.write_fd.store(fds[1]);
        }
        // Bytes left by a signal that came as the previous watch ended.
        char bytes[64];
        while (::read(slot.read_fd, bytes, sizeof bytes) > 0) {
        }
        slot.taken = true;
        return &slot;
    }
    return AppError::message("every stop-signal watch is in use");
}

// Waits for the next byte of the pipe; kWatchEnds when the pipe fails.
char next_byte(int fd) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return kWatchEnds;
        char byte = 0;
        ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) return byte;
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return kWatchEnds;
    }
}

}  // namespace

Result<std::unique_ptr<StopSignalWatch>> StopSignalWatch::start(std::function<void()> on_stop) {
    std::lock_guard lock(g_mutex);
    Slot* slot = TRY(take_slot());
    auto watcher = AwaitedThread::spawn(
        kDefaultStack,
        [fd = slot->read_fd, on_stop = std::move(on_stop)] {
            bool stopped = false;
            for (char byte = next_byte(fd); byte != kWatchEnds; byte = next_byte(fd)) {
                if (byte == kSignalled && !stopped) {
                    stopped = true;
                    on_stop();
                }
            }
        },
        "stop-signals");
    if (!watcher.ok()) {
        slot->taken = false;
        return std::move(watcher).release_error();
    }
    // Made only now: ending a watch undoes all that follows.
    std::unique_ptr<StopSignalWatch> watch(new StopSignalWatch(static_cast<std::size_t>(slot - g_slots)));
    watch->watcher_ = std::move(watcher).release_value();
    slot->armed.store(true);
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &sa, g_watches == 0 ? &g_previous[i] : nullptr);
    }
    ++g_watches;
    return watch;
}

StopSignalWatch::~StopSignalWatch() {
    Slot& slot = g_slots[slot_];
    const char byte = kWatchEnds;
    // A full pipe already holds a byte that wakes the watcher.
    (void)write_all(slot.write_fd.load(), &byte, 1);
    watcher_.wait();
    std::lock_guard lock(g_mutex);
    slot.armed.store(false);
    slot.taken = false;
    if (--g_watches == 0) {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &g_previous[i], nullptr);
    }
}

}  // namespace mirelda::platform
