// The settings reader: the settings file as the start-up reads it (its text
// by the strict rules; a bad one is moved aside), then the normalisation
// and the writer on what it accepted, which must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelda;
    // The settings file's place is the one the environment names.
    static const std::filesystem::path file = [] {
        std::filesystem::path path = fuzz::input_folder() / "v3.json";
        setenv("MIRRELDA_GLOBAL_CONFIG", path.c_str(), 1);
        return path;
    }();
    std::optional<AppConfig> config =
        parse_config_text(std::string(reinterpret_cast<const char*>(data), size));
    // The file reader takes a buffer of the largest settings file at each
    // call, which would slow every run down: one input in eight goes
    // through it (chosen by its length, so that a saved input always does
    // the same).
    if (size % 8 == 0) {
        fuzz::write_input_file(file.filename().string(), {data, size});
        Result<std::optional<AppConfig>> loaded = load_config();
        if (loaded.ok() && loaded.value().has_value() != config.has_value())
            __builtin_trap();  // two readings
    }
    if (!config) return 0;
    normalize_config(*config);
    Result<std::string> text = config_to_text(*config);
    if (!text.ok()) return 0;
    std::optional<AppConfig> again = parse_config_text(text.value());
    if (!again || !(*again == *config)) __builtin_trap();  // what was written does not read back
    return 0;
}
