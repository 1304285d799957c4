// The one owner of a file descriptor in the program: closed when the owner
// ends.  The files, sockets, pipes and event descriptors of the platform
// layer are all held through it.
#pragma once

#include <utility>

#include "platform/result.h"

namespace mirelda::platform {

class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    // What is closed here was only read, or its writer has already failed or
    // closed it: a close that fails now has nothing to tell.
    ~OwnedFd() { reset(); }
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    // -1 when none is held.
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Hands the descriptor over to the caller, who closes it; none is held after.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor now, for a writer that must know: the descriptor
    // is let go even when the close fails.  Closing none succeeds.
    Result<void> close();
    // Closes what is held, without a word on failure, and holds `fd` instead.
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

}  // namespace mirelda::platform
