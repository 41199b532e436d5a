#pragma once
// The UI side of one tab's document: what the render thread delivered for
// it and what the views asked for. Views read the fields directly, change
// the model only through its operations and subscribe to its changes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/pdfium_service.h"
#include "core/engine/protocol.h"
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

class MainModel : public engine::ReplyTarget {
public:
    MainModel(engine::DocumentId id, engine::RequestSender sender);
    // Ends the document on the render thread. Images still cached go with
    // the model's handles; the shell takes them first with release_page_images.
    ~MainModel() override;
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    // Change notifications, given after every reply and every operation a
    // view may not have caused itself.
    using Observer = std::function<void()>;
    std::uint64_t subscribe(Observer observer);
    void unsubscribe(std::uint64_t token);
    void notify();

    // Applies the reply, then notifies, also when the reply was discarded.
    void receive_reply(engine::EngineReply reply) override;
    void apply_reply(engine::EngineReply reply);

    // Opening: resets the document state and sends the open request.
    void open(std::string path, std::optional<std::string> password, std::uint64_t initial_page, float scale);
    void open_path(const std::string& path, std::optional<std::string> password, std::uint64_t initial_page,
                   float scale);

    void request_view(std::vector<engine::TileKey> tiles, engine::PageRange visible, engine::PageRange thumbnails,
                      values::RenderParams params);

    void prune_caches();
    void clear_tiles();
    void clear_thumbnails();
    std::vector<engine::PageImage> release_page_images();
    std::vector<engine::PageImage> take_released_images();

    void search(engine::SearchQuery query, std::uint64_t start_page);
    void clear_search();
    void extract_all_text();

    bool has_page_text(std::uint64_t page) const;
    std::optional<engine::SharedPageText> page_text(std::uint64_t page) const;
    std::optional<std::uint64_t> find_page_label(const std::string& text) const;

    // Page editor.
    void load_source(std::uint64_t source_id, std::vector<std::uint8_t> bytes);
    std::optional<SourceResult> forget_source(std::uint64_t source_id);
    void request_editor_thumbnails(const std::vector<engine::EditorThumbnailItem>& items);
    void clear_editor_thumbnails();
    void close_sources();

    // Printing.
    void request_preview(const std::vector<engine::PreviewItem>& pages, std::uint8_t rotation, bool grey);
    void clear_preview();
    void release_print_preview();
    void print(engine::PrintJob job);

    std::size_t page_count() const { return page_sizes.size(); }
    engine::DocumentId document_id() const { return id_; }
    // The editor sends its save requests through this.
    const engine::RequestSender& request_sender() const { return sender_; }

    // Document.
    std::optional<std::uint64_t> file_size;
    std::string title;
    std::string author;
    std::string creation_date;
    std::string pdf_version;
    bool can_print = false;
    bool can_edit = false;
    std::vector<engine::PageSize> page_sizes;
    std::vector<std::string> page_labels;
    bool labels_complete = false;
    std::vector<engine::OutlineEntry> outline;

    // File.
    std::optional<std::string> file_name;
    std::optional<std::string> path;
    std::optional<OpenFailure> open_failure;

    // View.
    // What the cached tiles were rendered with; grey stays off.
    values::RenderParams params;
    std::vector<engine::TileKey> wanted_tiles;
    engine::PageRange visible_pages{.first = 0, .last = 0};
    engine::PageRange thumbnail_pages = engine::PageRange::none();

    // Caches.
    std::unordered_map<engine::TileKey, engine::PageImage, values::TileKeyHash> tiles;
    std::unordered_map<std::uint64_t, engine::PageImage> thumbnails;
    std::unordered_map<std::uint64_t, Rgb> page_colours;
    std::unordered_map<std::uint64_t, engine::SharedPageText> page_texts;
    std::unordered_map<std::uint64_t, engine::SharedPageLinks> page_links;
    std::unordered_map<std::uint64_t, engine::SharedPageText> all_text;

    // Text and search.
    std::uint64_t text_generation = 0;
    bool all_text_requested = false;
    bool all_text_complete = false;
    std::uint64_t search_generation = 0;
    std::vector<engine::SearchHit> hits;
    bool search_done = true;

    // Page editor.
    std::map<EditorKey, SizedImage> editor_images;
    std::map<EditorKey, ImageSize> wanted_editor_thumbnails;
    std::map<EditorKey, ImageSize> requested_editor_thumbnails;
    std::map<std::uint64_t, SourceResult> source_results;
    std::optional<engine::SaveOutcome> save_outcome;

    // Printing.
    std::map<std::uint64_t, SizedImage> preview_images;
    std::map<std::uint64_t, ImageSize> wanted_previews;
    std::map<std::uint64_t, ImageSize> requested_previews;
    // None: no preview asked for since the last release.
    std::optional<values::RenderParams> preview_params;
    std::optional<PrintProgress> print_progress;
    engine::CancelFlag print_cancel;
    PrintOutcome print_outcome;

private:
    void release(engine::PageImage image);
    void end_print(PrintOutcome outcome);

    engine::DocumentId id_;
    engine::RequestSender sender_;
    std::vector<engine::PageImage> released_;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> observers_;
    std::uint64_t next_token_ = 0;
};

// The character of a page's text at a point in page points, y upwards.
std::optional<std::size_t> char_at(const engine::PageText& text, float x, float y);

// The paper colour from a thumbnail's border (median of each channel);
// none when the image has no usable pixel data.
std::optional<Rgb> paper_colour(const engine::ImageData& image);

}  // namespace model
