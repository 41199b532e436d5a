#pragma once
// Whether a PDF's objects use optional content, read from the file's bytes.
// Other renderers of a job's PDF show or hide optional content by the
// document's configuration, which a job's copy of its pages no longer
// carries; so a job that uses it in any form goes as bitmaps. Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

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
    // Each page's content can be moved on its own: no pattern or user unit
    // is named, and no two objects name the same content. Read to the end
    // only without optional content.
    bool pages_movable = true;
};

// Reads the objects outside stream data: every name (escapes #xx decoded)
// outside strings and comments is looked at; a stream is passed over by the
// direct /Length of its dictionary, and one without it cannot be told.
//
// The bytes come in pieces as they are written, and stream data is passed
// over as it comes, so that no more than a piece and what little lies
// outside the streams is ever held.
class NameScanner {
public:
    void feed(std::span<const std::uint8_t> piece);
    // Once optional content is found or cannot be told, nothing further
    // changes the answer.
    bool decided() const { return found_.has_value(); }
    // After the last piece.
    PdfNames finish();

private:
    enum class Read : std::uint8_t { Done, CutOff };
    void read(bool last);
    Read item();
    Read stop(OptionalContent found);

    // A position past the bytes so far: the end of the file only after the
    // last piece.
    bool cut_off(std::size_t at) const { return at >= b_.size() && !last_; }
    std::optional<std::size_t> regular_end(std::size_t at) const;
    std::optional<std::size_t> token_start(std::size_t at) const;
    Read name();
    struct Value {
        std::optional<std::uint64_t> number;
        bool reference = false;
    };
    std::optional<Value> value_after(std::size_t at) const;
    Read stream(std::size_t at);
    Read end_of_data();

    std::vector<std::uint8_t> b_;  // what is not read yet
    std::size_t i_ = 0;
    bool last_ = false;
    int depth_ = 0;
    std::optional<std::uint64_t> length_;
    std::uint64_t data_left_ = 0;  // of a stream's data, still to come
    bool after_data_ = false;      // endstream comes next
    bool annotations_ = false;
    bool pages_movable_ = true;
    std::unordered_set<std::uint64_t> contents_;  // the objects named as content
    std::optional<OptionalContent> found_;
};

PdfNames names_in(std::span<const std::uint8_t> pdf);

}  // namespace print
