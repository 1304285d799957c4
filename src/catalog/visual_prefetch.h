// Visual hashes of the next files of an import, computed ahead on other
// threads.  Decoding is most of an import's time; the hashes are exactly what
// visual_hash() gives, and every decision still happens in the import's own
// order on its own thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "catalog/phash.h"

namespace mirelda {

class VisualPrefetch {
public:
    // Starts up to `threads` workers over `files` (only photos are hashed).
    VisualPrefetch(std::vector<std::filesystem::path> files, unsigned threads);
    // Stops the workers after the files they are on; results not taken are dropped.
    ~VisualPrefetch();
    VisualPrefetch(const VisualPrefetch&) = delete;
    VisualPrefetch& operator=(const VisualPrefetch&) = delete;

    // The visual hash of files[index]; waits for it when it is not ready yet.
    std::optional<VisualHash> take(std::size_t index);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace mirelda
