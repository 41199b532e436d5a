#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVOK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARVOK_SANITIZED 1
#endif
#endif

int open_flags() {
    // The PDF engine carries and exports its own FreeType; without DEEPBIND it
    // would bind to the copy the UI toolkit already loaded. Sanitizer runtimes
    // refuse DEEPBIND.
#if defined(TARVOK_SANITIZED)
    return RTLD_NOW | RTLD_LOCAL;
#else
    return RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
}

}  // namespace

std::expected<DynamicLibrary, std::string> DynamicLibrary::open(const std::string& path) {
    dlerror();
    void* handle = dlopen(path.c_str(), open_flags());
    if (!handle) {
        const char* reason = dlerror();
        return std::unexpected(path + ": " + (reason ? reason : "cannot be loaded"));
    }
    return DynamicLibrary(handle);
}

void DynamicLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_) return nullptr;
    return dlsym(handle_, name);
}

std::string library_file_name(const std::string& name) { return "lib" + name + ".so"; }

}  // namespace platform
