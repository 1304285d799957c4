// The ZIP reader over an archive in memory: every entry opened and read
// whole within a bound, then the installer extraction that uses it on a
// download.
#include "update/zip_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "update/installer_extraction.h"

namespace {
constexpr std::size_t kMaxEntryBytes = 1u << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelda::update;
    const std::span<const std::uint8_t> bytes(data, size);
    if (mirelda::Result<ZipArchive> archive = ZipArchive::open(bytes); archive.ok()) {
        for (std::size_t i = 0; i < archive.value().entry_count(); ++i) {
            mirelda::Result<ZipEntry> entry = archive.value().open_entry(i);
            if (!entry.ok()) continue;
            std::string out;
            (void)read_entry_whole(entry.value(), out, kMaxEntryBytes);
            if (out.size() > kMaxEntryBytes) __builtin_trap();  // the bound did not hold
        }
    }
    (void)recognise_download(bytes);
    (void)extract_installer(bytes, kMaxEntryBytes);
    return 0;
}
