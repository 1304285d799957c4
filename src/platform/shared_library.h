// A shared library loaded at run time (dlopen), for the libraries the program
// finds beside itself instead of linking them, and its exported symbols.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace mirelda::platform {

class SharedLibrary {
  public:
    // Loads the file with every symbol resolved at once and kept out of the
    // global namespace; the loader's own text when it cannot (not found, not
    // a library, a missing dependency).
    static Result<SharedLibrary> open(const std::filesystem::path& file);

    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol; the loader's text when the library
    // has none of that name.
    Result<void*> symbol(const char* name) const;

  private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace mirelda::platform
