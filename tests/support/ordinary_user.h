// Cases that only an ordinary user meets, such as a file the program may not
// read: root (the tests run as root in CI) reads every file whatever its
// permissions, so such a case runs in a child process of the test program
// that has given up root's rights.
#pragma once

namespace mirelda::test {

// The user the child runs as: nobody (uid and gid 65534).
inline constexpr unsigned kOrdinaryUser = 65534;

// As root: runs the test under way again, alone, in a child process of this
// test program with the rights of nobody, its temporary world in /tmp, and
// expects it to pass; the test is skipped, with the reason, when the child
// cannot run it (a program folder that nobody may enter, say).  Returns
// true when it ran the child, false for an ordinary user, who runs the case
// itself:
//
//     if (test::ran_as_ordinary_user()) return;
bool ran_as_ordinary_user();

}  // namespace mirelda::test
