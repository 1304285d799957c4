// The minisign verification of an update: the public key and the signature
// each arrive as the base64 text of a whole minisign file (key: an untrusted
// comment line and the key line; signature: an untrusted comment, the
// signature line, the trusted comment and its global signature).  Plain
// ("Ed") and prehashed ("ED", BLAKE2b-512) signatures are accepted; the key
// ids must match and the global signature over the trusted comment must
// hold.  Ed25519 and BLAKE2b come from libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirelda::update {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// From the base64 text of a whole public-key file.
Result<MinisignPublicKey> read_public_key(std::string_view base64_text);
// From the base64 text of a whole signature file.
Result<MinisignSignature> read_signature(std::string_view base64_text);

// Success when `signature` holds over `data` with `key`; otherwise the
// error: "The signature was created with a different key than the one
// provided" or "The signature verification failed".
Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> data);

// The three steps above over the settings' texts.
Result<MinisignSignature> verify_minisign(std::string_view public_key_text, std::string_view signature_text,
                                          std::span<const std::uint8_t> data);

// The version named by a tab-separated "version:" field of the trusted
// comment (leading "v" letters dropped), or empty when there is none.
std::string signed_version(const MinisignSignature& signature);

}  // namespace mirelda::update
