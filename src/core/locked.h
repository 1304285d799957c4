// A value reachable only while its mutex is held.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace mirelda {

template <typename T>
class Locked {
  public:
    class Guard {
      public:
        Guard(std::unique_lock<std::timed_mutex> lock, T& v) : lock_(std::move(lock)), value_(&v) {}
        T& operator*() { return *value_; }
        T* operator->() { return value_; }

      private:
        std::unique_lock<std::timed_mutex> lock_;
        T* value_;
    };

    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}

    Guard lock() { return Guard(std::unique_lock(m_), value_); }
    // The lock when it comes within `wait`, else none.
    std::optional<Guard> try_lock_for(std::chrono::milliseconds wait) {
        std::unique_lock l(m_, wait);
        if (!l.owns_lock()) return std::nullopt;
        return Guard(std::move(l), value_);
    }
    // Locks, copies, unlocks.
    T copy() {
        std::lock_guard l(m_);
        return value_;
    }

  private:
    std::timed_mutex m_;
    T value_;
};

}  // namespace mirelda
