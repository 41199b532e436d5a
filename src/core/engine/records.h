#pragma once
// The values that travel between the UI thread and the render thread.
// Rectangles always have named edges: the character box and the link/hit
// rectangles keep their edges in different orders.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/values/error_kinds.h"
#include "core/values/page_values.h"
#include "core/values/render_params.h"

namespace engine {

using values::CharBox;
using values::OpenErrorKind;
using values::PageRange;
using values::PageSize;
using values::kTileSize;
using values::PrintError;
using values::RenderParams;
using values::TileKey;
using values::TileKeyHash;

using DocumentId = std::uint64_t;

// A rendered bitmap: 4 bytes a pixel (blue, green, red, alpha), rows packed
// top to bottom. The id is unique in the process.
struct ImageData {
    std::uint64_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<std::uint8_t[]> pixels;
};
using PageImage = std::shared_ptr<const ImageData>;

// Ids for new images: 0, 1, 2, ... across the process.
std::uint64_t next_image_id();

struct PageText {
    std::vector<CharBox> chars;
};
using SharedPageText = std::shared_ptr<const PageText>;

struct LinkToPage {
    std::uint64_t index = 0;
    bool operator==(const LinkToPage&) const = default;
};
struct LinkToUri {
    std::string uri;
    bool operator==(const LinkToUri&) const = default;
};
struct LinkTarget {
    using Page = LinkToPage;
    using Uri = LinkToUri;
    std::variant<Page, Uri> target;
};

struct PageLink {
    LinkTarget target;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
using SharedPageLinks = std::shared_ptr<const std::vector<PageLink>>;

struct SearchQuery {
    std::string text;
    bool match_case = false;
    bool whole_word = false;
    bool regex = false;
};

struct HitRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

struct SearchHit {
    std::vector<HitRect> rects;
    std::string text;
    std::uint64_t page = 0;
    // Where the match lies in `text`: bytes [match_begin, match_end).
    std::size_t match_begin = 0;
    std::size_t match_end = 0;
};

struct PrintJob {
    std::string printer_name;
    std::vector<std::uint8_t> driver_settings;
    std::vector<std::uint64_t> pages;
    std::string document_name;
    std::uint8_t rotation = 0;
};
using CancelFlag = std::shared_ptr<std::atomic<bool>>;


// A file's size and last-write time (100-nanosecond units), and which file
// it is (device and inode; volume and file index on Windows): what ==
// compares. Its status-change time also tells a rewrite whose last-write
// time was put back (touch -r); same_state compares it as well, for a save
// that must take nothing else. The status time moves with a rename or a
// mode change too (such a file counts as touched), and with a name added or
// removed: a file whose number of names changed (removed under the editor,
// linked) is judged by == alone.
struct FileStamp {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t status_changed = 0;
    std::uint64_t links = 0;
    bool operator==(const FileStamp& other) const {
        return size == other.size && modified == other.modified && device == other.device && inode == other.inode;
    }
    bool same_state(const FileStamp& other) const {
        return *this == other && (status_changed == other.status_changed || links != other.links);
    }
    // Nothing about the file moved, a name added or removed included: what
    // printing from the file rather than the open document needs.
    bool untouched_since(const FileStamp& other) const {
        return *this == other && status_changed == other.status_changed && links == other.links;
    }
};

// None when the path names no regular file or its metadata cannot be read.
std::optional<FileStamp> file_stamp(const std::string& path);

struct PageRef {
    std::uint64_t source_id = 0;  // 0: the tab's own document
    std::uint64_t page = 0;
};

struct SaveOutput {
    std::string path;
    std::vector<PageRef> pages;
};

enum class EditError : std::uint8_t {
    SourceUnreadable = 0,
    SourceLocked = 1,
    ImportFailed = 2,
    WriteFailed = 3,
    ReplaceFailed = 4,
    NotOpen = 5,
    // The document's file changed on disk since it was opened: its pages are
    // not taken and it is not overwritten.
    DocumentChanged = 6,
};


struct OutlineEntry {
    std::optional<std::uint32_t> page;
    std::string title;
    std::uint8_t level = 0;  // 0 top level, 1 any nested entry
};


struct DocumentInfo {
    std::optional<std::uint64_t> file_size;
    std::string title;
    std::string author;
    std::string creation_date;
    std::string pdf_version;
    bool can_print = false;
    bool can_edit = false;
    std::vector<PageSize> page_sizes;
    std::vector<std::string> page_labels;
    std::vector<OutlineEntry> outline;
};

struct SavedNewFiles {
    std::uint64_t files = 0;
};
struct SavedOverwritten {};
struct SavedOverwrittenWithBackup {
    std::string backup_path;
};
struct SaveFailed {
    EditError kind = EditError::WriteFailed;
};
struct SaveOutcome {
    using Written = SavedNewFiles;
    using Overwritten = SavedOverwritten;
    using OverwrittenWithBackup = SavedOverwrittenWithBackup;
    using Failed = SaveFailed;
    std::variant<Written, Overwritten, OverwrittenWithBackup, Failed> outcome;
    // Saved, every file in place, but the system reported an error as one
    // was closed after its rename (as NFS or FUSE may after a good flush).
    bool close_failed = false;
};

}  // namespace engine
