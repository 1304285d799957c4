// The browser mode's event streams: every event the core emits is queued for
// each connected stream and written by that stream's own server thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirelda::platform {

class EventHub {
  public:
    struct Client {
        std::deque<std::string> pending;
        bool dropped = false;
    };

    std::shared_ptr<Client> subscribe();
    void unsubscribe(const std::shared_ptr<Client>& client);
    // Queues one message for every stream.  A stream that has let this many
    // messages pile up is dropped (its browser reconnects).
    void publish(const std::string& message, std::size_t max_pending = 100000);
    // The messages queued for the client, waiting up to `timeout` for one;
    // empty on time-out; none once the hub is closed or the client dropped.
    std::optional<std::vector<std::string>> take(const std::shared_ptr<Client>& client,
                                                 std::chrono::milliseconds timeout);
    void close();

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<Client>> clients_;
    bool closed_ = false;
};

// One server-sent event: {"event": name, "payload": value} on one data line.
std::string event_message(const std::string& name, const std::string& payload_json);

}  // namespace mirelda::platform
