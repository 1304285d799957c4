// A command's arguments as one typed record.  The record's type names the
// arguments in their reading order, each with its camelCase key and its type
// (ArgRecord<arg::IdList<"ids">, arg::Text<"view">>); the command table takes
// each command's declared arguments from the record its handler receives, and
// the dispatcher fills the record before the handler runs.  So a handler can
// read only what its command declares (an undeclared key does not compile),
// and reads it without a failure case: the record exists only once every
// argument has been read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "platform/args.h"

namespace mirelda {

// An argument's key as a template argument: arg::Id<"mediaId">.
template <std::size_t N>
struct ArgKey {
    char text[N]{};
    constexpr ArgKey(const char (&key)[N]) {  // implicit: the key is written as a literal
        for (std::size_t i = 0; i < N; ++i) text[i] = key[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// The window layer's reader of each argument type, and the value it reads
// (the reader's texts are the argument errors the page receives).
template <auto Reader>
struct ReadWith {
    static constexpr auto read = Reader;
    using Value =
        typename decltype(Reader(std::declval<const platform::Invocation&>(), "").value)::value_type;
};
template <ArgType T>
struct ArgReader;
template <>
struct ArgReader<ArgType::Id> : ReadWith<&platform::arg_i64> {};
template <>
struct ArgReader<ArgType::IdList> : ReadWith<&platform::arg_i64_list> {};
template <>
struct ArgReader<ArgType::Text> : ReadWith<&platform::arg_string> {};
template <>
struct ArgReader<ArgType::OptionalText> : ReadWith<&platform::arg_optional_string> {};
template <>
struct ArgReader<ArgType::TextList> : ReadWith<&platform::arg_string_list> {};
template <>
struct ArgReader<ArgType::Boolean> : ReadWith<&platform::arg_bool> {};
template <>
struct ArgReader<ArgType::Size> : ReadWith<&platform::arg_u32> {};

// One declared argument: its key, its type and how it is read.
template <ArgKey K, ArgType T>
struct Arg {
    using Value = typename ArgReader<T>::Value;
    static constexpr ArgDeclaration declaration{K.view(), T};
    static platform::ArgResult<Value> read(const platform::Invocation& inv) {
        return ArgReader<T>::read(inv, K.text);
    }
};

namespace arg {
template <ArgKey K>
using Id = Arg<K, ArgType::Id>;
template <ArgKey K>
using IdList = Arg<K, ArgType::IdList>;
template <ArgKey K>
using Text = Arg<K, ArgType::Text>;
template <ArgKey K>
using OptionalText = Arg<K, ArgType::OptionalText>;
template <ArgKey K>
using TextList = Arg<K, ArgType::TextList>;
template <ArgKey K>
using Boolean = Arg<K, ArgType::Boolean>;
template <ArgKey K>
using Size = Arg<K, ArgType::Size>;
}  // namespace arg

namespace detail {

// The place of `key` among `keys`, or keys.size() when it is not there.
template <std::size_t N>
constexpr std::size_t key_index(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key) return i;
    }
    return N;
}

template <std::size_t N>
constexpr bool keys_unique(const std::array<std::string_view, N>& keys) {
    for (std::size_t i = 0; i < N; ++i) {
        if (key_index(keys, keys[i]) != i) return false;
    }
    return true;
}

}  // namespace detail

template <typename... A>
class ArgRecord {
    static constexpr std::array<std::string_view, sizeof...(A)> kKeys{A::declaration.key...};
    template <ArgKey K>
    static constexpr std::size_t kIndex = detail::key_index(kKeys, K.view());
    static_assert(detail::keys_unique(kKeys), "every argument of a command has a key of its own");

  public:
    // What the command table declares for the command: these arguments in this order.
    static constexpr CommandArgs declared{A::declaration...};

    // Reads the arguments in their order; the first that cannot be read is
    // the error, and nothing after it is read.
    static platform::ArgResult<ArgRecord> read(const platform::Invocation& inv) {
        ArgRecord record;
        platform::ArgError error;
        if (!record.read_all(inv, error, std::index_sequence_for<A...>{}))
            return {std::nullopt, std::move(error)};
        return {std::move(record), {}};
    }

    // The argument of that key, of its declared type.
    template <ArgKey K>
    const auto& get() const requires(kIndex<K> < sizeof...(A)) {
        return std::get<kIndex<K>>(values_);
    }
    template <ArgKey K>
    auto& get() requires(kIndex<K> < sizeof...(A)) {
        return std::get<kIndex<K>>(values_);
    }

  private:
    ArgRecord() = default;

    // In their order: && stops at the first that fails.
    template <std::size_t... I>
    bool read_all(const platform::Invocation& inv, platform::ArgError& error, std::index_sequence<I...>) {
        return (read_one<I>(inv, error) && ...);
    }

    template <std::size_t I>
    bool read_one(const platform::Invocation& inv, platform::ArgError& error) {
        auto result = std::tuple_element_t<I, std::tuple<A...>>::read(inv);
        if (!result.ok()) {
            error = std::move(result.error);
            return false;
        }
        std::get<I>(values_) = std::move(*result.value);
        return true;
    }

    std::tuple<typename A::Value...> values_;
};

}  // namespace mirelda
