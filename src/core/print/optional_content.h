#pragma once
// Whether a PDF's objects use optional content, read from the file's bytes.
// Other renderers of a job's PDF show or hide optional content by the
// document's configuration, which a job's copy of its pages no longer
// carries; so a job that uses it in any form goes as bitmaps. Any thread.

#include <cstdint>
#include <span>

namespace print {

enum class OptionalContent : std::uint8_t {
    None,       // no object names a group, a membership or a configuration
    Used,       // some object does
    CannotTell  // objects packed into streams, or bytes that do not read as PDF
};

struct PdfNames {
    OptionalContent optional_content = OptionalContent::None;
    // Some object has annotations; read to the end only without optional
    // content.
    bool annotations = false;
};

// Reads the objects outside stream data: every name (escapes #xx decoded)
// outside strings and comments is looked at; a stream is passed over by the
// direct /Length of its dictionary, and one without it cannot be told.
PdfNames names_in(std::span<const std::uint8_t> pdf);

}  // namespace print
