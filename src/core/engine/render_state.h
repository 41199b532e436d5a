#pragma once
// What the render thread keeps per open document and shares between its
// job families. Render thread only.

#include <cstdint>
#include <map>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/page_set.h"
#include "core/engine/protocol.h"
#include "core/engine/records.h"

namespace engine {

struct TileKeyLess {
    bool operator()(const TileKey& a, const TileKey& b) const {
        if (a.page != b.page) return a.page < b.page;
        if (a.row != b.row) return a.row < b.row;
        return a.column < b.column;
    }
};

class SearchRegex;

struct SearchState {
    SearchQuery query;
    // Regular-expression mode only; none when the pattern does not compile.
    std::shared_ptr<const SearchRegex> regex;
    std::uint64_t generation = 0;
    std::uint64_t start_page = 0;
    std::uint64_t forward_count = 0;
    std::uint64_t backward_count = 0;
    bool forward_next = true;
};

// The next page a search takes: the start page, then alternately one before
// and one after it, one side going on alone once the other runs out.
std::optional<std::uint64_t> next_search_page(SearchState& state, std::uint64_t page_count);

struct TextExtraction {
    std::uint64_t generation = 0;
    std::uint64_t next_page = 0;
};

using SourceMap = std::map<std::uint64_t, std::unique_ptr<EngineDocument>>;

struct OpenDocument {
    std::unique_ptr<EngineDocument> document;
    // Of the file as opened (whole, or lazily when it is large).
    std::optional<std::uint64_t> labels_pending;
    // The pages whose sizes the open read, the next page whose size is to
    // be read in the background, and the size the others have meanwhile.
    PageRange sizes_read = PageRange::none();
    std::optional<std::uint64_t> sizes_pending;
    PageSize size_stand_in;
    std::optional<TextExtraction> all_text;
    std::string path;
    std::optional<std::string> password;
    std::vector<TileKey> wanted_tiles;
    std::set<TileKey, TileKeyLess> tiles_done;
    PageSet thumbnails_done;
    PageSet text_done;
    std::optional<SearchState> search;
    FileStamp stamp;
    PageRange visible{.first = 0, .last = 0};
    PageRange thumbnails = PageRange::none();
    std::uint64_t page_count = 0;
    RenderParams params;
    ImageGenerations generations;
};

// The lowest page of the range, clamped to the page count, that is not done.
std::optional<std::uint64_t> next_pending_page(PageRange range, std::uint64_t page_count, const PageSet& done);

// What the serve code of every job family shares: the open documents, the
// one whose background work goes first, and the reply channel.
struct RenderContext {
    explicit RenderContext(ReplySender& reply_sender) : replies(reply_sender) {}

    OpenDocument* find(DocumentId id) {
        auto it = documents.find(id);
        return it == documents.end() ? nullptr : &it->second;
    }
    OpenDocument* active_document() { return active ? find(*active) : nullptr; }
    OpenDocument* viewed_document() { return viewed ? find(*viewed) : nullptr; }
    // The page editor's source documents of a tab's document (never id 0).
    SourceMap* sources_of(DocumentId id) {
        auto it = sources.find(id);
        return it == sources.end() ? nullptr : &it->second;
    }

    // A reply that cannot be delivered means nobody listens: the thread ends.
    bool send(EngineReply reply) {
        if (dead) return false;
        if (!replies.send(std::move(reply))) dead = true;
        return !dead;
    }

    ReplySender& replies;
    std::map<DocumentId, OpenDocument> documents;
    // Kept apart from the documents: the editor's sources outlive a reopen
    // of the tab's file (an overwrite, a failed one too), and go with a close
    // of the sources or of the document.
    std::map<DocumentId, SourceMap> sources;
    std::optional<DocumentId> active;
    // The document of the latest view. Only a shown tab sends views, so
    // after an open of a tab behind it no view comes to make the shown
    // document active again: its work goes on once the active one has none.
    std::optional<DocumentId> viewed;
    // No other instance of the program runs, so no other save is writing
    // the temporaries a killed save may have left.
    bool sole_instance = false;
    std::uint64_t whole_file_limit = kWholeFileLimit;
    // Folders whose leftover temporaries are already gone.
    std::set<std::filesystem::path> cleaned_folders;
    bool dead = false;
};

}  // namespace engine
