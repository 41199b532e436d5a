/*
 * Maps error values to translation keys, leaving the lookup of the text to the caller, and
 * shortens a path to the name shown to the user. The keys are string literals, so the returned
 * views stay valid for the whole run.
 */
#include "core/message_box/box_texts.h"

namespace message_box {

std::string_view open_error_key(values::OpenErrorKind kind) {
    using K = values::OpenErrorKind;
    switch (kind) {
        case K::Format: return "error.open_format";
        case K::File: return "error.open_file";
        case K::Password:
        case K::Other: return "error.open_other";
    }
    // Reached only by a value outside the enum; with no default case, compilers can warn when a
    // new enumerator is not handled.
    return "error.open_other";
}

std::string_view print_error_key(values::PrintError error) {
    using E = values::PrintError;
    switch (error) {
        case E::NoPrinter: return "print.failed_no_printer";
        case E::Printer: return "print.failed_printer";
        case E::Render: return "print.failed_render";
        case E::Spool: return "print.failed_spool";
        case E::Other: return "print.failed_other";
    }
    return "print.failed_no_printer";
}

// A value outside the enum reads as "missing".
std::string_view bookmark_error_key(BookmarkError error) {
    switch (error) {
        case BookmarkError::PageExists: return "bookmark.error_page";
        case BookmarkError::NameExists: return "bookmark.error_name";
        case BookmarkError::Missing: return "bookmark.error_missing";
    }
    return "bookmark.error_missing";
}

std::string display_file_name(std::string_view path) {
#ifdef _WIN32
    constexpr std::string_view kSeparators = "\\/";
#else
    constexpr std::string_view kSeparators = "/";
#endif
    // Trailing separators go first, so "/docs/a/" gives "a" rather than an empty name.
    std::string_view trimmed = path;
    while (!trimmed.empty() && kSeparators.find(trimmed.back()) != std::string_view::npos) trimmed.remove_suffix(1);
    const auto cut = trimmed.find_last_of(kSeparators);
    std::string_view name = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
#ifdef _WIN32
    // "C:name" names a file relative to the drive.
    if (cut == std::string_view::npos && name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
#endif
    // "/" trims to nothing, and "." or ".." would tell the user little, so these show the path as
    // it was passed.
    if (name.empty() || name == "." || name == "..") return std::string(path);
    return std::string(name);
}

}  // namespace message_box
