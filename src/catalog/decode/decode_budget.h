// The memory of the decodes in flight, counted against one budget for the
// whole process.  Every decode of this folder (decode_photo, the decode for a
// thumbnail box, open_photo_upright, the streamed JPEG decode of the visual
// hash, the decode of an embedded thumbnail) estimates what it will allocate
// once it has read its header, refuses a need above kDecodeAllocationLimit
// as a failed decode, and otherwise takes that share of the budget before it
// allocates, waiting while other decodes hold too much of it; it gives the
// share back when it returns.  The picture it hands over is the caller's from
// then on: a share that outlived the decode would be held while its caller
// waits for the catalogue lock, which the import holds while it waits for a
// decode, and the two would wait for each other.
//
// The decoders are plain functions called by catalogue code that has no
// AppState (and by the start-up seeding, before AppState exists), so the
// budget is the one named process-wide object of the decode module, beside
// the one AppState.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace mirelda {

// What all the decodes in flight may hold at once: two decodes at the limit
// of one.
inline constexpr std::uint64_t kDecodeBudgetBytes = std::uint64_t{1} << 30;

class DecodeBudget;

// One decode's share of a budget; given back when the lease ends.  Leases are
// taken and ended on the decoding thread.
class DecodeLease {
  public:
    // A lease of the process's budget, holding nothing yet.
    DecodeLease();
    explicit DecodeLease(DecodeBudget& budget) : budget_(&budget) {}
    ~DecodeLease();
    DecodeLease(DecodeLease&& other) noexcept;
    DecodeLease& operator=(DecodeLease&& other) noexcept;
    DecodeLease(const DecodeLease&) = delete;
    DecodeLease& operator=(const DecodeLease&) = delete;

    // Makes the share exactly `bytes`.  Less gives the rest back at once.
    // More takes the difference when the budget has it free; otherwise the
    // lease first gives back all it holds and then waits for the whole
    // amount, so that no decode ever waits while holding a share (two such
    // decodes could otherwise wait for each other for ever).
    void hold(std::uint64_t bytes);
    std::uint64_t bytes() const { return bytes_; }

  private:
    DecodeBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

class DecodeBudget {
  public:
    explicit DecodeBudget(std::uint64_t capacity) : capacity_(capacity) {}
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // Waits, in the order of asking, until `bytes` fit beside what is held,
    // then holds them.  A need larger than the whole budget waits until
    // nothing else is held and then runs alone: the budget only delays
    // decodes, so whether a file decodes never depends on what else runs
    // (the limit of one decode is what refuses files).
    void acquire(std::uint64_t bytes);
    // Holds `bytes` only when they fit now and nobody is waiting.
    bool try_acquire(std::uint64_t bytes);
    void release(std::uint64_t bytes);

    std::uint64_t capacity() const;
    // For tests, which need a small budget to make decodes queue; the
    // program keeps kDecodeBudgetBytes.
    void set_capacity(std::uint64_t bytes);

    // The counters: what is held now, the most ever held at once (since the
    // last reset_peak), the decodes waiting now.
    std::uint64_t held() const;
    std::uint64_t peak_held() const;
    void reset_peak();
    std::size_t waiting() const;

  private:
    bool fits(std::uint64_t bytes) const;
    void take(std::uint64_t bytes);

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t capacity_;
    std::uint64_t held_ = 0;
    std::uint64_t peak_ = 0;
    std::uint64_t next_ticket_ = 0;  // given to the next decode that waits
    std::uint64_t serving_ = 0;      // the ticket whose turn it is
};

// The process's one budget of kDecodeBudgetBytes.
DecodeBudget& decode_budget();

// Makes the lease the share of one decode that needs `need` bytes; false,
// leaving the lease as it was, when the need is above
// kDecodeAllocationLimit: the decode must then fail as a damaged file does.
bool reserve_decode_memory(DecodeLease& lease, std::uint64_t need);

}  // namespace mirelda
