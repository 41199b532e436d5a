/*
 * Runs the side column: a header of tabs over a stack of outline, bookmark, thumbnail and hit-list
 * panels. The widgets are made late, by build(), when the column is to be seen or a panel is asked
 * for; until then sync_outline keeps its results in plain members. State flows one way through
 * sync(), run after a frame and on a settings change: it reads the view, the document and the
 * bookmark rows, then updates the panels, the header and the visibility. What the user does comes
 * back as panel signals, which change state_ or move the view, and a sync step then shows the
 * result.
 */
#include "ui/panels/side_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/config/settings_store.h"
#include "core/i18n/translations.h"
#include "core/model/main_model.h"
#include "core/shell/status_items.h"
#include "core/viewer/outline_rows.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/theme_registry.h"
#include "ui/panels/bookmark_actions.h"
#include "ui/panels/bookmark_panel.h"
#include "ui/panels/outline_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/viewer/main_view.h"

namespace ui::panels {

namespace {

constexpr int kHeaderHeight = 26;
constexpr int kStripHeight = 19;
constexpr int kTabPadding = 10;
constexpr int kTabTextSize = 12;

// Written as #AARRGGBB, which Qt style sheets accept, so a translucent theme colour keeps its
// alpha.
QString css(const theme::Hsla& colour) { return ui::kit::to_qcolor(colour).name(QColor::HexArgb); }

struct KindTexts {
    const char* id;
    const char* key;
};

// The id becomes the tab's object name and the key is looked up in the translations. The empty
// pair after the switch serves a value outside the enumerators.
KindTexts texts_of(::viewer::SidePanel kind) {
    switch (kind) {
        case ::viewer::SidePanel::Outline: return {"sidebar-tab-outline", "sidebar.outline"};
        case ::viewer::SidePanel::Bookmarks: return {"sidebar-tab-bookmarks", "sidebar.bookmarks"};
        case ::viewer::SidePanel::Thumbnails: return {"sidebar-tab-thumbnails", "sidebar.thumbnails"};
        case ::viewer::SidePanel::HitList: return {"sidebar-tab-search", "sidebar.search_hits"};
    }
    return {"", ""};
}

// A header tab: only an inactive one reacts, to the left button's press.
// Its label asks for its whole width and, when the header has less room,
// shows what fits with an ellipsis rather than a cut word, but never less
// than its first two characters; the tooltip has the whole label.
class PanelTab : public QLabel {
public:
    // An empty `pressed` marks the tab that is already shown: is_active() reads it that way, and
    // presses by mouse or screen reader then do nothing.
    PanelTab(const QString& text, bool right_border, std::function<void()> pressed, QWidget* parent)
        : QLabel(text, parent), full_(text), border_(right_border ? 1 : 0), pressed_(std::move(pressed)) {
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_Hover);
        setToolTip(text);
        QFont f = font();
        f.setPixelSize(kTabTextSize);
        setFont(f);
        setContentsMargins(padding_, 0, padding_, 0);
        // An interface made while the label was being built is a label's.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
            made && made->role() != QAccessible::PageTab)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }

