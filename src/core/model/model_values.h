#pragma once
// Small records the model's parts hand to their readers, and the change
// flags that observers receive. UI thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/records.h"

namespace model {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct ImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

struct SizedImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    engine::PageImage image;
};

struct OpenFailure {
    std::string path;
    engine::OpenErrorKind kind = engine::OpenErrorKind::Other;
};

struct PrintProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const PrintProgress&) const = default;
};

struct PrintOutcome {
    enum class State : std::uint8_t { None, Succeeded, Failed };
    State state = State::None;
    engine::PrintError error = engine::PrintError::Other;  // meaningful when failed
    bool operator==(const PrintOutcome&) const = default;
};

// (source id, page); source 0 is the tab's own document.
using EditorKey = std::pair<std::uint64_t, std::uint64_t>;
using SourceResult = std::variant<std::vector<engine::PageSize>, engine::EditError>;

// Which part of the model a notification is about.
enum class Change : std::uint32_t {
    Document = 1,  // pages, labels, outline, information, file name and path
    Images = 2,    // tiles, thumbnails, page colours, the view's request
    Text = 4,      // page texts and links, all text
    Search = 8,    // hits
    Editor = 16,   // the page editor's sources, thumbnails and save
    Print = 32,    // preview pages, progress and outcome
    Open = 64,     // an open ended, in success or failure
};

// A set of changes.
class Changes {
public:
    constexpr Changes() = default;
    constexpr Changes(Change change) : bits_(static_cast<std::uint32_t>(change)) {}

    static constexpr Changes all() { return Changes(0x7F); }

    constexpr bool contains(Change change) const { return (bits_ & static_cast<std::uint32_t>(change)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr Changes operator|(Changes other) const { return Changes(bits_ | other.bits_); }
    constexpr Changes& operator|=(Changes other) {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr bool operator==(const Changes&) const = default;

private:
    constexpr explicit Changes(std::uint32_t bits) : bits_(bits) {}
    std::uint32_t bits_ = 0;
};

constexpr Changes operator|(Change a, Change b) { return Changes(a) | Changes(b); }

// Images the model let go of, kept until the view has dropped what wraps
// them.
class ReleaseList {
public:
    void add(engine::PageImage image) {
        if (image) images_.push_back(std::move(image));
    }
    std::vector<engine::PageImage> take() { return std::exchange(images_, {}); }

private:
    std::vector<engine::PageImage> images_;
};

}  // namespace model
