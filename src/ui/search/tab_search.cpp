/*
 * Joins a tab's search controller to its model, settings and widgets. Searching starts from widget
 * signals or key commands, which hand the field's text to the controller and then usually call
 * changed() to sync the bar and request a frame. The controller reaches back through Port to read
 * hits, start searches and keep the history. On a frame, frame() carries the controller's state to
 * the bar, the view's highlight and the hit list. The widgets are made on first use, so code that
 * can run earlier tests the pointers or goes through bar() and hit_list().
 */
#include "ui/search/tab_search.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "core/commands/command.h"
#include "core/config/settings_store.h"
#include "core/engine/text_search.h"
#include "core/model/main_model.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/search/hit_list.h"
#include "ui/search/search_bar.h"
#include "ui/search/search_history_popup.h"
#include "ui/viewer/main_view.h"

namespace ui::search {

// The controller's view of the model's hits, of the render thread's regex
// builder and of the document's search history in the settings.
class TabSearch::Port : public ::viewer::SearchPort {
public:
    Port(model::MainModel& model, SettingsStore& settings) : model_(model), settings_(settings) {}

    std::uint64_t hit_count() const override { return model_.text().hits().size(); }
    bool search_done() const override { return model_.text().search_done(); }
    // The index goes straight to the model's hits without a check here, so it has to be below
    // hit_count(); the rectangle calls below rely on the same.
    std::uint64_t hit_page(std::uint64_t hit) const override { return model_.text().hits()[hit].page; }
    std::uint64_t first_hit_from_page(std::uint64_t page) const override {
        return model_.text().hits().first_on_or_after(page);
    }
    std::size_t hit_rect_count(std::uint64_t hit) const override { return model_.text().hits()[hit].rects.size(); }
    ::viewer::Rect hit_rect(std::uint64_t hit, std::size_t index) const override {
        const auto r = model_.text().hits()[hit].rects[index];
        return {r.left, r.top, r.right, r.bottom};
    }
    // Builds the expression and throws it away; what counts is whether the builder returned one.
    bool regex_compiles(std::string_view pattern, bool match_case) const override {
        return engine::build_search_regex(pattern, match_case).has_value();
    }
    void start_search(const ::viewer::SearchRequest& request, std::uint64_t start_page) override {
        model_.search({.text = request.text,
                       .match_case = request.match_case,
                       .whole_word = request.whole_word,
                       .regex = request.regex},
                      start_page);
    }
    void clear_search() override { model_.clear_search(); }
    // The history is kept by document path, so a search in a document without one is not
    // remembered.
    void remember_search(const std::string& text) override {
        if (const auto& path = model_.document().path())
            settings_.change_searches(*path, [&](AppConfig& c) { c.add_search(*path, text); });
    }
    // The callback changes nothing itself: the call is made for what persist_entry does with the
    // entry as it stands.
    void persist_searches() override {
        if (const auto& path = model_.document().path()) settings_.persist_entry(*path, [](AppConfig&) {});
    }

private:
    model::MainModel& model_;
    SettingsStore& settings_;
};

// The member order matters: the port refers to the model and settings, and the controller to the
// port, so each is built after what it uses and destroyed before it.
TabSearch::TabSearch(ui::viewer::MainView* view, std::shared_ptr<model::MainModel> model,
                     std::shared_ptr<SettingsStore> settings, QWidget* tab)
    : QObject(tab),
      view_(view),
      model_(std::move(model)),
      settings_(std::move(settings)),
      port_(std::make_unique<Port>(*model_, *settings_)),
      controller_(std::make_unique<::viewer::SearchController>(*port_, view_->state())) {
    register_commands(tab);
}

// Makes the bar and its popup together on the first call, so a non-null bar_ means popup_ can be
// used once this returns.
SearchBar* TabSearch::bar() {
    if (bar_) return bar_;
    // The tab owns this object: it is the bar's parent too.
    bar_ = new SearchBar(*controller_, static_cast<QWidget*>(parent()));
    // Above the pages on screen, inside the viewer for keys: what the field
    // does not keep for editing (PageDown, Up, ctrl+-, ...) reaches the view.
    ui::kit::set_key_parent(bar_, view_);
    // Hidden explicitly before the host places it, because Qt would otherwise show the new child
    // along with its parent.
    bar_->hide();
    if (place_bar_) place_bar_(bar_);
    popup_ = new SearchHistoryPopup(bar_);
    connect(bar_, &SearchBar::entered, this, [this] {
        controller_->run_search(field());
        changed();
    });
    connect(bar_, &SearchBar::previous_clicked, this, [this] {
        controller_->find_previous(field());
        changed();
    });
    connect(bar_, &SearchBar::next_clicked, this, [this] {
        controller_->find_next(field());
        changed();
    });
    connect(bar_, &SearchBar::match_case_clicked, this, [this] {
        controller_->toggle_match_case(field());
        changed();
    });
    connect(bar_, &SearchBar::whole_word_clicked, this, [this] {
        controller_->toggle_whole_word(field());
        changed();
    });
    connect(bar_, &SearchBar::regex_clicked, this, [this] {
        controller_->toggle_regex(field());
        changed();
    });
    connect(bar_, &SearchBar::hit_list_clicked, this, [this] { toggle_hit_list(false); });
    connect(bar_, &SearchBar::history_clicked, this, [this] { open_history(false); });
    connect(bar_, &SearchBar::close_clicked, this, &TabSearch::close_search);

    // Puts the chosen text in the field first, so that later find and toggle actions, which read
    // the field, work on the text searched here.
    connect(popup_, &SearchHistoryPopup::chosen, this, [this](const QString& text) {
        bar_->input()->setText(text);
        bar_->input()->setFocus();
        controller_->run_search(text.toStdString());
        changed();
    });
    connect(popup_, &SearchHistoryPopup::forget_requested, this, &TabSearch::forget);
    connect(popup_, &SearchHistoryPopup::clear_requested, this, &TabSearch::clear_history);
    bar_->sync(hit_list_open());
    return bar_;
}

SearchHistoryPopup* TabSearch::history_popup() {
    bar();
    return popup_;
}

// The pointer goes back to null when a host deletes the list, and the next call then makes and
// connects a new one.
HitList* TabSearch::hit_list() {
    if (hit_list_) return hit_list_;
    hit_list_ = new HitList();
    hit_list_->set_row_source([this](std::uint64_t row) {
        const auto& hits = model_->text().hits();
        // A row beyond the present hits gives an empty text instead of indexing past the end.
        if (row >= hits.size()) return HitRowText{};
        const model::KeptHit hit = hits[row];
        // The model gives match bounds as UTF-8 byte offsets, while the list needs QString
        // positions, so the bytes before a bound are decoded and counted. In "é cat" the match
        // "cat" spans bytes 3 to 6, which become positions 2 and 5. The minimum keeps an offset
        // within the text.
        const auto chars_before = [&](std::size_t bytes) {
            return QString::fromUtf8(hit.text.data(), static_cast<qsizetype>(std::min(bytes, hit.text.size()))).size();
        };
        return HitRowText{QString::fromStdString(view_->state().page_label(hit.page)),
                          QString::fromUtf8(hit.text.data(), static_cast<qsizetype>(hit.text.size())),
                          chars_before(hit.match_begin), chars_before(hit.match_end)};
    });
    connect(hit_list_, &HitList::next_requested, this, [this] {
        controller_->find_next(field());
        changed();
    });
    connect(hit_list_, &HitList::previous_requested, this, [this] {
        controller_->find_previous(field());
        changed();
    });
    connect(hit_list_, &HitList::close_requested, this, [this] { toggle_hit_list(false); });
    connect(hit_list_, &HitList::row_pressed, this, [this](std::uint64_t row) {
        controller_->scroll_to_hit(row);
        changed();
    });
    // Filled at once, so a list made between two frames does not wait for the next one.
    sync_hit_list();
    return hit_list_;
}

// Find and toggle keys can arrive before there is a bar; the controller then gets an empty text.
std::string TabSearch::field() const { return bar_ ? bar_->input()->text().toStdString() : std::string(); }

TabSearch::~TabSearch() {
    // Not parented until hosted; a host that took it deletes it with itself.
    if (hit_list_ && !hit_list_->parent()) delete hit_list_;
}

// The key commands call the same controller methods as the bar's buttons, so both ways of acting
// share one state.
void TabSearch::register_commands(QWidget* tab) {
    using namespace pdf_viewer;
    auto& keys = ui::kit::KeyDispatcher::instance();
    // On the tab: the pages, the bar and the hit list all lie on its focus path.
    keys.on<OpenSearch>(tab, [this] { open_search(); });
    keys.on<CloseSearch>(tab, [this] { close_search(); });
    keys.on<FindNext>(tab, [this] {
        controller_->find_next(field());
        changed();
    });
    keys.on<FindPrevious>(tab, [this] {
        controller_->find_previous(field());
        changed();
    });
    keys.on<ToggleMatchCase>(tab, [this] {
        controller_->toggle_match_case(field());
        changed();
    });
    // Here the refresh depends on the controller returning true; the bar's button refreshes either
    // way.
    keys.on<ToggleWholeWord>(tab, [this] {
        if (controller_->toggle_whole_word(field())) changed();
    });
    keys.on<ToggleRegex>(tab, [this] {
        controller_->toggle_regex(field());
        changed();
    });
    keys.on<OpenSearchHistory>(tab, [this] { open_history(true); });
    keys.on<ToggleHitList>(tab, [this] { toggle_hit_list(true); });
}

// Leaves the hit list and the highlight alone: frame() brings those up to date.
void TabSearch::changed() {
    if (bar_) bar_->sync(hit_list_open());
    view_->schedule_frame();
}

// Reads as closed until a host has supplied the panel's callbacks.
bool TabSearch::hit_list_open() const { return panel_.is_open && panel_.is_open(); }

// The controller is told whether the document has pages and may refuse, in which case no bar is
// made and a waiting history request stays pending.
void TabSearch::open_search() {
    if (!controller_->open_bar(view_->state().page_count() > 0)) return;
    bar()->show();
    bar_->input()->setFocus(Qt::ShortcutFocusReason);
    changed();
    if (history_waiting_) {
        // Asked for while the bar was closed: it opens with the bar, once
        // the bar has its place under which it drops.
        history_waiting_ = false;
        // A zero timer runs after the current event. The bar may be closed again by then, so its
        // state is checked once more, and the timer is dropped if this object is gone.
        QTimer::singleShot(0, this, [this] {
            if (controller_->bar_open() && bar_->isVisible())
                popup_->open_under(bar_->input(), history(), std::optional<std::size_t>(0));
        });
    }
}

// The view is given the focus last, since hiding a focused widget makes Qt move the focus by
// itself and the panel's close may move it too.
void TabSearch::close_search() {
    if (!controller_->close_bar()) return;
    if (bar_) {
        popup_->hide();
        bar_->hide();
    }
    if (hit_list_open() && panel_.close) panel_.close();
    view_->setFocus(Qt::OtherFocusReason);
    changed();
}

// Needs both callbacks, so that a list which can be opened can also be closed. The present state
// is read before either one changes it.
void TabSearch::toggle_hit_list(bool focus) {
    if (!panel_.open || !panel_.close) return;
    const bool open = !hit_list_open();
    if (open)
        panel_.open();
    else
        panel_.close();
    controller_->set_hit_list_wanted(open);
    if (open && focus) hit_list()->focus_list();
    // Closing may have deleted the list, hence the null test. The view takes the focus only if it
    // was still in the list.
    if (!open && hit_list_ && (hit_list_->isAncestorOf(QApplication::focusWidget()) || hit_list_->hasFocus()))
        view_->setFocus(Qt::OtherFocusReason);
    changed();
}

std::vector<std::string> TabSearch::history() const {
    const auto& path = model_->document().path();
    return path ? settings_->current().searches(*path) : std::vector<std::string>{};
}

// The stored searches are trimmed before they are read, so the popup shows the list after
// trimming.
void TabSearch::open_history(bool first) {
    if (const auto& path = model_->document().path())
        settings_->change_searches(*path, [&](AppConfig& c) { c.trim_searches(*path); });
    if (!controller_->bar_open()) {
        // The popup lives in the bar: it stays asked for until the bar shows.
        history_waiting_ = true;
        return;
    }
    // The highlight argument is an optional inside an optional: passing 0 selects the first entry,
    // while leaving it out tells the popup to keep the highlight it has.
    if (first)
        history_popup()->open_under(bar_->input(), history(), std::optional<std::size_t>(0));
    else
        history_popup()->open_under(bar_->input(), history());
}

// The settings change first and the popup is then refilled from them, so it shows what is stored
// and not a list edited on its own.
void TabSearch::forget(const QString& text) {
    if (const auto& path = model_->document().path()) settings_->forget_search(*path, text.toStdString());
    popup_->set_entries(history());
}

void TabSearch::clear_history() {
    if (const auto& path = model_->document().path()) settings_->clear_searches(*path);
    if (popup_) popup_->set_entries(history());
}

void TabSearch::end_run() {
    controller_->end_run();
    changed();
}

// The controller goes first, because its answer may open or close the list's panel, and the syncs
// below must read the state after that.
void TabSearch::frame() {
    switch (controller_->frame(hit_list_open())) {
        case ::viewer::HitListChange::Raise:
            if (panel_.open) panel_.open();
            break;
        case ::viewer::HitListChange::Remove:
            // The callback is tested here because take_hit_list_away() calls it without a test.
            if (panel_.close) take_hit_list_away();
            break;
        case ::viewer::HitListChange::None: break;
    }
    const bool shown = controller_->bar_open() && view_->state().page_count() > 0;
    // No bar is made until one has to be shown; once made, it is synced on later frames even while
    // hidden.
    if (shown || bar_) {
        // Equal values mean the bar is in the wrong state: hidden (true) while shown is true, or
        // visible (false) while shown is false.
        if (bar()->isHidden() == shown) bar_->setVisible(shown);
        bar_->sync(hit_list_open());
    }
    view_->set_current_hit(controller_->current_hit());
    if (hit_list_) sync_hit_list();
}

void TabSearch::take_hit_list_away() {
    // The panel's close gives the pages the focus, as a toggle does; a search
    // that ends without hits leaves it where the user is typing, unless it
    // was in the list that goes.
    QWidget* window = view_->window();
    // Closing the panel may delete the focused widget, so it is held by a pointer that then turns
    // null.
    const QPointer<QWidget> had = window->focusWidget();
    const bool in_list = had && hit_list_ && (had == hit_list_ || hit_list_->isAncestorOf(had));
    panel_.close();
    if (had && !in_list && window->focusWidget() != had) had->setFocus(Qt::OtherFocusReason);
}

// Requires hit_list_ to exist. The list is told that a search is running only when there is a last
// query and the model is not done, so having no query never reads as searching.
void TabSearch::sync_hit_list() {
    const auto& text = model_->text();
    hit_list_->sync(text.search_generation(), text.hits().size(),
                    controller_->last_query().has_value() && !text.search_done(), controller_->current_hit());
}

}  // namespace ui::search
