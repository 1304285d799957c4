// Throughput of the content hash beside Debian's b3sum on one thread without
// memory mapping, on the same 1 GiB file in the same run.  The file is made in
// a temporary folder and read once before timing, so both read from the page
// cache; rounds alternate between the two and the best of each counts.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/hash.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kFileBytes = 1ull << 30;
constexpr int kRounds = 5;

// Writes 256 blocks of 4 MiB, which fill 1 GiB exactly; a size that is no multiple of the block
// would be overshot. The content is the same on each run.
bool make_file(const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 19);  // 4 MiB
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (std::uint64_t written = 0; written < kFileBytes; written += block.size() * 8) {
        for (auto& word : block) {
            // A xorshift step. The state must start non-zero, as zero would yield zeros for ever.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
    // A failed write leaves the stream in its failed state, so this one check after the flush
    // covers all blocks.
    return static_cast<bool>(out.flush());
}

// Nothing is special inside single quotes except the quote itself, so each one closes the string,
// adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Megabytes are decimal here: 1 GiB in one second gives 1074 MB/s.
double mb_per_s(double seconds) {
    return static_cast<double>(kFileBytes) / 1e6 / seconds;
}

}  // namespace

int main() {
    if (std::system("command -v b3sum >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "hash_bench: b3sum is missing (Debian package b3sum)\n");
        return 2;
    }
    // The random suffix keeps runs at the same time out of each other's folder.
    fs::path dir =
        fs::temp_directory_path() / ("mirelda-hash-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    fs::path file = dir / "data.bin";
    fs::path b3_out = dir / "b3sum.txt";
    if (!make_file(file)) {
        std::fprintf(stderr, "hash_bench: cannot write %s\n", file.c_str());
        fs::remove_all(dir);
        return 2;
    }
    // Without names the output is the digest alone, which can be compared as it stands.
    std::string b3_command = "b3sum --num-threads 1 --no-mmap --no-names " + shell_quote(file.string()) +
                             " > " + shell_quote(b3_out.string());

    // Besides filling the page cache, this run supplies the digest that b3sum's is checked
    // against.
    auto warm = mirelda::hash_file_content(file);
    if (!warm.ok()) {
        std::fprintf(stderr, "hash_bench: %s\n", mirelda::error_text(warm.error()).c_str());
        fs::remove_all(dir);
        return 2;
    }

    double ours_best = 1e9, b3_best = 1e9;
    std::string b3_digest;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        auto ours = mirelda::hash_file_content(file);
        auto t1 = Clock::now();
        // This time includes starting the shell and b3sum itself.
        int rc = std::system(b3_command.c_str());
        auto t2 = Clock::now();
        if (!ours.ok() || rc != 0) {
            std::fprintf(stderr, "hash_bench: a run failed\n");
            fs::remove_all(dir);
            return 2;
        }
        // Extraction stops at white space, which drops the newline after the digest. Each round
        // overwrites the last one's.
        std::ifstream in(b3_out);
        in >> b3_digest;
        double ours_s = std::chrono::duration<double>(t1 - t0).count();
        double b3_s = std::chrono::duration<double>(t2 - t1).count();
        ours_best = std::min(ours_best, ours_s);
        b3_best = std::min(b3_best, b3_s);
        std::printf("round %d: hash_file_content %.0f MB/s, b3sum %.0f MB/s\n", round + 1, mb_per_s(ours_s),
                    mb_per_s(b3_s));
    }
    // Removed before the digests are compared, so both ways out leave no files behind.
    fs::remove_all(dir);

    if (b3_digest != warm.value()) {
        std::fprintf(stderr, "hash_bench: digests differ: %s vs %s\n", warm.value().c_str(),
                     b3_digest.c_str());
        return 2;
    }
    // Times are inverse to speeds, so above 1 means hash_file_content is faster: 0.50 s for b3sum
    // against 0.40 s gives 1.25.
    double ratio = b3_best / ours_best;
    std::printf("1 GiB, best of %d rounds\n", kRounds);
    std::printf("hash_file_content: %.0f MB/s\n", mb_per_s(ours_best));
    std::printf("b3sum --num-threads 1 --no-mmap: %.0f MB/s\n", mb_per_s(b3_best));
    // A missed target is only printed; the exit status stays 0, while 2 marks a run that could not
    // be completed or whose digests differ.
    std::printf("ratio: %.3f (target at least 0.9): %s\n", ratio, ratio >= 0.9 ? "met" : "NOT MET");
    return 0;
}
