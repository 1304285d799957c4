// Functions compiled once per processor level, the best one picked when the
// program is loaded (GCC's target_clones).
#pragma once

// The resolver that picks a clone runs while the program is being loaded,
// before ThreadSanitizer's runtime is up, and would crash on the calls that
// the sanitizer puts in it: its builds keep the default code alone.
#ifdef __SANITIZE_THREAD__
#define MIRELDA_CLONES(...)
#else
#define MIRELDA_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
