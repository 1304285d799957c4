// The default person name and the test that tells unnamed persons from
// named ones, which the grouping, the merging and the person commands share.
#include "faces/person_name.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelda {
namespace {

TEST(PersonName, DefaultNameIsExactlyPersonneAndTheId) {
    EXPECT_EQ(default_person_name(12), "Personne 12");
    EXPECT_EQ(default_person_name(-3), "Personne -3");
    struct Case {
        std::int64_t id;
        std::string name;
        bool is_default;
    };
    for (const Case& c : {
             Case{12, "Personne 12", true},
             Case{-3, "Personne -3", true},
             Case{0, "Personne 0", true},
             Case{12, "personne 12", false},   // case counts
             Case{12, "Personne 012", false},  // no leading zero
             Case{12, "Personne 12 ", false},  // nothing after
             Case{12, " Personne 12", false},  // nothing before
             Case{12, "Personne  12", false},
             Case{12, "Personne 13", false},  // another person's
             Case{12, "Personne", false},
             Case{12, "Alice", false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_default_person_name(c.id, c.name), c.is_default);
    }
}

}  // namespace
}  // namespace mirelda
