// The minisign verification of updates, with keys made by the test and one
// key and signature made by Debian's minisign program.
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "support/test_env.h"
#include "update/base64.h"
#include "update/minisign_maker.h"

namespace mirelda::update {
namespace {

using test::MinisignKeys;

// Checks signature verification from outside: a key setting, a signature setting and the data go
// in, and "verified" or the error's text comes out. The refused cases include altered files,
// malformed base64 and another key. Further tests read the version out of a trusted comment, run
// the base64 codec by itself and verify files signed by the installed minisign program. The view
// made here borrows the string's memory, so the string must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Folds both results into one string, so a row can expect success or an exact error text through
// the same comparison.
std::string outcome(const std::string& key, const std::string& signature, const std::string& data) {
    auto r = verify_minisign(key, signature, bytes_of(data));
    return r.ok() ? "verified" : error_text(r.error());
}

const std::string kData = "!<arch>\ndebian-binary   the package";

TEST(Minisign, AcceptsPrehashedAndPlainSignatures) {
    MinisignKeys keys;
    EXPECT_EQ(outcome(keys.public_setting(), keys.signature_setting(kData), kData), "verified");
    EXPECT_EQ(outcome(keys.public_setting(), keys.signature_setting(kData, "timestamp:1", true), kData),
              "verified");
}

// Splits the file at its newlines, swaps the line with this zero-based index and joins the lines
// again. The file must end in a newline, since the loop ends when start lands just past the last
// one. An index out of range makes at() throw.
std::string replaced_line(const std::string& file, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t end = file.find('\n', start);
        lines.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Minisign, RefusesWhatDoesNotHold) {
    MinisignKeys keys;
    MinisignKeys other;
    std::string changed = kData;
    // Turns the "b" at offset 10 into "c" and keeps the length, so nothing but the content
    // differs.
    changed[10] ^= 1;
    std::string good = keys.signature_file(kData, "timestamp:1");
    // Index 2 is the trusted comment. The signature over it, at index 3, stays as it was and so no
    // longer fits.
    std::string other_comment = replaced_line(good, 2, "trusted comment: timestamp:2");
    // Algorithm, id and signature are 2 + 8 + 64 = 74 bytes, which base64 writes as exactly 100
    // characters.
    std::string sig_line = good.substr(good.find('\n') + 1, 100);
    sig_line = sig_line.substr(0, sig_line.find('\n'));
    std::string raw_sig = decode_base64(sig_line).value();
    std::string other_algorithm = replaced_line(good, 1, encode_base64("Xd" + raw_sig.substr(2)));
    // The comment line and its newline take 39 characters, and the 42 bytes of the key take 56.
    // Only the two algorithm letters change.
    std::string bad_key_algorithm = encode_base64(replaced_line(
        keys.public_file(), 1,
        encode_base64("Xd" + decode_base64(keys.public_file().substr(39, 56)).value().substr(2))));
    std::string sig = keys.signature_setting(kData);
    // The padding goes first, then symbols until the length is 2 modulo 4, a tail that needs "=="
    // to be complete. Remainder 0 loses two symbols, remainder 3 loses one.
    std::string cut = sig;
    while (cut.back() == '=') cut.pop_back();
    while (cut.size() % 4 != 2) cut.pop_back();
    struct Row {
        const char* name;
        std::string key;
        std::string signature;
        std::string data;
        std::string expected;
    };
    // In "ab*d" the symbol at offset 2 has code 42. Five characters are not a multiple of four. In
    // "ab==" the b stands for 27, binary 011011, whose low four bits would have to be zero because
    // the group encodes a single byte.
    const std::vector<Row> rows = {
        {"one byte changed", keys.public_setting(), sig, changed, "The signature verification failed"},
        {"another key", other.public_setting(), sig, kData,
         "The signature was created with a different key than the one provided"},
        {"trusted comment changed", keys.public_setting(), encode_base64(other_comment), kData,
         "The signature verification failed"},
        {"truncated signature", keys.public_setting(), encode_base64(good.substr(0, good.size() / 2)), kData,
         "Invalid encoding in minisign data"},
        {"truncated base64", keys.public_setting(), cut, kData, "Invalid padding"},
        {"signature of another algorithm", keys.public_setting(), encode_base64(other_algorithm), kData,
         "This signature algorithm is not supported by this implementation"},
        {"key of another algorithm", bad_key_algorithm, sig, kData,
         "This signature algorithm is not supported by this implementation"},
        {"symbol outside base64", keys.public_setting(), "ab*d", kData, "Invalid symbol 42, offset 2."},
        {"length", keys.public_setting(), "abcde", kData, "Invalid input length: 5"},
        {"last symbol", keys.public_setting(), "ab==", kData, "Invalid last symbol 98, offset 1."},
        {"not UTF-8", keys.public_setting(), encode_base64("\xff\xfe"), kData,
         "The signature could not be decoded as UTF-8 text"},
        {"empty signature", keys.public_setting(), "", kData, "Invalid encoding in minisign data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome(row.key, row.signature, row.data), row.expected);
    }
}

TEST(Minisign, ReadsTheSignedVersionFromTheTrustedComment) {
    MinisignKeys keys;
    struct Row {
        std::string comment;
        std::string version;
    };
    // Fields are split at tabs and the name must open its field, so "file:version:9" gives no
    // version. Leading v letters are dropped.
    for (const Row& row : std::vector<Row>{{"timestamp:1\tversion:v0.4.0\tfile:a.deb", "0.4.0"},
                                           {"version:vv1.2.3", "1.2.3"},
                                           {"timestamp:1\tfile:version:9", ""},
                                           {"timestamp:1", ""}}) {
        auto sig = read_signature(keys.signature_setting(kData, row.comment));
        ASSERT_TRUE(sig.ok());
        EXPECT_EQ(signed_version(sig.value()), row.version) << row.comment;
    }
}

TEST(Base64, RoundTripsEveryTailLength) {
    for (std::string s : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10"}) {
        EXPECT_EQ(decode_base64(encode_base64(s)).value(), s);
    }
    // A round trip would also pass if both directions shared one mistake, so a known result is
    // pinned as well.
    EXPECT_EQ(encode_base64("ab"), "YWI=");
}

// Debian's minisign program makes the key and both kinds of signature.
TEST(Minisign, VerifiesWhatTheMinisignProgramSigned) {
    if (!std::filesystem::exists("/usr/bin/minisign"))
        GTEST_SKIP() << "minisign is not installed (scripts/setup.sh)";
    auto dir = test::fresh_dir("minisign");
    auto pub = (dir / "key.pub").string();
    auto sec = (dir / "key.sec").string();
    auto file = (dir / "mirelda_0.4.0_amd64.deb").string();
    test::write_file(file, kData);
    // -W makes a key without a password, so the program does not ask for one.
    auto made = test::run_process({"/usr/bin/minisign", "-G", "-W", "-p", pub, "-s", sec});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string key = encode_base64(test::read_file(pub));
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "plain" : "prehashed");
        std::vector<std::string> argv = {"/usr/bin/minisign", "-S", "-s", sec, "-m", file, "-t",
                                         "version:0.4.0"};
        if (legacy) argv.push_back("-l");
        auto signed_ = test::run_process(argv);
        ASSERT_EQ(signed_.exit_code, 0) << signed_.err;
        std::string signature = encode_base64(test::read_file(file + ".minisig"));
        auto verified = verify_minisign(key, signature, bytes_of(kData));
        ASSERT_TRUE(verified.ok()) << error_text(verified.error());
        EXPECT_EQ(verified->prehashed, !legacy);
        EXPECT_EQ(signed_version(verified.value()), "0.4.0");
        std::string changed = kData + "!";
        EXPECT_EQ(outcome(key, signature, changed), "The signature verification failed");
    }
}

}  // namespace
}  // namespace mirelda::update
