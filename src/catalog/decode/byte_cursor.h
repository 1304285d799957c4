// A bounds-checked reader over bytes held in memory, for the parsers of
// outside data (EXIF blocks, container boxes, BMP headers).  A read past the
// end yields zeros and marks the cursor failed; the failure sticks, so a
// parser checks ok() once after a group of reads instead of after each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace mirelda {

class ByteCursor {
  public:
    enum class Order { Big, Little };

    ByteCursor() = default;
    explicit ByteCursor(std::span<const std::uint8_t> bytes, Order order = Order::Big)
        : bytes_(bytes), order_(order) {}

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    std::size_t size() const { return bytes_.size(); }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    void set_order(Order order) { order_ = order; }
    Order order() const { return order_; }

    // Moves to an absolute offset; one beyond the end fails.
    void seek(std::size_t offset) {
        if (!ok_ || offset > bytes_.size()) {
            ok_ = false;
            return;
        }
        pos_ = offset;
    }
    void skip(std::size_t count) {
        if (!take(count)) return;
        pos_ += count;
    }

    std::uint8_t u8() {
        if (!take(1)) return 0;
        return bytes_[pos_++];
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(read_uint(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(read_uint(4)); }
    std::uint64_t u64() { return read_uint(8); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // Unsigned big- or little-endian number of 0 to 8 bytes.
    std::uint64_t uint_of(unsigned size) { return read_uint(size); }

    // The next `count` bytes (empty on failure).
    std::span<const std::uint8_t> bytes(std::size_t count) {
        if (!take(count)) return {};
        auto out = bytes_.subspan(pos_, count);
        pos_ += count;
        return out;
    }
    // A cursor over the next `count` bytes, in the same byte order.
    ByteCursor sub(std::size_t count) {
        ByteCursor out(bytes(count), order_);
        if (!ok_) out.fail();
        return out;
    }
    // True (and consumed) when the next bytes are `text`.
    bool match(std::string_view text) {
        if (remaining() < text.size()) return false;
        if (std::memcmp(bytes_.data() + pos_, text.data(), text.size()) != 0) return false;
        pos_ += text.size();
        return true;
    }

  private:
    bool take(std::size_t count) {
        if (!ok_ || count > bytes_.size() - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    std::uint64_t read_uint(unsigned size) {
        if (size > 8) ok_ = false;  // a width read from damaged data
        if (!take(size)) return 0;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i) {
            unsigned shift = order_ == Order::Big ? 8 * (size - 1 - i) : 8 * i;
            v |= std::uint64_t{bytes_[pos_ + i]} << shift;
        }
        pos_ += size;
        return v;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    Order order_ = Order::Big;
    bool ok_ = true;
};

}  // namespace mirelda
