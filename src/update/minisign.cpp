/*
 * Reads minisign public keys and signatures and checks data against them with libsodium. Both
 * arrive as the base64 of a whole text file, so there are two layers to undo: file_lines decodes
 * the file and splits it, then line_bytes decodes the binary lines inside. verify_minisign runs
 * the steps in order and returns the signature only once both of its checks have passed.
 * signed_version does no checking itself, so its answer is worth only as much as an earlier
 * verification of the same signature.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "platform/utf8.h"
#include "update/base64.h"

namespace mirelda::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

AppError bad_encoding() {
    return AppError::io_other("Invalid encoding in minisign data");
}
AppError unsupported() {
    return AppError::io_other("This signature algorithm is not supported by this implementation");
}

// The file's text from the setting's base64; its lines without their ends.
Result<std::vector<std::string>> file_lines(std::string_view base64_text, const char* what) {
    std::string text = TRY(decode_base64(base64_text));
    if (!platform::is_valid_utf8(text)) {
        return AppError::io_other(fmt::format("The {} could not be decoded as UTF-8 text", what));
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line end adds no line: "a\n" gives one line, and "a\n\n" gives two, the second
    // empty. The exact line counts asked for by the readers rest on this.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The bytes of one base64 line of the file, of exactly `size` bytes.
Result<std::string> line_bytes(std::string_view line, std::size_t size) {
    auto bytes = decode_base64(line);
    // Bad base64 and a wrong length give the same error; decode_base64's own text is dropped.
    if (!bytes.ok() || bytes.value().size() != size) return bad_encoding();
    return std::move(bytes).release_value();
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, std::string_view from) {
    // Copies N bytes without looking at the size of `from`; callers pass pieces whose length
    // line_bytes has already fixed.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

Result<void> sodium_ready() {
    // sodium_init returns 1 when the library is already set up, so calling this before each
    // verification is fine and only a negative result is a failure.
    if (sodium_init() < 0) return AppError::io_other("the cryptographic library could not start");
    return ok();
}

}  // namespace

Result<MinisignPublicKey> read_public_key(std::string_view base64_text) {
    auto lines = TRY(file_lines(base64_text, "public key"));
    // A final empty line is the file's last line end.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return bad_encoding();
    // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key, which is why the
    // pieces below start at 2 and 10.
    std::string bytes = TRY(line_bytes(lines[1], 2 + 8 + 32));
    if (bytes.compare(0, 2, "Ed") != 0) return unsupported();
    MinisignPublicKey key;
    copy_into(key.key_id, std::string_view(bytes).substr(2, 8));
    copy_into(key.key, std::string_view(bytes).substr(10, 32));
    return key;
}

Result<MinisignSignature> read_signature(std::string_view base64_text) {
    auto lines = TRY(file_lines(base64_text, "signature"));
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return bad_encoding();
    }
    std::string bytes = TRY(line_bytes(lines[1], 2 + 8 + 64));
    MinisignSignature sig;
    // The case of the second letter matters: "ED" means that the signature covers a BLAKE2b-512
    // hash of the data, "Ed" that it covers the data itself.
    if (bytes.compare(0, 2, "ED") == 0) {
        sig.prehashed = true;
    } else if (bytes.compare(0, 2, "Ed") != 0) {
        return unsupported();
    }
    copy_into(sig.key_id, std::string_view(bytes).substr(2, 8));
    copy_into(sig.signature, std::string_view(bytes).substr(10, 64));
    // Kept without its prefix, because the global signature covers only the text after it;
    // verify_signature uses this field byte for byte.
    sig.trusted_comment = lines[2].substr(kTrusted.size());
    std::string global = TRY(line_bytes(lines[3], 64));
    copy_into(sig.global_signature, global);
    return sig;
}

Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> data) {
    // The ids are only labels, so equality proves nothing yet. Testing them first gives a
    // mismatched key its own message in place of a plain verification failure.
    if (key.key_id != signature.key_id) {
        return AppError::io_other("The signature was created with a different key than the one provided");
    }
    TRY(sodium_ready());
    const AppError failed = AppError::io_other("The signature verification failed");
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    const std::uint8_t* message = data.data();
    std::size_t message_size = data.size();
    // `message` points either at the caller's data or at `digest`, which is declared outside this
    // block so that it still exists when the signature is checked.
    if (signature.prehashed) {
        static_assert(crypto_generichash_BYTES_MAX == 64, "minisign prehashes with BLAKE2b-512");
        if (crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0) {
            return failed;
        }
        message = digest.data();
        message_size = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message, message_size, key.key.data()) != 0) {
        return failed;
    }
    // The second check covers the 64 signature bytes followed by the comment, which ties the
    // comment to this very signature. Without it the comment could be changed while the data still
    // verified, and signed_version reads the version from there.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return failed;
    }
    return ok();
}

Result<MinisignSignature> verify_minisign(std::string_view public_key_text, std::string_view signature_text,
                                          std::span<const std::uint8_t> data) {
    MinisignPublicKey key = TRY(read_public_key(public_key_text));
    MinisignSignature signature = TRY(read_signature(signature_text));
    TRY(verify_signature(key, signature, data));
    return signature;
}

std::string signed_version(const MinisignSignature& signature) {
    std::string_view comment = signature.trusted_comment;
    std::size_t start = 0;
    // Fields are separated by tabs. The last one ends at size(), which puts `start` at size() + 1
    // and ends the loop; with an empty comment the loop runs once on an empty field.
    while (start <= comment.size()) {
        std::size_t end = comment.find('\t', start);
        if (end == std::string_view::npos) end = comment.size();
        std::string_view field = comment.substr(start, end - start);
        if (field.starts_with("version:")) {
            // Drops the 8 characters of "version:" and then each leading "v", so "version:v1.4.0"
            // gives "1.4.0". The first such field wins.
            field.remove_prefix(8);
            while (!field.empty() && field.front() == 'v') field.remove_prefix(1);
            return std::string(field);
        }
        start = end + 1;
    }
    // No version field was found. A field with nothing after "version:" gives the same empty text,
    // so callers cannot tell the two apart.
    return {};
}

}  // namespace mirelda::update
