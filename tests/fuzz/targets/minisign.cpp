// The minisign reader: the input cut into a public-key text, a signature
// text and the signed data (separated by NUL bytes), each read and then
// verified together, as an update's check does.
#include "update/minisign.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelda::update;
    mirelda::fuzz::InputCutter input(data, size);
    const std::string_view key_text = input.until(0);
    const std::string_view signature_text = input.until(0);
    if (mirelda::Result<MinisignSignature> signature = read_signature(signature_text); signature.ok())
        (void)signed_version(signature.value());
    (void)read_public_key(key_text);
    (void)verify_minisign(key_text, signature_text, input.rest());
    return 0;
}
