/*
 * Checks the BLAKE3 digests that hash_file_content gives for files and ContentHasher for bytes fed
 * in pieces. Both are held to the same table of inputs and digests, so the two ways of hashing
 * must agree. The file tests write their inputs to a test folder first, and also cover a missing
 * path and a folder in place of a file, which must give I/O errors.
 */
#include "catalog/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// The input pattern of the BLAKE3 test vectors: byte i is i mod 251.
std::string vector_input(std::size_t length) {
    std::string bytes(length, '\0');
    // Since 1024 is not a multiple of 251, neighbouring 1024-byte chunks differ: the second starts
    // at value 20. Chunks swapped or read twice would therefore change the digest.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

struct Vector {
    std::string input;
    const char* digest;
};

// Empty, "abc", and the pattern at lengths from the official vectors (1, 1024)
// and across the 262,144-byte read block (digests from b3sum).
const std::vector<Vector>& vectors() {
    // Built once, at the first call. The order matters: the ContentHasher tests take the empty
    // input from the front and the longest from the back.
    static const std::vector<Vector> kVectors = {
        {"", "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
        {"abc", "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85"},
        {vector_input(1), "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
        {vector_input(1024), "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
        {vector_input(262'144), "d57dc906e20d3fd326ffaa85535500486f46a0979f5a323f028dcabfd381fd4a"},
        {vector_input(262'145), "531c319935cf78f34869faebd865e5748266b1799039103bfb851a680d9ed30c"},
        {vector_input(600'000), "5a87d7360a75bf0ee79f9ba8c5c4904ad4f60d8579da8d150979400a618c7e93"},
    };
    return kVectors;
}

TEST(HashFileContent, MatchesTheKnownDigests) {
    fs::path dir = test::fresh_dir("hash");
    for (std::size_t i = 0; i < vectors().size(); ++i) {
        const Vector& v = vectors()[i];
        SCOPED_TRACE("length " + std::to_string(v.input.size()));
        fs::path file = dir / ("v" + std::to_string(i) + ".bin");
        test::write_file(file, v.input);
        auto hash = hash_file_content(file);
        ASSERT_TRUE(hash.ok()) << error_text(hash.error());
        EXPECT_EQ(hash.value(), v.digest);
    }
}

TEST(HashFileContent, SameBytesUnderAnotherNameGiveTheSameHash) {
    fs::path dir = test::fresh_dir("hash");
    // Longer than one read block, so the comparison covers more than a single read.
    std::string bytes = vector_input(300'000);
    test::write_file(dir / "a.jpg", bytes);
    test::write_file(dir / "sub" / "copie de a.JPG", bytes);
    // Name, folder and modification time all differ now; only the bytes are the same.
    fs::last_write_time(dir / "a.jpg", fs::file_time_type::clock::now() - std::chrono::hours(48));
    auto a = hash_file_content(dir / "a.jpg");
    auto b = hash_file_content(dir / "sub" / "copie de a.JPG");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value(), b.value());
}

TEST(HashFileContent, MissingFileIsAnIoError) {
    fs::path dir = test::fresh_dir("hash");
    auto hash = hash_file_content(dir / "absent.jpg");
    ASSERT_FALSE(hash.ok());
    EXPECT_TRUE(hash.error().is_io());
    // The number is Linux's value of ENOENT, and the text before it is the system's own message.
    EXPECT_EQ(error_text(hash.error()), std::string(std::strerror(ENOENT)) + " (os error 2)");
}

TEST(HashFileContent, UnreadableFileIsAnIoErrorNotAHash) {
    // A folder opens but fails at its first read.
    fs::path dir = test::fresh_dir("hash");
    fs::create_directories(dir / "photo.jpg");
    auto hash = hash_file_content(dir / "photo.jpg");
    ASSERT_FALSE(hash.ok());
    EXPECT_TRUE(hash.error().is_io());
    EXPECT_EQ(error_text(hash.error()), std::string(std::strerror(EISDIR)) + " (os error 21)");
}

TEST(ContentHasher, BlocksOfAnySizeGiveTheFileHash) {
    const Vector& v = vectors().back();
    // The sizes are used in turn, over and over. One round feeds 367,391 bytes; in the second, the
    // 262,144 piece is cut to the 227,362 bytes that remain.
    const std::size_t pieces[] = {1, 63, 64, 1023, 4096, 262'144, 100'000};
    ContentHasher hasher;
    std::size_t at = 0;
    for (std::size_t i = 0; at < v.input.size(); i = (i + 1) % std::size(pieces)) {
        std::size_t n = std::min(pieces[i], v.input.size() - at);
        hasher.update(v.input.data() + at, n);
        at += n;
    }
    EXPECT_EQ(hasher.hex(), v.digest);
    // Reading the digest does not end the hasher.
    EXPECT_EQ(hasher.hex(), v.digest);
    // One more byte after two readings must still count, so hex() may neither close nor reset the
    // state.
    hasher.update("x", 1);
    EXPECT_NE(hasher.hex(), v.digest);
}

TEST(ContentHasher, NothingFedIsTheEmptyHash) {
    EXPECT_EQ(ContentHasher().hex(), vectors().front().digest);
}

}  // namespace
}  // namespace mirelda
