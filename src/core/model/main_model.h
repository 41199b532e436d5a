#pragma once
// The UI side of one tab's document: what the render thread delivered for
// it and what the views asked for, kept in parts that views read through
// const accessors. Views change the model only through its operations and
// subscribe to hear which parts changed. UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/pdfium_service.h"
#include "core/engine/protocol.h"
#include "core/engine/records.h"
#include "core/model/document_facts.h"
#include "core/model/document_text.h"
#include "core/model/editor_session.h"
#include "core/model/model_values.h"
#include "core/model/page_images.h"
#include "core/model/print_session.h"

namespace model {

class MainModel : public engine::ReplyTarget {
public:
    MainModel(engine::DocumentId id, engine::RequestSender sender);
    // Ends the document on the render thread. Images still cached go with
    // the model's handles; the shell takes them first with release_page_images.
    ~MainModel() override;
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    // The parts, for reading.
    const DocumentFacts& document() const { return document_; }
    const PageImages& images() const { return images_; }
    const DocumentText& text() const { return text_; }
    const EditorSession& editor() const { return editor_; }
    const PrintSession& printing() const { return print_; }

    // Change notifications, given after every reply and every operation a
    // view may not have caused itself, with the parts that changed.
    using Observer = std::function<void(Changes)>;
    std::uint64_t subscribe(Observer observer);
    void unsubscribe(std::uint64_t token);
    void notify(Changes changes);

    // Applies the reply, then notifies, also when the reply was discarded.
    void receive_reply(engine::EngineReply reply) override;
    // The parts the reply is about.
    Changes apply_reply(engine::EngineReply reply);

    // Opening: resets the document state and sends the open request.
    void open(std::string path, std::optional<std::string> password, std::uint64_t initial_page, float scale);
    void open_path(const std::string& path, std::optional<std::string> password, std::uint64_t initial_page,
                   float scale);
    // Opens the file shown again (a reload, its password retry). The document
    // stays until the new one has opened, and stays when it does not; the
    // failure is reported all the same. Without pages of that file shown it
    // is a plain open.
    void reopen(const std::string& path, std::optional<std::string> password, std::uint64_t initial_page,
                float scale);
    // An open is under way: the pages shown, if any, are of the file before.
    bool awaiting_open() const { return awaiting_open_; }
    // The last open's failure, once.
    std::optional<OpenFailure> take_open_failure();
    // An open that waited on its password prompt was abandoned: without
    // pages the model lets go of the file (a reload's kept document stays).
    void abandon_open();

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

    bool has_page_text(std::uint64_t page) const { return text_.has_page_text(page); }
    std::optional<engine::SharedPageText> page_text(std::uint64_t page) const { return text_.page_text(page); }
    std::optional<std::uint64_t> find_page_label(const std::string& label) const {
        return document_.find_page_label(label);
    }

    // Page editor. Each job's source gets a fresh id; none is given twice.
    std::uint64_t new_source_id() { return editor_.new_source_id(); }
    void load_source(std::uint64_t source_id, std::vector<std::uint8_t> bytes);
    std::optional<SourceResult> forget_source(std::uint64_t source_id);
    void request_editor_thumbnails(const std::vector<engine::EditorThumbnailItem>& items);
    void clear_editor_thumbnails();
    // Ends the sources, their pending loads and the editor's thumbnails.
    void close_sources();
    // Sends one save; its answer is taken with take_save_outcome.
    void save_edited(std::vector<engine::SaveOutput> outputs, std::optional<engine::Overwrite> overwrite);
    std::optional<engine::SaveOutcome> take_save_outcome() { return editor_.take_save_outcome(); }

    // Printing.
    void request_preview(const std::vector<engine::PreviewItem>& pages, std::uint8_t rotation, bool grey);
    void clear_preview();
    void release_print_preview();
    void print(engine::PrintJob job);
    // The cancel flag goes up; the job stops at its next page or band.
    void cancel_print();
    std::optional<PrintOutcome> take_print_result() { return print_.take_outcome(); }
    // A job whose render thread has gone will never answer: it fails now.
    // True when that happened.
    bool fail_print_if_unanswered();

    std::size_t page_count() const { return document_.page_count(); }
    // The number the last open carried; only the reply with it is taken.
    std::uint64_t last_open_request() const { return opens_sent_; }
    engine::DocumentId document_id() const { return id_; }
    // The editor sends its save requests through this.
    const engine::RequestSender& request_sender() const { return sender_; }

protected:
    // For subclasses that arrange what the view wants without asking the
    // render thread.
    PageImages& mutable_images() { return images_; }

private:
    // The document shown goes, as an open drops it before it is sent.
    void forget_document_shown();

    engine::DocumentId id_;
    engine::RequestSender sender_;
    DocumentFacts document_;
    PageImages images_;
    DocumentText text_;
    EditorSession editor_;
    PrintSession print_;
    // Each open is numbered; until the reply of the last one is in, replies
    // about the document are of the file before it and are dropped.
    std::uint64_t opens_sent_ = 0;
    bool awaiting_open_ = false;
    // Every open since the document shown was opened is a reopen keeping
    // it: what the render thread sends is of the document it holds, the
    // answer of an overtaken reopen included (it took the document's place
    // there), and the last one's failure leaves the document.
    bool keeping_ = false;
    float reopen_scale_ = 1.0f;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> observers_;
    std::uint64_t next_token_ = 0;
};

// The character of a page's text at a point in page points, y upwards.
std::optional<std::size_t> char_at(const engine::PageText& text, float x, float y);

}  // namespace model
