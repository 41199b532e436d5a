#pragma once
// A shared library loaded at run time and the addresses of its exports.

#include <expected>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    // A path with a folder loads that file; a bare file name lets the system
    // search for it. The error text names the file and the system's reason.
    static std::expected<DynamicLibrary, std::string> open(const std::string& path);

    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // The export's address, or null when the library has no such export.
    void* symbol(const char* name) const;

    explicit operator bool() const { return handle_ != nullptr; }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void close();
    void* handle_ = nullptr;
};

// The system's file name of a library: "libNAME.so" here, "NAME.dll" on Windows.
std::string library_file_name(const std::string& name);

}  // namespace platform