    // Measured from the whole label, not from the text on show, so eliding does not shrink the
    // hint. A label 40.3 px wide counts as 41, and with 10 px of padding on both sides, a border
    // of 1 and the 2 spare pixels the hint is 64.
    QSize sizeHint() const override { return {text_width(full_) + room_around(kTabPadding) + 2, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override {
        return {text_width(least_text(true)) + room_around(kTabPadding) + 2, QLabel::minimumSizeHint().height()};
    }
    int border() const { return border_; }
    const QString& full_text() const { return full_; }
    bool is_active() const { return !pressed_; }
    void press() {
        if (pressed_) pressed_();
    }
    int full_width() const { return text_width(full_) + 2; }
    // The first two characters, with "…" when more follow.
    int least_width(bool ellipsis) const { return text_width(least_text(ellipsis)) + 2; }
    // The header shares its room: a width and the padding on each side.
    void fit(int width, int padding) {
        // The new margins must be in place before the text is chosen below, as show_what_fits
        // works out its room from padding_.
        if (padding != padding_) {
            padding_ = padding;
            setContentsMargins(padding_, 0, padding_, 0);
        }
        // The minimum is compared too: a tab can happen to have the right width without being
        // fixed to it, and the layout could then still change it. When both match, no new layout
        // pass is started.
        if (this->width() != width || minimumWidth() != width) setFixedWidth(width);
        // Called directly because a change of padding at the same width brings no resize event.
        show_what_fits();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        show_what_fits();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && pressed_) pressed_();
        event->accept();
    }

private:
    // Everything across the tab that is not text: padding on both sides and the border on the
    // right, 21 px for a padding of 10 with a border.
    int room_around(int padding) const { return 2 * padding + border_; }
    // Whole advances round down; eliding measures finer. Two pixels more in
    // the hint keep a label that fits whole.
    int text_width(const QString& text) const {
        return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text)));
    }
    QString head() const {
        // Two characters, a surrogate pair counting as one.
        qsizetype end = 0;
        // The bounds test keeps a lone high surrogate at the end of the label from counting as two
        // units, which would put `end` past the string.
        for (int n = 0; n < 2 && end < full_.size(); ++n)
            end += full_.at(end).isHighSurrogate() && end + 1 < full_.size() ? 2 : 1;
        return full_.left(end);
    }
    QString least_text(bool ellipsis) const {
        // "Outline" gives "Ou…" with the ellipsis and "Ou" without; a label of two characters or
        // fewer comes back whole, as nothing is cut from it.
        const QString h = head();
        return h.size() == full_.size() || !ellipsis ? h : h + QChar(0x2026);
    }
    void show_what_fits() {
        // Padding and border can exceed a very narrow tab, so the room stops at zero.
        const int room = std::max(width() - room_around(padding_), 0);
        // Qt may elide down to "O…" or a bare "…". Such a result does not begin with the
        // two-character head followed by more, so it is replaced by "Ou…" if that fits the room,
        // else by "Ou".
        QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, room);
        if (shown != full_ && !(shown.startsWith(head()) && shown.size() > head().size()))
            shown = text_width(least_text(true)) <= room ? least_text(true) : least_text(false);
        // Setting a label's text asks for a new layout, so an unchanged text is left alone; this
        // runs on each resize.
        if (shown != text()) setText(shown);
    }

    // The whole label, from which the widths and the accessible name are taken; text() may hold a
    // shortened form.
    QString full_;
    // Width in pixels of the line on the right, 1 or 0. The style sheet in sync_header draws it,
    // and the two must agree.
    int border_;
    int padding_ = kTabPadding;
    std::function<void()> pressed_;
};

// The header's row of tabs, a tab list for a screen reader.
class TabStrip : public QWidget {
public:
    using QWidget::QWidget;
};

// A tab for a screen reader: its whole label, whether it is the one shown,
// and a press that shows it.
class PanelTabAccessible : public QAccessibleWidget {
public:
    explicit PanelTabAccessible(PanelTab* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return tab()->full_text();
        if (t == QAccessible::Description) return {};  // the tooltip repeats the name
        return QAccessibleWidget::text(t);
    }
    // The tab that is shown reports itself as selected, which is_active() derives from its having
    // no press action.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = tab()->is_active();
        return s;
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& action) override {
        if (action == QAccessibleActionInterface::pressAction()) tab()->press();
    }

private:
    // The cast holds because the constructor takes nothing but a PanelTab.
    PanelTab* tab() const { return static_cast<PanelTab*>(widget()); }
};

// Told apart by dynamic_cast and not by the class name passed in: neither class has Q_OBJECT, so
// that name is the one of its Qt base. A null result lets Qt go on to its other factories.
QAccessibleInterface* side_panel_factory(const QString&, QObject* object) {
    if (auto* tab = dynamic_cast<PanelTab*>(object)) return new PanelTabAccessible(tab);
    if (auto* strip = dynamic_cast<TabStrip*>(object)) return new QAccessibleWidget(strip, QAccessible::PageTabList);
    return nullptr;
}

// A word of its own when the translations have one, else the general one.
QString word(const char* key, const char* fallback) {
    // A result equal to the key counts as a missing translation.
    const std::string text = translations::t(key);
    return QString::fromStdString(text != key ? text : translations::t(fallback));
}

}  // namespace

SidePanel::SidePanel(ui::viewer::MainView* view, std::shared_ptr<SettingsStore> settings, QWidget* parent)
    : QWidget(parent), view_(view), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("sidebar"));
    // A QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setMinimumWidth(static_cast<int>(::viewer::kSidePanelMinWidth));
    setMaximumWidth(static_cast<int>(::viewer::kSidePanelMaxWidth));
    // Made before the subscription and the connection below, since sync() reads the bookmark rows
    // through actions_.
    actions_ = std::make_unique<BookmarkActions>(view_, settings_, [this] { drop_bookmark_panel(); });

    subscription_ = settings_->subscribe([this](const AppConfig&) { sync(); });
    connect(view_, &ui::viewer::MainView::frame_done, this, &SidePanel::sync);
    // An explicit hide, which showing the parent does not undo. sync_visibility compares its wish
    // with this flag and shows the column when there is something to show.
    hide();
}

