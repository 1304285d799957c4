// Result<T>: a value or an AppError, the one error convention of every layer.
// g++ 12 has no std::expected.
//
//     Result<Foo> make_foo();
//     Result<void> use() { Foo f = TRY(make_foo()); ...; return ok(); }
//
// MUST(expr) is for a call that cannot fail where it stands: a failure is a
// broken invariant and panics, and the word keeps every such place greppable.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "platform/error.h"
#include "platform/source_place.h"

namespace mirelda {

template <typename T>
class [[nodiscard]] Result {
  public:
    // Implicit, so that a function returns its value or its error as it is.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T release_value() && { return std::move(std::get<0>(v_)); }
    const AppError& error() const { return std::get<1>(v_); }
    AppError release_error() && { return std::move(std::get<1>(v_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

  private:
    std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(AppError error) : e_(std::move(error)) {}  // implicit, as above

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    void release_value() && {}
    const AppError& error() const { return *e_; }
    AppError release_error() && { return std::move(*e_); }

  private:
    std::optional<AppError> e_;
};

inline Result<void> ok() {
    return {};
}

// MUST's failure: panics with the expression's text and the error's.
[[noreturn]] void must_failed(const char* expression, const AppError& error, SourcePlace where);

}  // namespace mirelda

// Evaluates a Result; on failure returns its error from the enclosing function,
// otherwise yields its value (a GNU statement expression).  The expression may
// hold commas (TRY(f(a, b))).  Never inside a braced initialiser: GCC then skips
// the destructors of what the initialiser had already built.
#define TRY(...)                                                              \
    ({                                                                        \
        auto _try_result = (__VA_ARGS__);                                     \
        if (!_try_result.ok()) return std::move(_try_result).release_error(); \
        std::move(_try_result).release_value();                               \
    })

// Evaluates a Result that cannot fail here and yields its value; a failure
// panics with "MUST(<expression>) failed: <error>".
#define MUST(...)                                                                                          \
    ({                                                                                                     \
        auto _must_result = (__VA_ARGS__);                                                                 \
        if (!_must_result.ok())                                                                            \
            ::mirelda::must_failed(#__VA_ARGS__, _must_result.error(), ::mirelda::SourcePlace::current()); \
        std::move(_must_result).release_value();                                                           \
    })
