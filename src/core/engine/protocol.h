#pragma once
// Requests from the models to the render thread and the thread's replies.
// Each is moved whole across; only the shared handles inside are held by
// both threads at once.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/records.h"
#include "core/util/channel.h"

namespace engine {

// Dispatch over request and reply kinds: a visit with one overload per kind,
// or an if-constexpr chain whose last branch fails on `always_false`, so a
// kind added to a variant breaks every place that forgets it.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

template <class>
inline constexpr bool always_false = false;

struct EditorThumbnailItem {
    std::uint64_t source_id = 0;
    std::uint64_t page = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct PreviewItem {
    std::uint64_t page = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct Overwrite {
    std::string path;
    std::optional<std::string> backup_path;
};

// How often the model has dropped all its tiles, or all its thumbnails. A
// render thread that sees a count change forgets what it has done of that
// kind, so a drop it never saw a reason for cannot leave a page blank.
struct ImageGenerations {
    std::uint64_t tiles = 0;
    std::uint64_t thumbnails = 0;
    bool operator==(const ImageGenerations&) const = default;
};

struct EngineRequest {
    struct View {
        std::vector<TileKey> tiles;
        PageRange visible;
        PageRange thumbnails = PageRange::none();
        DocumentId document = 0;
        RenderParams params;
        ImageGenerations generations;
    };
    struct Search {
        std::optional<SearchQuery> query;
        std::uint64_t start_page = 0;
        DocumentId document = 0;
        std::uint64_t generation = 0;
    };
    struct Open {
        std::string path;
        std::optional<std::string> password;
        DocumentId document = 0;
        std::uint64_t initial_page = 0;
        float scale = 1.0f;
        std::uint64_t request = 0;  // given back in the reply
        // A reopen of the document shown: the file is opened before the
        // document goes, and when it does not open the document stays.
        bool keep_on_failure = false;
    };
    struct ExtractText {
        DocumentId document = 0;
        std::uint64_t generation = 0;
    };
    struct LoadSource {
        std::vector<std::uint8_t> bytes;
        DocumentId document = 0;
        std::uint64_t source_id = 0;
    };
    struct EditorThumbnails {
        std::vector<EditorThumbnailItem> items;
        DocumentId document = 0;
    };
    // Every output goes to a fresh temporary beside its path, then is
    // renamed into place. With an overwrite, the first output replaces the
    // document's file.
    struct SaveEdited {
        std::vector<SaveOutput> outputs;
        std::optional<Overwrite> overwrite;
        DocumentId document = 0;
        std::uint64_t request = 0;  // given back in the reply
    };
    struct CloseSources {
        DocumentId document = 0;
    };
    struct Preview {
        std::vector<PreviewItem> pages;
        DocumentId document = 0;
        RenderParams params;  // rotation and grey; the item sizes give the scale
    };
    struct Print {
        PrintJob job;
        CancelFlag cancel;
        DocumentId document = 0;
    };
    struct Close {
        DocumentId document = 0;
    };
    struct Shutdown {};

    using Kind = std::variant<View, Search, Open, ExtractText, LoadSource, EditorThumbnails, SaveEdited,
                              CloseSources, Preview, Print, Close, Shutdown>;
    Kind kind;

    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, EngineRequest>)
    EngineRequest(T&& value) : kind(std::forward<T>(value)) {}

    // None only for Shutdown.
    std::optional<DocumentId> document() const;
};

struct EngineReply {
    struct Opened {
        DocumentInfo info;
        DocumentId document = 0;
        std::uint64_t request = 0;  // the Open's number
    };
    struct Tile {
        TileKey key;
        DocumentId document = 0;
        PageImage image;
        RenderParams params;
    };
    struct Thumbnail {
        DocumentId document = 0;
        std::uint64_t page = 0;
        PageImage image;
        RenderParams params;  // thumbnails have their own width: the scale is not theirs
    };
    struct OpenFailed {
        std::string path;
        DocumentId document = 0;
        OpenErrorKind kind = OpenErrorKind::Other;
        std::uint64_t request = 0;  // the Open's number
        bool kept = false;  // the document open before stays, as it was
    };
    struct PageText {
        SharedPageText text;
        SharedPageLinks links;
        DocumentId document = 0;
        std::uint64_t page = 0;
    };
    struct TextBatch {
        std::vector<std::pair<std::uint64_t, SharedPageText>> pages;
        DocumentId document = 0;
        std::uint64_t generation = 0;
        bool done = false;
    };
    struct PageLabels {
        std::vector<std::pair<std::uint64_t, std::string>> labels;
        DocumentId document = 0;
        bool done = false;
    };
    // The real sizes of pages the open gave a stand-in size, from `first` on.
    struct PageSizes {
        std::uint64_t first = 0;
        std::vector<PageSize> sizes;
        DocumentId document = 0;
        bool done = false;
    };
    struct SearchHits {
        std::vector<SearchHit> hits;
        DocumentId document = 0;
        std::uint64_t generation = 0;
        bool done = false;
    };
    struct SourceLoaded {
        std::variant<std::vector<PageSize>, EditError> result;
        DocumentId document = 0;
        std::uint64_t source_id = 0;
    };
    struct EditorThumbnail {
        PageImage image;
        DocumentId document = 0;
        std::uint64_t source_id = 0;
        std::uint64_t page = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    struct Saved {
        SaveOutcome outcome;
        DocumentId document = 0;
        std::uint64_t request = 0;  // the SaveEdited's number
    };
    struct PreviewPage {
        DocumentId document = 0;
        std::uint64_t page = 0;
        PageImage image;
        std::int32_t width = 0;
        std::int32_t height = 0;
        RenderParams params;
    };
    struct PrintProgress {
        DocumentId document = 0;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    struct PrintFinished {
        DocumentId document = 0;
        std::expected<void, PrintError> result;
    };

    using Kind = std::variant<Opened, Tile, Thumbnail, OpenFailed, PageText, TextBatch, PageLabels, SearchHits,
                              SourceLoaded, EditorThumbnail, Saved, PreviewPage, PrintProgress, PrintFinished,
                              PageSizes>;
    Kind kind;

    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, EngineReply>)
    EngineReply(T&& value) : kind(std::forward<T>(value)) {}

    DocumentId document() const;
};

using RequestSender = util::Sender<EngineRequest>;
using RequestReceiver = util::Receiver<EngineRequest>;
using ReplySender = util::Sender<EngineReply>;
using ReplyReceiver = util::Receiver<EngineReply>;

}  // namespace engine