// Makes the widgets once; later calls return at once, so callers need not check first. The order
// matters: the panels exist before connect_panels, and they are filled before sync_header chooses
// the one in front.
void SidePanel::build() {
    if (built()) return;
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("sidebar-header"));
    header_->setAttribute(Qt::WA_StyledBackground);
    header_->setFixedHeight(kHeaderHeight);
    auto* header_row = new QHBoxLayout(header_);
    // fit_tabs subtracts this left margin of 3 as a plain number, so a change here must be made
    // there as well.
    header_row->setContentsMargins(3, 0, 0, 0);
    // Installed before the strip and the tabs are made, so that a screen reader's query about them
    // can reach the factory.
    QAccessible::installFactory(side_panel_factory);
    auto* strip = new TabStrip(header_);
    strip->setObjectName(QStringLiteral("sidebar-strip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setFixedHeight(kStripHeight);
    tabs_ = new QHBoxLayout(strip);
    tabs_->setContentsMargins(0, 0, 0, 0);
    tabs_->setSpacing(0);
    auto* close_box = new QWidget(strip);
    close_box->setObjectName(QStringLiteral("sidebar-close"));
    close_box->setAttribute(Qt::WA_StyledBackground);
    auto* close_row = new QHBoxLayout(close_box);
    close_row->setContentsMargins(5, 0, 5, 0);
    close_ = new QToolButton(close_box);
    close_->setObjectName(QStringLiteral("sidebar-close-button"));
    close_->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was.
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setFixedSize(15, 15);
    close_->setIconSize(QSize(10, 10));
    // An icon only: a reader needs its word.
    close_->setAccessibleName(word("sidebar.close", "keymap.close"));
    close_row->addWidget(close_, 0, Qt::AlignCenter);
    // The close box must be the layout's first item: sync_header clears from index 1 on, and
    // fit_tabs takes item 0 as the box and the rest as tabs.
    tabs_->addWidget(close_box);
    header_row->addWidget(strip, 0, Qt::AlignVCenter);
    header_row->addStretch(1);
    body->addWidget(header_);
    connect(close_, &QToolButton::clicked, this, &SidePanel::close_all);

    content_ = new QStackedWidget(this);
    content_->setObjectName(QStringLiteral("sidebar-content"));
    outline_ = new OutlinePanel(content_);
    bookmarks_ = new BookmarkPanel(content_);
    thumbnails_ = new ThumbnailPanel(state_, view_, content_);
    // Stands in for the hit list until hit_list_source_ has supplied a widget.
    empty_hits_ = new QWidget(content_);
    for (QWidget* w : {static_cast<QWidget*>(outline_), static_cast<QWidget*>(bookmarks_),
                       static_cast<QWidget*>(thumbnails_), empty_hits_})
        content_->addWidget(w);
    body->addWidget(content_, 1);
    connect_panels();

    // The theme's colours are baked into the header's style sheets and its icon. The open panels
    // have not changed, so without the stale flag sync_header would return early and keep the old
    // colours.
    ui::kit::on_theme_change(this, [this] {
        header_stale_ = true;
        sync_header();
        outline_->viewport()->update();
        thumbnails_->viewport()->update();
    });
    // Filled from what was kept while there were no widgets.
    std::vector<OutlinePanel::Row> rows;
    // sync_outline refills the panel only when the document's outline differs from built_outline_,
    // and an outline copied earlier no longer differs. The rows must therefore be filled here,
    // with the same mapping as there.
    rows.reserve(built_outline_.size());
    for (const auto& [title, page, level] : built_outline_)
        rows.push_back({QString::fromStdString(::viewer::one_line_title(title)), level, page.has_value()});
    outline_->set_rows(std::move(rows));
    outline_->set_marks(current_outline_, state_.outline_highlight());
    sync_bookmarks();
    header_stale_ = true;
    sync_header();
}

// Asking for a panel builds the widgets, so a caller gets one even while the column is closed. The
// two getters below do the same.
OutlinePanel* SidePanel::outline_panel() {
    build();
    return outline_;
}

BookmarkPanel* SidePanel::bookmark_panel() {
    build();
    return bookmarks_;
}

ThumbnailPanel* SidePanel::thumbnail_panel() {
    build();
    return thumbnails_;
}

// The subscription's callback captures `this` and must not outlive the column.
SidePanel::~SidePanel() { settings_->unsubscribe(subscription_); }

// Panels report what the user did and change nothing by themselves here; the slots decide. A close
// request goes through toggle(), so it follows the same rules for focus as opening.
void SidePanel::connect_panels() {
    connect(outline_, &OutlinePanel::stepped, this, &SidePanel::step_outline);
    connect(outline_, &OutlinePanel::confirmed, this, [this] {
        // Without a highlight there is nothing to confirm, and the view stays where it is.
        if (const auto at = state_.outline_highlight()) go_to_outline_entry(*at);
    });
    connect(outline_, &OutlinePanel::row_chosen, this, &SidePanel::go_to_outline_entry);
    connect(outline_, &OutlinePanel::close_requested, this, [this] { toggle(::viewer::SidePanel::Outline); });

    connect(bookmarks_, &BookmarkPanel::stepped, this, &SidePanel::step_bookmarks);
    connect(bookmarks_, &BookmarkPanel::confirmed, this, &SidePanel::confirm_bookmark);
    connect(bookmarks_, &BookmarkPanel::rename_requested, this, &SidePanel::rename_bookmark_key);
    connect(bookmarks_, &BookmarkPanel::remove_requested, this, &SidePanel::remove_bookmark_key);
    connect(bookmarks_, &BookmarkPanel::close_requested, this, [this] { toggle(::viewer::SidePanel::Bookmarks); });
    connect(bookmarks_, &BookmarkPanel::page_chosen, this, &SidePanel::go_to_entry_page);
    connect(bookmarks_, &BookmarkPanel::rename_clicked, this,
            [this](std::uint64_t page) { actions_->show_rename_bookmark(page); });
    // The last-read row is cleared by a call of its own, while an ordinary bookmark is named by
    // its page.
    connect(bookmarks_, &BookmarkPanel::remove_clicked, this, [this](const ::viewer::BookmarkRow& row) {
        if (row.is_last_read)
            actions_->clear_last_read();
        else
            actions_->remove_bookmark(row.page);
    });
    connect(bookmarks_, &BookmarkPanel::clear_clicked, this, [this] { actions_->clear_bookmarks(); });

    connect(thumbnails_, &ThumbnailPanel::stepped, this, &SidePanel::step_thumbnails);
    connect(thumbnails_, &ThumbnailPanel::confirmed, this, &SidePanel::confirm_thumbnail);
    connect(thumbnails_, &ThumbnailPanel::page_chosen, this, &SidePanel::go_to_entry_page);
    connect(thumbnails_, &ThumbnailPanel::grid_laid_out, this, &SidePanel::thumbnail_grid);
    connect(thumbnails_, &ThumbnailPanel::close_requested, this, [this] { toggle(::viewer::SidePanel::Thumbnails); });
}

QWidget* SidePanel::content_of(::viewer::SidePanel kind) const {
    switch (kind) {
        case ::viewer::SidePanel::Outline: return outline_;
        case ::viewer::SidePanel::Bookmarks: return bookmarks_;
        case ::viewer::SidePanel::Thumbnails: return thumbnails_;
        // The supplied widget once there is one, else the empty page, so the stack always has
        // something to show for this kind.
        case ::viewer::SidePanel::HitList: return hit_list_ ? hit_list_ : empty_hits_;
    }
    return empty_hits_;
}

// The source is kept and not called here directly; sync_header asks it when the hit list is shown.
// The sync covers the case where it is shown already. Once a widget has been supplied, a new
// source is not asked.
void SidePanel::set_hit_list_source(std::function<QWidget*()> source) {
    hit_list_source_ = std::move(source);
    sync();
}

::viewer::PanelFacts SidePanel::facts() const {
    return {.has_outline = !view_->model().document().outline().empty(),
            .current_outline_row = current_outline_,
            .bookmark_rows = actions_->rows().size(),
            .current_page = view_->state().current_page};
}

void SidePanel::toggle(::viewer::SidePanel kind) {
    // The marks the toggle reads must be this moment's, not the last frame's.
    sync_outline();
    // A copy taken before the toggle, to compare with afterwards.
    const auto open_before = state_.open();
    follow(state_.toggle(kind, facts()));
    sync();
    // A toggle that changed nothing (the outline of a document without one) leaves the wish alone.
    if (kind != ::viewer::SidePanel::HitList && state_.open() != open_before) emit hit_list_unwanted();
}

// Carries out what a toggle decided about focus and scrolling. Keep and Viewer need none of the
// column's widgets, so they do not cause a build; the other cases use panel pointers that are null
// before it.
void SidePanel::follow(const ::viewer::PanelStep& step) {
    if (step.focus != ::viewer::PanelFocus::Keep && step.focus != ::viewer::PanelFocus::Viewer) build();
    // Shown first: a hidden widget takes no focus.
    sync_visibility();
    switch (step.focus) {
        case ::viewer::PanelFocus::Keep: break;
        case ::viewer::PanelFocus::Viewer: view_->setFocus(Qt::OtherFocusReason); break;
        case ::viewer::PanelFocus::Outline:
            // The stack hides the pages that are not in front, so the panel is brought forward
            // before it gets the focus. sync_header, which also does this, has not run yet at this
            // point.
            content_->setCurrentWidget(outline_);
            outline_->setFocus(Qt::OtherFocusReason);
            if (step.scroll_to_row) outline_->scroll_to(*step.scroll_to_row);
            break;
        case ::viewer::PanelFocus::Bookmarks:
            content_->setCurrentWidget(bookmarks_);
            bookmarks_->setFocus(Qt::OtherFocusReason);
            break;
        case ::viewer::PanelFocus::Thumbnails:
            content_->setCurrentWidget(thumbnails_);
            thumbnails_->sync();
            thumbnails_->setFocus(Qt::OtherFocusReason);
            if (step.scroll_to_row) thumbnails_->scroll_to_row(*step.scroll_to_row);
            break;
    }
}

void SidePanel::show_kind(::viewer::SidePanel kind) {
    state_.show(kind);
    sync();
}

// Unlike toggle(), this withdraws the wish for the hit list without comparing states, as the whole
// column goes.
void SidePanel::close_all() {
    state_.close_all();
    sync();
    emit hit_list_unwanted();
}

void SidePanel::drop_bookmark_panel() {
    // Read before the sync, because hiding a focused widget makes Qt pass the focus on and the
    // answer would be lost. The pointer is null while nothing has been built.
    const bool had_focus = bookmarks_ && bookmarks_->hasFocus();
    state_.remove(::viewer::SidePanel::Bookmarks);
    sync();
    if (had_focus) view_->setFocus(Qt::OtherFocusReason);
}

// Brings the column in line with the view, the document and the bookmarks. It runs after each
// finished frame, so its steps compare with what they last saw where redoing the work would be
// costly.
void SidePanel::sync() {
    // Built first, so that the steps below find the panels and can fill them in this same pass.
    if (state_.column_visible(view_->state().page_count())) build();
    sync_outline();
    sync_bookmarks();
    if (built() && state_.shown() == ::viewer::SidePanel::Thumbnails) thumbnails_->sync();
    view_->set_thumbnail_range(state_.requested_thumbnails());
    sync_header();
    sync_visibility();
    // Announced when the open panels differ from those last told. The new value is stored before
    // the signal goes out, so a slot that leads back here does not set off a second one.
    if (state_.open() != told_open_) {
        told_open_ = state_.open();
        emit open_changed();
    }
}

// Runs with or without widgets: the copied outline and the current mark are kept for facts() and
// build(), and the panel is updated if it exists.
void SidePanel::sync_outline() {
    const auto& outline = view_->model().document().outline();
    const auto same_outline = [&] {
        // The flag tells an outline not copied yet from one that is empty. Titles, pages and
        // levels are compared entry by entry, so two documents with equally long outlines are
        // still told apart.
        if (!outline_built_ || outline.size() != built_outline_.size()) return false;
        for (std::size_t i = 0; i < outline.size(); ++i)
            if (built_outline_[i] != std::tuple{outline[i].title, outline[i].page, outline[i].level}) return false;
        return true;
    };
    if (!same_outline()) {
        outline_built_ = true;
        built_outline_.clear();
        for (const auto& entry : outline) built_outline_.emplace_back(entry.title, entry.page, entry.level);
        outline_pages_.clear();
        for (const auto& entry : outline)
            outline_pages_.push_back({entry.page ? std::optional<std::uint64_t>(*entry.page) : std::nullopt, std::string()});
        // The chosen entry is an index into the old outline and means nothing in the new one.
        chosen_outline_.reset();
        if (outline_) {
            std::vector<OutlinePanel::Row> rows;
            rows.reserve(outline.size());
            for (const auto& entry : outline)
                rows.push_back({QString::fromStdString(::viewer::one_line_title(entry.title)), entry.level,
                                entry.page.has_value()});
            outline_->set_rows(std::move(rows));
        }
    }
    // Several entries can lead to the same page, and the page alone cannot tell which one the user
    // picked. The entry chosen last and the page it led to are therefore passed along with the row
    // found from the page.
    const std::uint64_t page = view_->state().current_page;
    const auto current = ::viewer::current_outline_mark(::shell::current_outline_row(outline_pages_, page), chosen_outline_,
                                                      chosen_page_, page);
    // Compared before the member is overwritten; the scroll at the end depends on it.
    const bool moved = current != current_outline_;
    current_outline_ = current;
    if (!outline_) return;
    outline_->set_marks(current_outline_, state_.outline_highlight());
    // Scrolls when the mark has moved and not on each sync, which would pull the list back
    // whenever the user scrolls away from the current entry.
    if (moved && current_outline_ && state_.is_open(::viewer::SidePanel::Outline)) outline_->scroll_to(*current_outline_);
}

void SidePanel::sync_bookmarks() {
    const auto rows = actions_->rows();
    // Told even without widgets, so the highlight in state_ fits the new row count before it is
    // read below.
    state_.bookmark_rows_changed(rows.size());
    if (!bookmarks_) return;
    // Runs parallel to `rows`: the label at an index belongs to the row at that index.
    std::vector<QString> labels;
    labels.reserve(rows.size());
    for (const auto& row : rows) labels.push_back(QString::fromStdString(view_->state().page_label(row.page)));
    bookmarks_->set_rows(rows, labels, state_.bookmark_highlight());
}

void SidePanel::sync_header() {
    if (!built()) return;
    std::vector<::viewer::SidePanel> kinds;
    // The tabs follow the fixed order of kSidePanelKinds, not the order in which the panels were
    // opened.
    for (const auto kind : ::viewer::kSidePanelKinds)
        if (state_.is_open(kind)) kinds.push_back(kind);
    // Asked for when the hit list is first shown. A source that returns null leaves hit_list_
    // unset, so the empty page stays in front and the next call asks again.
    if (state_.shown() == ::viewer::SidePanel::HitList && !hit_list_ && hit_list_source_) {
        hit_list_ = hit_list_source_();
        if (hit_list_) content_->addWidget(hit_list_);
    }
    // Stands before the early return below, so the right panel comes to the front, even when the
    // tabs need no change.
    if (const auto shown = state_.shown()) content_->setCurrentWidget(content_of(*shown));
    // This is reached on each sync, and making the tabs again each time would be wasted work. They
    // depend on the open kinds, the one shown and the theme; the last is covered by the flag.
    if (!header_stale_ && kinds == header_kinds_ && state_.shown() == header_shown_) return;
    header_stale_ = false;
    header_kinds_ = kinds;
    header_shown_ = state_.shown();

    const ui::kit::AppColors c = ui::kit::AppColors::global();
    header_->setStyleSheet(QStringLiteral("#sidebar-header { background: %1; border-bottom: 1px solid %2; }"
                                          "#sidebar-strip { border: 1px solid %3; }"
                                          "#sidebar-close { border-right: 1px solid %3; }")
                               .arg(css(c.panel_tab_bar), css(c.border), css(c.input_border)));
    setStyleSheet(QStringLiteral("#sidebar { background: %1; }").arg(css(c.panel_background)));
    // The icon is drawn in device pixels and then marked with the ratio: at a ratio of 2 it has 20
    // by 20 pixels and still covers 10 by 10 on screen.
    const qreal dpr = devicePixelRatioF();
    QPixmap icon = ui::kit::icon_pixmap(ui::kit::kit_asset_source(), QStringLiteral("icons/close.svg"),
                                    ui::kit::to_qcolor(c.panel_text), QSize(10, 10) * dpr);
    icon.setDevicePixelRatio(dpr);
    close_->setIcon(icon);

    // The close box stays first; the tabs after it are made again.
    while (tabs_->count() > 1) {
        // Taking an item moves the later ones down, so index 1 is the next tab each time round.
        QLayoutItem* item = tabs_->takeAt(1);
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto kind = kinds[i];
        const bool active = kind == state_.shown();
        const KindTexts texts = texts_of(kind);
        auto* tab = new PanelTab(QString::fromStdString(translations::t(texts.key)), i + 1 < kinds.size(),
                                 active ? std::function<void()>{} : [this, kind] { show_kind(kind); }, header_);
        tab->setObjectName(QString::fromLatin1(texts.id));
        tab->setProperty("active", active);
        tab->setCursor(active ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // The same condition as the right_border argument above: PanelTab counts this one pixel in
        // its widths, and the last tab has neither the line nor the pixel.
        const QString right = i + 1 < kinds.size() ? QStringLiteral("border-right: 1px solid %1;").arg(css(c.input_border))
                                                   : QString();
        // The padding is the tab's contents margins, which give way when the header is narrow.
        tab->setStyleSheet(active ? QStringLiteral("QLabel { background: %1; color: %2; %3 }")
                                        .arg(css(c.panel_background), css(c.panel_text), right)
                                  : QStringLiteral("QLabel { background: %1; color: %2; %3 }"
                                                   "QLabel:hover { background: %4; }")
                                        .arg(css(c.panel_tab_bar), css(c.panel_muted_text), right, css(c.list_hover)));
        tabs_->addWidget(tab);
    }
    // New tabs start with full padding and no fixed width, so they are fitted here without waiting
    // for a resize.
    fit_tabs();
}

// Tabs that do not all fit give up width in proportion to what they would
// cut, as flex items do, and their labels end in "…"; each keeps its first
// two characters, the padding giving way first when even that is too wide.
void SidePanel::fit_tabs() {
    if (!built()) return;
    std::vector<PanelTab*> tabs;
    for (int i = 1; i < tabs_->count(); ++i)
        if (QWidget* tab = tabs_->itemAt(i)->widget()) tabs.push_back(static_cast<PanelTab*>(tab));
    if (tabs.empty()) return;
    // Measured by its size hint, since the box may not have been laid out yet. A column 240 px
    // wide with a box of 26 leaves 240 - 3 - 2 - 26 = 209 for the tabs.
    const QWidget* close_box = tabs_->itemAt(0)->widget();
    // The strip's left margin and its border on both sides.
    const int room = width() - 3 - 2 - close_box->sizeHint().width();
    const auto sum = [&tabs](auto&& of) {
        int total = 0;
        for (const PanelTab* tab : tabs) total += of(tab);
        return total;
    };
    const int n = static_cast<int>(tabs.size());
    // Added to both the full and the least widths, so the borders cancel out when one is
    // subtracted from the other.
    const int borders = sum([](const PanelTab* t) { return t->border(); });
    const int wanted = sum([](const PanelTab* t) { return t->full_width(); }) + borders;
    const int least = sum([](const PanelTab* t) { return t->least_width(true); }) + borders;
    if (wanted + 2 * kTabPadding * n <= room) {
        // The hint is the full width plus padding and border, so these widths add up to exactly
        // the sum tested above.
        for (PanelTab* tab : tabs) tab->fit(tab->sizeHint().width(), kTabPadding);
        return;
    }
    if (least + 2 * kTabPadding * n <= room) {
        // What is left above the least widths goes to the tabs by what each would cut.
        const int spare = room - least - 2 * kTabPadding * n;
        // Take room 209, full widths 60, 80 and 90, least widths 22, 24 and 24, and two borders.
        // Then wanted is 232, least is 72, spare is 209 - 72 - 60 = 77 and cut is 160.
        const int cut = wanted - least;
        for (PanelTab* tab : tabs) {
            // With the numbers above the tabs would cut 38, 56 and 66, and so get 18, 26 and 31
            // extra pixels. The widths become 61, 71 and 75, together 207: the division rounds
            // down, so a pixel or two may stay free but the room is not exceeded.
            const int own_cut = tab->full_width() - tab->least_width(true);
            const int extra = cut > 0 ? own_cut * spare / cut : 0;
            tab->fit(tab->least_width(true) + extra + 2 * kTabPadding + tab->border(), kTabPadding);
        }
        return;
    }
    // Narrower still: the padding shrinks, then the ellipsis goes.
    const bool ellipsis = least <= room;
    const int texts = ellipsis ? least : sum([](const PanelTab* t) { return t->least_width(false); }) + borders;
    // With three tabs, room 100 and texts of 72, this gives 28 / 6 = 4 px on each side, 96 in all.
    // Once the texts alone are wider than the room the padding stops at 0, and the tabs keep their
    // two characters and run past the edge.
    const int padding = std::clamp((room - texts) / (2 * n), 0, kTabPadding);
    for (PanelTab* tab : tabs) tab->fit(tab->least_width(ellipsis) + 2 * padding + tab->border(), padding);
}

void SidePanel::sync_visibility() {
    const bool want = state_.column_visible(view_->state().page_count());
    // isHidden() tells whether the column itself was hidden. isVisible() would also be false while
    // the window around it is not shown, and the two sides would then disagree for no reason.
    if (want == !isHidden()) return;
    if (want) build();
    setVisible(want);
    if (!want) return;
    // The column comes back at the width it had when it went.
    if (auto* splitter = qobject_cast<QSplitter*>(parentWidget())) {
        const int w = static_cast<int>(state_.width());
        // The column is the first pane and the rest goes to the second: with 1000 px, a column of
        // 240 and a handle of 5 that is 755. The floor of 1 keeps a narrow window from giving a
        // zero or negative size.
        splitter->setSizes({w, std::max(splitter->width() - w - splitter->handleWidth(), 1)});
    }
}

void SidePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_tabs();
    // Sizes given while the column is hidden are not taken as its width, so the one to come back
    // to is kept.
    if (isVisible()) state_.set_width(static_cast<float>(width()));
}

void SidePanel::go_to_outline_entry(std::size_t index) {
    const auto& outline = view_->model().document().outline();
    // An index past the end and an entry without a page are both ignored, so a heading that leads
    // nowhere can be clicked without effect.
    if (index >= outline.size() || !outline[index].page) return;
    const auto page = ::viewer::clamp_stored_page(*outline[index].page, view_->state().page_count());
    if (!page) return;
    // Both are set before sync_outline below, which reads them to place the mark.
    chosen_outline_ = index;
    chosen_page_ = *page;
    view_->state().go_to_named_page(*page, ::viewer::Clock::now());
    view_->schedule_frame();
    // Moves the mark to the chosen entry now, without waiting for the frame just scheduled.
    sync_outline();
}

// Shared by bookmarks and thumbnails. The stored page is first clamped to the document's page
// count; with no usable page nothing moves. Unlike an outline entry, the choice is not remembered.
void SidePanel::go_to_entry_page(std::uint64_t page) {
    const auto target = ::viewer::clamp_stored_page(page, view_->state().page_count());
    if (!target) return;
    view_->state().go_to_named_page(*target, ::viewer::Clock::now());
    view_->schedule_frame();
}

void SidePanel::step_outline(int step) {
    // The count comes from the panel, whose rows the scroll below refers to. A step that is
    // refused leaves marks and scroll position alone.
    if (!state_.step_outline_highlight(outline_->rows().size(), step)) return;
    outline_->set_marks(current_outline_, state_.outline_highlight());
    outline_->scroll_to(*state_.outline_highlight());
}

void SidePanel::step_bookmarks(int step) {
    // The sync hands the panel its rows again together with the new highlight, which is how the
    // step becomes visible.
    if (state_.step_bookmark_highlight(actions_->rows().size(), step)) sync_bookmarks();
}

void SidePanel::confirm_bookmark() {
    const auto rows = actions_->rows();
    // What confirming means depends on the highlighted row: it may clear all bookmarks or jump to
    // a page. Any other kind of action is ignored.
    const auto action = ::viewer::bookmark_confirm(rows, state_.bookmark_highlight());
    if (action.kind == ::viewer::BookmarkAction::Kind::ClearAll)
        actions_->clear_bookmarks();
    else if (action.kind == ::viewer::BookmarkAction::Kind::Jump)
        go_to_entry_page(action.page);
}

void SidePanel::rename_bookmark_key() {
    const auto action = ::viewer::bookmark_rename(actions_->rows(), state_.bookmark_highlight());
    if (action.kind == ::viewer::BookmarkAction::Kind::Rename) actions_->show_rename_bookmark(action.page);
}

// The helper picks the action from the highlighted row, as for confirming; the last-read entry
// again has its own call.
void SidePanel::remove_bookmark_key() {
    const auto action = ::viewer::bookmark_remove(actions_->rows(), state_.bookmark_highlight());
    if (action.kind == ::viewer::BookmarkAction::Kind::ClearLastRead)
        actions_->clear_last_read();
    else if (action.kind == ::viewer::BookmarkAction::Kind::Remove)
        actions_->remove_bookmark(action.page);
    // The row count changed: the highlight is clamped by the sync.
    sync();
}

void SidePanel::step_thumbnails(std::int64_t step, bool by_rows) {
    const auto& state = view_->state();
    // A step by rows is worth one row of columns: -1 with 4 columns moves by -4. The count is cast
    // to a signed type so that a backward step stays negative in the product.
    const std::int64_t by = by_rows ? step * static_cast<std::int64_t>(state_.thumbnail_columns()) : step;
    // The result is a row of the grid, not a page, and is what the panel scrolls by. Without one
    // the scroll position stays, but the panel is still told about the cursor.
    if (const auto row = state_.step_thumbnail_cursor(state.current_page, state.page_count(), by))
        thumbnails_->scroll_to_row(*row);
    thumbnails_->cursor_moved();
}

void SidePanel::confirm_thumbnail() {
    // Without a cursor there is no page to go to.
    if (const auto cursor = state_.thumbnail_cursor()) go_to_entry_page(*cursor);
}

// The panel reports its layout here. The column count is what step_thumbnails multiplies by, and
// the range is passed to the view at once, so the thumbnails wanted do not wait for the next sync.
void SidePanel::thumbnail_grid(std::uint64_t columns, ::viewer::PageRange range) {
    state_.set_thumbnail_grid(columns, range);
    view_->set_thumbnail_range(state_.requested_thumbnails());
}

}  // namespace ui::panels
