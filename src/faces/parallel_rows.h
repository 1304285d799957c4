// Spreads independent pieces of one computation over the processor's cores
// and waits for them all; the pieces are taken in ascending order from a
// shared counter, so uneven pieces still keep every core busy.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace mirelda {

// The number of threads a computation of `pieces` pieces uses.
inline std::size_t worker_count(std::size_t pieces) {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min(cores, pieces));
}

// Calls body(k) once for every k in [0, pieces), on up to one thread per core.
template <typename F>
void for_each_piece(std::size_t pieces, F&& body) {
    if (pieces == 0) return;
    const std::size_t threads = worker_count(pieces);
    if (threads == 1) {
        for (std::size_t k = 0; k < pieces; ++k) body(k);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t k = next.fetch_add(1); k < pieces; k = next.fetch_add(1)) body(k);
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
}

}  // namespace mirelda
