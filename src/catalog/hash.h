// The content hash: BLAKE3 of a file's bytes as 64 lower-case hexadecimal
// digits, the identity of a media file in the catalogue.  Reads files only.
#pragma once

#include <blake3.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace mirelda {

// BLAKE3 (default 32-byte output, no key) fed block by block, for callers that
// hash while they copy.
class ContentHasher {
  public:
    ContentHasher();
    void update(const void* data, std::size_t size);
    // The digest of every byte fed so far; the hasher may go on being fed.
    std::string hex() const;

  private:
    blake3_hasher state_;
};

// Reads `file` once from start to end through one 262,144-byte buffer.
// An open or read failure is an Io error, and so is a file that is not a
// regular one reached without a link (platform/read_only_file.h); no partial
// hash is ever returned.
Result<std::string> hash_file_content(const std::filesystem::path& file);

}  // namespace mirelda
