// Minisign keys and signatures made by the tests with libsodium, written as
// the minisign program writes its files, and given as the update settings
// and manifests carry them (base64 of the whole file).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>

#include "update/base64.h"

namespace mirelda::test {

// Makes an Ed25519 key pair with a random key id and builds minisign's public key and signature
// files from them in memory. The file makers frame the id, key and signatures in lines of base64,
// and the setting makers encode the whole file once more. The id goes into both files, so two
// objects give files that differ in id as well as in key.
struct MinisignKeys {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};

    MinisignKeys() {
        // sodium_init gives 1 when the library is already set up, so a second pair in the same
        // test passes here.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk.data(), sk.data());
        randombytes_buf(id.data(), id.size());
    }

    std::string public_file() const {
        // The raw key is 2 + 8 + 32 = 42 bytes, which base64 writes as 56 characters without
        // padding.
        std::string raw = "Ed" + bytes(id) + bytes(pk);
        return "untrusted comment: minisign public key\n" + update::encode_base64(raw) + "\n";
    }
    std::string public_setting() const { return update::encode_base64(public_file()); }

    // A signature file over `data`: prehashed ("ED") unless `plain`.
    std::string signature_file(const std::string& data, const std::string& trusted,
                               bool plain = false) const {
        std::string message = data;
        if (!plain) {
            std::array<std::uint8_t, 64> digest{};
            crypto_generichash(digest.data(), digest.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), nullptr, 0);
            message = bytes(digest);
        }
        std::string sig = sign(message);
        // The second signature covers the 64 raw signature bytes and the comment's text without
        // its "trusted comment: " label, so neither can be exchanged alone.
        std::string global = sign(sig + trusted);
        return "untrusted comment: signature from minisign secret key\n" +
               update::encode_base64((plain ? "Ed" : "ED") + bytes(id) + sig) +
               "\ntrusted comment: " + trusted + "\n" + update::encode_base64(global) + "\n";
    }
    std::string signature_setting(const std::string& data,
                                  const std::string& trusted = "timestamp:1\tfile:a.deb",
                                  bool plain = false) const {
        return update::encode_base64(signature_file(data, trusted, plain));
    }

  private:
    template <std::size_t N>
    static std::string bytes(const std::array<std::uint8_t, N>& a) {
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }
    std::string sign(const std::string& message) const {
        std::array<std::uint8_t, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const std::uint8_t*>(message.data()),
                             message.size(), sk.data());
        return bytes(sig);
    }
};

}  // namespace mirelda::test
