/*
 * Makes decoding threads wait until the memory they ask for fits beside what the others hold. A
 * request passes from reserve_decode_memory to DecodeLease::hold, which settles the difference
 * with DecodeBudget, and the lease's destructor gives back what is left. The budget's counters are
 * read and changed only under m_, and each change that can let a waiter through is followed by
 * notify_all.
 */
#include "catalog/decode/decode_budget.h"

#include <utility>

#include "catalog/decode/image.h"

namespace mirelda {

DecodeLease::DecodeLease() : budget_(&decode_budget()) {}

DecodeLease::~DecodeLease() {
    if (bytes_ != 0) budget_->release(bytes_);
}

// The source is left at zero bytes, so its destructor does not release the same share again.
DecodeLease::DecodeLease(DecodeLease&& other) noexcept
    : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeLease& DecodeLease::operator=(DecodeLease&& other) noexcept {
    if (this != &other) {
        if (bytes_ != 0) budget_->release(bytes_);
        budget_ = other.budget_;
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void DecodeLease::hold(std::uint64_t bytes) {
    if (bytes <= bytes_) {
        budget_->release(bytes_ - bytes);
        bytes_ = bytes;
        return;
    }
    if (budget_->try_acquire(bytes - bytes_)) {
        bytes_ = bytes;
        return;
    }
    // With 300 held, 500 wanted and 150 free, the missing 200 do not fit: the 300 go back first,
    // then the wait is for all 500.
    budget_->release(std::exchange(bytes_, 0));
    budget_->acquire(bytes);
    bytes_ = bytes;
}

bool DecodeBudget::fits(std::uint64_t bytes) const {
    // An empty budget admits any amount, or a need above the capacity would wait for ever.
    if (held_ == 0) return true;
    // held_ can exceed capacity_ after such a lone decode or a lowered capacity; testing that
    // first keeps the subtraction from wrapping.
    return held_ <= capacity_ && bytes <= capacity_ - held_;
}

void DecodeBudget::take(std::uint64_t bytes) {
    held_ += bytes;
    if (held_ > peak_) peak_ = held_;
}

void DecodeBudget::acquire(std::uint64_t bytes) {
    if (bytes == 0) return;
    std::unique_lock lock(m_);
    const std::uint64_t ticket = next_ticket_++;
    cv_.wait(lock, [&] { return ticket == serving_ && fits(bytes); });
    take(bytes);
    ++serving_;
    // The next in line may fit beside this one.
    cv_.notify_all();
}

bool DecodeBudget::try_acquire(std::uint64_t bytes) {
    std::lock_guard lock(m_);
    // Unequal counters mean that someone is queued, and taking bytes now would overtake them.
    if (serving_ != next_ticket_ || !fits(bytes)) return false;
    take(bytes);
    return true;
}

void DecodeBudget::release(std::uint64_t bytes) {
    if (bytes == 0) return;
    {
        std::lock_guard lock(m_);
        held_ -= bytes;
    }
    cv_.notify_all();
}

std::uint64_t DecodeBudget::capacity() const {
    std::lock_guard lock(m_);
    return capacity_;
}

void DecodeBudget::set_capacity(std::uint64_t bytes) {
    {
        std::lock_guard lock(m_);
        capacity_ = bytes;
    }
    cv_.notify_all();
}

std::uint64_t DecodeBudget::held() const {
    std::lock_guard lock(m_);
    return held_;
}

std::uint64_t DecodeBudget::peak_held() const {
    std::lock_guard lock(m_);
    return peak_;
}

void DecodeBudget::reset_peak() {
    std::lock_guard lock(m_);
    peak_ = held_;
}

std::size_t DecodeBudget::waiting() const {
    std::lock_guard lock(m_);
    return static_cast<std::size_t>(next_ticket_ - serving_);
}

DecodeBudget& decode_budget() {
    // Never destroyed: detached threads may still be decoding while the
    // process ends.
    static DecodeBudget* const budget = new DecodeBudget(kDecodeBudgetBytes);
    return *budget;
}

bool reserve_decode_memory(DecodeLease& lease, std::uint64_t need) {
    if (need > kDecodeAllocationLimit) return false;
    lease.hold(need);
    return true;
}

}  // namespace mirelda
