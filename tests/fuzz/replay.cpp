// Replays every saved input of each fuzz target through the target's own
// entry point: the faults the fuzzers found (regressions/<target>/) and a
// few seeds (seeds/<target>/).  An input that crashes its reader again
// fails its target's case; under the sanitizer build the sanitizers' faults
// do too.  As libFuzzer's memory limit does, the replay also fails an input
// that makes the process's peak memory grow by more than a bound: the
// readers bound what a damaged length field can make them allocate.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#define MIRELDA_FUZZ_TARGET(name) \
    extern "C" int mirelda_fuzz_##name(const std::uint8_t* data, std::size_t size);
#include "fuzz_targets.inc"
#undef MIRELDA_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*one_input)(const std::uint8_t*, std::size_t);
};

// A failing case names its target.
void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}

#define MIRELDA_FUZZ_TARGET(name) Target{#name, mirelda_fuzz_##name},
const Target kTargets[] = {
#include "fuzz_targets.inc"
};
#undef MIRELDA_FUZZ_TARGET

std::vector<fs::path> saved_inputs(const std::string& target) {
    std::vector<fs::path> files;
    for (const char* kind : {"regressions", "seeds"}) {
        const fs::path folder = fs::path(MIRELDA_FUZZ_INPUTS) / kind / target;
        if (!fs::is_directory(folder)) continue;
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            if (e.is_regular_file()) files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Far above what any saved input needs (the targets' pixel budget keeps a
// decode within tens of megabytes), far below the gigabyte a length field
// can claim.
constexpr long kMaxGrowthMiB = 256;

long peak_memory_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzReplay : public testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EverySavedInputIsReadWithoutFault) {
    const Target& target = GetParam();
    const std::vector<fs::path> files = saved_inputs(target.name);
    // Every target keeps seeds: a folder that went missing would replay nothing.
    ASSERT_FALSE(files.empty()) << "no saved input for " << target.name;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> bytes = bytes_of(file);
        ASSERT_EQ(bytes.size(), fs::file_size(file));
        // libFuzzer's entry points may read their buffer only: hand over an
        // exact-size copy, as the fuzzer does.
        const long before = peak_memory_mib();
        EXPECT_EQ(target.one_input(bytes.data(), bytes.size()), 0);
        EXPECT_LE(peak_memory_mib() - before, kMaxGrowthMiB) << "MiB more at the peak of memory";
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
