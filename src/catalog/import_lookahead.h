// The work of an import that can run ahead of its decisions, on other
// threads: the copies into import-tmp with their content hashes, and the
// decodes for the visual hash of the photos the import asks for, with the
// thumbnails made from them (hash_photo_for_import).  Nothing here reads or
// writes the catalogue or the library's folders; the import decides every
// file in its own order on its own thread and only takes what was computed
// ahead, which is exactly what it would have computed itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "catalog/import_one.h"
#include "catalog/phash.h"
#include "platform/result.h"

namespace mirelda {

struct LookaheadLimits {
    unsigned threads = 1;  // worker threads
    // Copies made ahead of the file being decided, and the source bytes they
    // may hold in import-tmp at once (a larger file waits for its turn).
    std::size_t files_ahead = 8;
    std::uint64_t bytes_ahead = 256ull << 20;
    // Memory for decoded frames in flight: a decode is counted at 4 bytes a
    // pixel of the largest photo decoded in this run (`assumed_pixels` before
    // the first), or at its file's size when that is larger.  One decode
    // always runs, whatever its size.
    std::uint64_t frame_bytes = 512ull << 20;
    std::uint64_t assumed_pixels = 16'000'000;
};

// The limits for this machine: the cores but one (the importing thread's).
LookaheadLimits default_lookahead_limits();

class ImportLookahead {
  public:
    // Copies `files` (which must outlive this object) in list order, as far
    // ahead as the limits let it.  Without `visual_of`, the decodes make the
    // thumbnails too.
    ImportLookahead(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files,
                    VisualHashOf visual_of, const LookaheadLimits& limits);
    // Stops the workers and waits for them (a copy stops at its next block, a
    // decode runs to its end); the copies not taken are deleted.
    ~ImportLookahead();
    ImportLookahead(const ImportLookahead&) = delete;
    ImportLookahead& operator=(const ImportLookahead&) = delete;

    // files[index] is the file being decided: copies may run up to the limits past it.
    void advance_to(std::size_t index);

    // Without waiting: whether the copy of files[index] has ended, and the
    // copy itself when it succeeded (null otherwise; valid until taken).
    bool copy_finished(std::size_t index);
    const CopiedImport* finished_copy(std::size_t index);

    // Lets the decode of files[index] start when the frame budget allows.
    void request_visual(std::size_t index);

    // Wait for the copy, or the visual hash with its thumbnail, of
    // files[index] (requesting the decode first when it was not), each taken
    // once.  `while_waiting` runs, without any lock of this object, whenever
    // another copy has ended in the meantime.
    Result<CopiedImport> take_copy(std::size_t index, const std::function<void()>& while_waiting);
    HashedPhoto take_visual(std::size_t index, const std::function<void()>& while_waiting);

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace mirelda
