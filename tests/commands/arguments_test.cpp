/*
 * Reads the JSON arguments of a command into typed records and checks both sides of that contract.
 * The static assertions settle at compile time which keys a record offers and with which types;
 * the tests then read two sample records, which together cover the argument types, from JSON text.
 * Every run-time case goes through invocation, whose fixed command name "sample" reappears in the
 * expected error texts.
 */
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/handlers.h"

namespace mirelda {
namespace {

// A record reads only what it declares: a key it does not declare is no
// getter at all, so a handler that asks for one does not compile.
template <typename Record, ArgKey K>
concept Reads = requires(Record& r) {
    r.template get<K>();
};

// Keys are compared exactly, so "Px" is not "px". Each refused key turns a misspelt name in a
// handler into a compile error.
static_assert(Reads<SetThumbPxArgs, "px">);
static_assert(!Reads<SetThumbPxArgs, "size">);
static_assert(!Reads<SetThumbPxArgs, "Px">);
static_assert(!Reads<MovePhotoArgs, "media_id">);
// Getters on a const record hand out references to the stored values, so reading an argument makes
// no copy.
static_assert(
    std::same_as<decltype(std::declval<const SetThumbPxArgs&>().get<"px">()), const std::uint32_t&>);
static_assert(std::same_as<decltype(std::declval<const CreateFolderArgs&>().get<"parent">()),
                           const std::optional<std::string>&>);
static_assert(
    std::same_as<decltype(std::declval<const MovePhotoArgs&>().get<"toId">()), const std::int64_t&>);
// Only the dispatcher's reading makes a record.
static_assert(!std::default_initializable<SetThumbPxArgs>);

// Every argument type, in two records (a command has at most four arguments).
using Sample = ArgRecord<arg::Id<"id">, arg::OptionalText<"parent">, arg::IdList<"ids">, arg::Text<"view">>;
using Sample2 = ArgRecord<arg::TextList<"paths">, arg::Boolean<"ask">, arg::Size<"px">>;

platform::Invocation invocation(const std::string& args) {
    // The last argument turns off parse exceptions: malformed text such as "{oops" becomes a
    // discarded value, which the record then has to handle like any body without keys.
    return platform::Invocation{"sample", nlohmann::json::parse(args, nullptr, false), platform::AppHandle{},
                                nullptr};
}

std::string missing(const std::string& key) {
    return "invalid args `" + key + "` for command `sample`: command sample missing required key " + key;
}

TEST(ArgRecord, DeclaresItsArgumentsInOrderWithTheirTypes) {
    using Want = std::vector<std::pair<std::string_view, ArgType>>;
    // Reduces the declarations to key and type so that they can be compared as one ordered list.
    auto declared = [](const CommandArgs& args) {
        Want out;
        for (const ArgDeclaration& a : args) out.emplace_back(a.key, a.type);
        return out;
    };
    EXPECT_EQ(declared(Sample::declared), (Want{{"id", ArgType::Id},
                                                {"parent", ArgType::OptionalText},
                                                {"ids", ArgType::IdList},
                                                {"view", ArgType::Text}}));
    EXPECT_EQ(declared(Sample2::declared),
              (Want{{"paths", ArgType::TextList}, {"ask", ArgType::Boolean}, {"px", ArgType::Size}}));
    EXPECT_EQ(ArgRecord<>::declared.size(), 0u);
}

TEST(ArgRecord, HoldsEveryValueAsRead) {
    // The keys come in another order than declared, with an unknown "x" among them that is
    // ignored. The ids are the two ends of the 64-bit range, which would lose digits if they
    // passed through a double.
    auto read = Sample::read(invocation(
        R"({"view":"trash","ids":[-1,9223372036854775807],"parent":"P","id":-9223372036854775808,"x":[1]})"));
    ASSERT_TRUE(read.ok()) << read.error.text;
    const Sample& s = *read.value;
    EXPECT_EQ(s.get<"id">(), INT64_MIN);
    EXPECT_EQ(s.get<"parent">(), std::optional<std::string>("P"));
    EXPECT_EQ(s.get<"ids">(), (std::vector<std::int64_t>{-1, INT64_MAX}));
    EXPECT_EQ(s.get<"view">(), "trash");

    // 4294967295 is the largest value that fits the 32-bit size.
    auto read2 = Sample2::read(invocation(R"({"px":4294967295,"ask":true,"paths":["A","B/C"]})"));
    ASSERT_TRUE(read2.ok()) << read2.error.text;
    const Sample2& s2 = *read2.value;
    EXPECT_EQ(s2.get<"paths">(), (std::vector<std::string>{"A", "B/C"}));
    EXPECT_TRUE(s2.get<"ask">());
    EXPECT_EQ(s2.get<"px">(), UINT32_MAX);
}

// The first argument that cannot be read, in the declared order, is the
// error, whatever follows it.
TEST(ArgRecord, TheFirstArgumentThatCannotBeReadIsTheError) {
    struct Case {
        std::string args;
        std::string error;
    };
    // In the second case "view" is wrong too and comes first in the text, yet "id" is reported. In
    // the third, the absent "parent" is passed over as optional, and the missing "ids" wins over
    // the bad "view". In the last, an optional argument that is present with the wrong type is an
    // error, ahead of the missing "ids".
    const Case cases[] = {
        {"{}", missing("id")},
        {R"({"view":5,"id":"1"})",
         R"(invalid args `id` for command `sample`: invalid type: string "1", expected i64)"},
        {R"({"id":1,"view":5})", missing("ids")},
        {R"({"id":1,"ids":[1],"view":5})",
         "invalid args `view` for command `sample`: invalid type: integer `5`, expected a string"},
        {R"({"id":1,"parent":5,"view":"v"})",
         "invalid args `parent` for command `sample`: invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto read = Sample::read(invocation(c.args));
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(read.error.text, c.error);
    }
    // An empty list is a value and satisfies the required "ids"; only the optional "parent" may be
    // left out.
    auto read = Sample::read(invocation(R"({"id":1,"ids":[],"view":"v"})"));
    ASSERT_TRUE(read.ok()) << read.error.text;
    EXPECT_EQ(read.value->get<"parent">(), std::nullopt);
}

// The one optional argument is absent when the body is not an object; any
// required one is then missing.
TEST(ArgRecord, ABodyThatIsNotAnObjectHasNoKeys) {
    // Among the bodies are a string equal to the key, which must not count as having it, and text
    // that is not JSON at all.
    for (const char* body : {"[]", R"(["x"])", "5", R"("parent")", "null", "true", "{oops"}) {
        SCOPED_TRACE(body);
        auto optional = ArgRecord<arg::OptionalText<"parent">>::read(invocation(body));
        ASSERT_TRUE(optional.ok()) << optional.error.text;
        EXPECT_EQ(optional.value->get<"parent">(), std::nullopt);

        auto required = ArgRecord<arg::OptionalText<"parent">, arg::Text<"view">>::read(invocation(body));
        EXPECT_FALSE(required.ok());
        EXPECT_EQ(required.error.text, missing("view"));
    }
}

}  // namespace
}  // namespace mirelda
