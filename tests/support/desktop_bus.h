// A desktop of the test's own for the share: a session bus (a dbus-daemon
// started for the test, its address in DBUS_SESSION_BUS_ADDRESS), GLib's
// default main loop on a thread of its own (the test's main thread), and a
// stand-in file manager that owns org.freedesktop.FileManager1 on that bus
// and records every ShowItems call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace mirelda::test {

class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool started() const { return !address_.empty(); }
    // Why no bus could be started (the test skips with it).
    const std::string& refusal() const { return refusal_; }
    const std::string& address() const { return address_; }

  private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
    std::string refusal_;
};

// Runs GLib's default main context on a thread of its own until it ends.
class DesktopLoop {
  public:
    DesktopLoop();
    ~DesktopLoop();
    DesktopLoop(const DesktopLoop&) = delete;
    DesktopLoop& operator=(const DesktopLoop&) = delete;

    // Runs `work` on the loop's thread, later.
    void post(std::function<void()> work);
    // Runs `work` there and waits for it.
    void run(const std::function<void()>& work);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

class StandInFileManager {
  public:
    // On the bus of DBUS_SESSION_BUS_ADDRESS; `fail` answers every call
    // with an error instead.
    StandInFileManager(DesktopLoop& loop, bool fail);
    ~StandInFileManager();
    StandInFileManager(const StandInFileManager&) = delete;
    StandInFileManager& operator=(const StandInFileManager&) = delete;

    bool serving() const { return serving_; }
    const std::string& refusal() const { return refusal_; }
    // The URIs of each ShowItems call so far.
    std::vector<std::vector<std::string>> calls() const;

    struct State;

  private:
    DesktopLoop& loop_;
    std::shared_ptr<State> state_;
    bool serving_ = false;
    std::string refusal_;
};

}  // namespace mirelda::test
