// What the fuzz targets share: the input written to a file for the readers
// that take a path, and a small cutter that takes choices and parts off the
// front of an input.  Used by the libFuzzer programs and by the replay of
// their saved inputs alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace mirelda::fuzz {

// Writes `bytes` as the file `name` in a folder of this process's own (made
// under TMPDIR at the first call, removed when the process ends normally)
// and returns its path.  Aborts when the file cannot be written: a target
// that silently read nothing would fuzz nothing.
std::filesystem::path write_input_file(std::string_view name, std::span<const std::uint8_t> bytes);

// The folder write_input_file writes into.
const std::filesystem::path& input_folder();

// Takes parts off the front of an input; past the end it gives zeros and
// empty parts.
class InputCutter {
  public:
    InputCutter(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const std::uint8_t b = rest_.front();
        rest_ = rest_.subspan(1);
        return b;
    }
    // The bytes up to the next `separator` (dropped) or the end.
    std::string_view until(std::uint8_t separator) {
        std::size_t n = 0;
        while (n < rest_.size() && rest_[n] != separator) ++n;
        std::string_view part(reinterpret_cast<const char*>(rest_.data()), n);
        rest_ = rest_.subspan(n < rest_.size() ? n + 1 : n);
        return part;
    }
    std::span<const std::uint8_t> rest() const { return rest_; }
    std::string_view rest_text() const {
        return std::string_view(reinterpret_cast<const char*>(rest_.data()), rest_.size());
    }

  private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace mirelda::fuzz
