// The program's entry: the initializer that runs before main, and main.
#include <cstring>

#include "app/run_app.h"
#include "platform/error_box.h"
#include "platform/memory.h"

namespace {

bool is_helper(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], "--error-box") == 0;
}

// glibc passes argc and argv to initializers; the error-box helper is the
// program run again and must not rotate the log of the process it serves.
__attribute__((constructor)) void before_main(int argc, char** argv, char**) {
    if (!is_helper(argc, argv)) mirelda::pre_main_init();
}

}  // namespace

int main(int argc, char** argv) {
    if (is_helper(argc, argv)) {
        return mirelda::platform::run_error_box_helper(argc > 2 ? argv[2] : "Mirelda",
                                                       argc > 3 ? argv[3] : "");
    }
    // Before any thread starts: the allocator's arenas are made per thread.
    mirelda::platform::bound_allocator_memory();
    mirelda::LaunchOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless-script") == 0 && i + 1 < argc) {
            options.headless_script = argv[++i];
            options.headless = true;
        } else if (std::strcmp(argv[i], "--serve") == 0) {
            options.serve = true;
        }
    }
    mirelda::run_app(options);
}
