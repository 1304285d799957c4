// A shared library loaded at run time (dlopen), for the libraries the program
// finds beside itself instead of linking them, and its exported symbols.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mirelda::platform {

class SharedLibrary {
  public:
    // Loads the file with every symbol resolved at once and kept out of the
    // global namespace; none with the loader's own text in `error` when it
    // cannot (not found, not a library, a missing dependency).
    static std::optional<SharedLibrary> open(const std::filesystem::path& file, std::string& error);

    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol; null with the loader's text in
    // `error` when the library has none of that name.
    void* symbol(const char* name, std::string& error) const;

  private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace mirelda::platform
