// The import records in `.mirelda`: the last import's summary (as text and
// as the file the start-up reads) and the list of deletable originals.  The
// input's first byte chooses the reader.
#include "catalog/import_records.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelda;
    fuzz::InputCutter input(data, size);
    const std::uint8_t choice = input.byte();
    const std::filesystem::path root = fuzz::input_folder() / "library";
    std::filesystem::create_directories(root / ".mirelda");
    switch (choice % 3) {
        case 0: {
            Result<ImportSummary> summary = parse_import_summary(input.rest_text());
            if (summary.ok()) {
                // What the reader accepts writes out and reads back the same.
                Result<ImportSummary> again = parse_import_summary(import_summary_compact(summary.value()));
                if (!again.ok() || !(again.value() == summary.value())) __builtin_trap();
            }
            break;
        }
        case 1:
            fuzz::write_input_file("library/.mirelda/last-import.json", input.rest());
            (void)load_last_import(root);
            break;
        default:
            fuzz::write_input_file("library/.mirelda/deletable-originals.json", input.rest());
            (void)read_deletable_originals(root);
            break;
    }
    return 0;
}
