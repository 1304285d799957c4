// A value reachable only while its mutex is held.
#pragma once

#include <mutex>
#include <utility>

namespace mirelda {

template <typename T>
class Locked {
public:
    class Guard {
    public:
        Guard(std::mutex& m, T& v) : lock_(m), value_(&v) {}
        T& operator*() { return *value_; }
        T* operator->() { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}

    Guard lock() { return Guard(m_, value_); }
    // Locks, copies, unlocks.
    T copy() {
        std::lock_guard l(m_);
        return value_;
    }

private:
    std::mutex m_;
    T value_;
};

}  // namespace mirelda
