// Where in the source a call was written, for panics: std::source_location
// where the standard library offers it, else the same answers from the
// compiler's builtins (clang 14, which builds the fuzz targets, lacks the
// builtin that libstdc++'s std::source_location is made of).
#pragma once

#include <source_location>

namespace mirelda {

#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
class SourcePlace {
  public:
    static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                         const char* function = __builtin_FUNCTION(),
                                         unsigned line = __builtin_LINE(),
                                         unsigned column = __builtin_COLUMN()) noexcept {
        SourcePlace place;
        place.file_ = file;
        place.function_ = function;
        place.line_ = line;
        place.column_ = column;
        return place;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr unsigned line() const noexcept { return line_; }
    constexpr unsigned column() const noexcept { return column_; }

  private:
    const char* file_ = "";
    const char* function_ = "";
    unsigned line_ = 0;
    unsigned column_ = 0;
};
#endif

}  // namespace mirelda
