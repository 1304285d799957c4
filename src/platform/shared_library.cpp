/*
 * Wraps a dlopen handle in a move-only owner: open makes it, symbol looks names up in it, and
 * destruction or move assignment closes it. When loading or lookup fails, the pending dlerror text
 * becomes the returned error. An address got from symbol holds only while the library stays
 * loaded, so the owner must outlive its use.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

#include "platform/messages.h"

namespace mirelda::platform {
namespace {

AppError last_loader_error(const char* fallback) {
    UserLanguageMessages language;  // dlerror writes its text in the thread's language
    const char* text = dlerror();
    return AppError::message(text != nullptr ? std::string(text) : std::string(fallback));
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const std::filesystem::path& file) {
    dlerror();  // clears an earlier error, so that the text is this call's
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return last_loader_error("dlopen failed");
    return SharedLibrary(handle);
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Result<void*> SharedLibrary::symbol(const char* name) const {
    // Drops older text, so that a symbol whose address is null is not reported with an earlier
    // failure's message.
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) return last_loader_error("symbol not found");
    return address;
}

}  // namespace mirelda::platform
