/*
 * Keeps a separate queue of messages for each subscriber. publish copies a message into the queues
 * and take waits for one client's queue to fill. A single mutex guards the list, the queues and
 * the flags, and a single condition variable serves all clients, so each waiter wakes and checks
 * its own queue.
 */
#include "platform/browser/event_hub.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace mirelda::platform {

std::shared_ptr<EventHub::Client> EventHub::subscribe() {
    auto client = std::make_shared<Client>();
    std::lock_guard lock(m_);
    if (closed_) {
        client->dropped = true;
    } else {
        clients_.push_back(client);
    }
    return client;
}

void EventHub::unsubscribe(const std::shared_ptr<Client>& client) {
    std::lock_guard lock(m_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void EventHub::publish(const std::string& message, std::size_t max_pending) {
    std::lock_guard lock(m_);
    for (auto& c : clients_) {
        // With a limit of 3, a fourth message drops a client that still has three waiting and
        // discards those too: it gets an end, not a stream with a gap.
        if (c->pending.size() >= max_pending) {
            c->dropped = true;
            c->pending.clear();
        }
        if (!c->dropped) c->pending.push_back(message);
    }
    cv_.notify_all();
}

std::optional<std::vector<std::string>> EventHub::take(const std::shared_ptr<Client>& client,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, timeout, [&] { return closed_ || client->dropped || !client->pending.empty(); });
    // nullopt means the stream is over; a time-out with nothing queued gives an empty vector
    // instead, and the caller may go on.
    if (closed_ || client->dropped) return std::nullopt;
    std::vector<std::string> out(std::make_move_iterator(client->pending.begin()),
                                 std::make_move_iterator(client->pending.end()));
    client->pending.clear();
    return out;
}

void EventHub::close() {
    std::lock_guard lock(m_);
    closed_ = true;
    clients_.clear();
    cv_.notify_all();
}

std::string event_message(const std::string& name, const std::string& payload_json) {
    std::string out = R"({"event":)";
    out += nlohmann::json(name).dump();
    out += R"(,"payload":)";
    out += payload_json;
    out += '}';
    return out;
}

}  // namespace mirelda::platform
