#include "platform/dynamic_library.h"

// The parts both sides share; opening, lookup and closing are per system.
namespace platform {

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { close(); }

}  // namespace platform
