/*
 * Lays out the search row and keeps its widgets in step with a SearchController that it just
 * reads. State comes in through sync(), which sets the status, the error and the option marks and
 * calls retranslate() when a mark or the list toggle changed. Input goes out as signals, with
 * Enter caught in the field by eventFilter(). retranslate() sets style, texts and tooltips at any
 * time but draws icons just while the bar is visible, so showEvent() runs it again. A change in
 * the controller shows after the next sync().
 */
#include "ui/search/search_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "core/viewer/search_controller.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/icon_source.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"

namespace ui::search {
namespace {

constexpr int kPadding = 6;
constexpr int kGap = 6;
constexpr int kButton = 24;
constexpr int kIcon = 16;
constexpr int kInputWidth = 220;
constexpr int kStatusMinWidth = 96;
constexpr int kOptionGap = 10;

QString tr_text(const char* key) { return QString::fromStdString(translations::t(key)); }
QString css(const theme::Hsla& colour) { return ui::kit::to_qcolor(colour).name(QColor::HexArgb); }

// The button's text with the key of its command beside it.
QString tooltip(const char* key, const commands::Command& command) {
    // The key is looked up in the PdfViewer context; with no binding there the tooltip is the text
    // alone.
    const auto& keys = ui::kit::KeyDispatcher::instance();
    auto ks = keys.binding_for(command, key_context::PdfViewer);
    const QString text = tr_text(key);
    return ks ? text + QStringLiteral("  ") + QString::fromStdString(ks->display()) : text;
}

QString status_words(const ::viewer::SearchStatus& status) {
    using Kind = ::viewer::SearchStatusKind;
    switch (status.kind) {
        case Kind::None: return {};
        case Kind::Searching: return tr_text("search.searching");
        case Kind::NotFound: return tr_text("search.not_found");
        case Kind::Hits:
        // Both hit kinds fill the same two placeholders and differ in the phrase: position 3 of
        // total 12 puts "3" and "12" into either one.
        case Kind::HitsSearching: {
            std::string text = translations::t(status.kind == Kind::Hits ? "search.hits" : "search.hits_searching");
            text = translations::replace_arg(text, "position", std::to_string(status.position));
            text = translations::replace_arg(text, "total", std::to_string(status.total));
            return QString::fromStdString(text);
        }
    }
    // Reached just for a kind outside the cases above; sync() then hides the status, as it does
    // for None.
    return {};
}

}  // namespace

// One line that ends in "…" when the row is too narrow for it.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(int min_width, QWidget* parent) : QWidget(parent), min_width_(min_width) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // An interface made while the base was being built is the base's.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
            made && made->role() != QAccessible::StaticText)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    void set_text(const QString& text) {
        // sync() passes the status each time it runs; an equal text must cause no new layout and
        // no repeated announcement.
        if (text == text_) return;
        text_ = text;
        updateGeometry();
        update();
        // A screen reader reads the line as its name; the change is told to it.
        setAccessibleName(text);
    }
    const QString& text() const { return text_; }
    void set_colour(const QColor& colour) {
        colour_ = colour;
        update();
    }
    // Asks for the whole text plus 2 px, but not less than min_width_: with a minimum of 96, a
    // text 150 px wide asks for 152 and one 40 px wide for 96. The 12-px font must match the one
    // in paintEvent(), or the text is cut although it was given its room.
    QSize sizeHint() const override {
        QFont f = font();
        f.setPixelSize(12);
        return {std::max(min_width_, QFontMetrics(f).horizontalAdvance(text_) + 2), kButton};
    }
    // Lets the layout squeeze the label below its text's width; paintEvent() then elides.
    QSize minimumSizeHint() const override { return {min_width_, kButton}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(colour_);
        // Elided at paint time to the width of the moment, so text_ keeps the full line for text()
        // and the accessible name.
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(text_, Qt::ElideRight, width()));
    }

private:
    int min_width_;
    QString text_;
    QColor colour_;
};

namespace {

// A line of text for a screen reader; its name is its text.
QAccessibleInterface* search_bar_factory(const QString&, QObject* object) {
    // Null for other objects tells Qt that this factory has no interface for them, so it goes on
    // looking elsewhere.
    if (auto* label = dynamic_cast<ElidedLabel*>(object)) return new QAccessibleWidget(label, QAccessible::StaticText);
    return nullptr;
}

QToolButton* bar_button(QWidget* parent, const char* id) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAutoRaise(true);
    // A click must leave the keys where they are: in the field or on the pages.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(kIcon, kIcon));
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

}  // namespace

// The child widgets are all made before retranslate() and sync() run, since both use them without
// null checks.
SearchBar::SearchBar(const ::viewer::SearchController& search, QWidget* parent) : QWidget(parent), search_(search) {
    setObjectName(QStringLiteral("search-bar"));
    // Must come before the labels are made: the ElidedLabel constructor already queries its
    // interface, and without the factory it would get one with another role.
    QAccessible::installFactory(search_bar_factory);
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);
    // Ignored keeps the row's wished width out of the parent's layout, so a long status cannot
    // widen the area around it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, 0, kPadding, 0);
    row->setSpacing(kGap);

    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("search-input"));
    input_->setFixedWidth(kInputWidth);
    input_->installEventFilter(this);
    row->addWidget(input_);

    history_ = bar_button(this, "search-history");
    history_->setFixedSize(kButton, kButton);
    row->addWidget(history_);

    status_ = new ElidedLabel(kStatusMinWidth, this);
    status_->setObjectName(QStringLiteral("search-status"));
    row->addWidget(status_, 0);
    // With a minimum of 0 the error text can shrink to nothing in a narrow bar, while the status
    // keeps its 96 px.
    error_ = new ElidedLabel(0, this);
    error_->setObjectName(QStringLiteral("search-regex-error"));
    error_->hide();
    row->addWidget(error_, 0);

    previous_ = bar_button(this, "search-prev");
    next_ = bar_button(this, "search-next");
    hit_list_ = bar_button(this, "search-hit-list");
    for (auto* b : {previous_, next_, hit_list_}) {
        b->setFixedSize(kButton, kButton);
        row->addWidget(b);
    }
    // The spacer adds to the layout's own spacing: 10 - 6 = 4 px here plus the usual 6 give the
    // 10-px gap before the options.
    row->addSpacing(kOptionGap - kGap);
    match_case_ = bar_button(this, "search-match-case");
    match_case_->setText(QStringLiteral("Aa"));
    whole_word_ = bar_button(this, "search-whole-word");
    whole_word_->setText(QStringLiteral("[ab]"));
    regex_ = bar_button(this, "search-regex");
    regex_->setFixedSize(kButton, kButton);
    // A checkable button flips its own mark on a click, before the controller has been asked; the
    // next sync() sets the mark to what the controller holds.
    for (auto* b : {match_case_, whole_word_, regex_}) {
        b->setCheckable(true);
        row->addWidget(b);
    }
    row->addStretch(1);
    close_ = bar_button(this, "search-close");
    close_->setFixedSize(kButton, kButton);
    row->addWidget(close_);

    connect(history_, &QToolButton::clicked, this, &SearchBar::history_clicked);
    connect(previous_, &QToolButton::clicked, this, &SearchBar::previous_clicked);
    connect(next_, &QToolButton::clicked, this, &SearchBar::next_clicked);
    connect(hit_list_, &QToolButton::clicked, this, &SearchBar::hit_list_clicked);
    connect(match_case_, &QToolButton::clicked, this, &SearchBar::match_case_clicked);
    connect(whole_word_, &QToolButton::clicked, this, &SearchBar::whole_word_clicked);
    connect(regex_, &QToolButton::clicked, this, &SearchBar::regex_clicked);
    connect(close_, &QToolButton::clicked, this, &SearchBar::close_clicked);
    retranslate();
    // The hit list counts as closed until the owner calls sync() with its real state.
    sync(false);
    ui::kit::on_theme_change(this, [this] { retranslate(); });
}

QString SearchBar::status_text() const { return status_->text(); }

// isHidden() tells whether the label itself was hidden, so the answer is right even while the
// whole bar is not on screen; isVisible() would be false then.
bool SearchBar::regex_error_shown() const { return !error_->isHidden(); }

void SearchBar::sync(bool hit_list_open) {
    const QString status = status_words(search_.status());
    status_->set_text(status);
    // A hidden label takes no room in the row, so an empty status does not hold its 96 px open.
    status_->setVisible(!status.isEmpty());
    error_->setVisible(search_.regex_error());
    hit_list_->setEnabled(search_.hit_count() > 0);
    // Compared before the setters below, which would make the two sides equal. The last test finds
    // a change of the regex option even after a click: the click has already checked regex_, so
    // its own comparison sees no difference, but whole_word_ is still enabled while regex() is now
    // true, and the two being equal means they are out of step.
    const bool changed = hit_list_open != hit_list_open_ || match_case_->isChecked() != search_.match_case() ||
                         whole_word_->isChecked() != (search_.whole_word() && !search_.regex()) ||
                         regex_->isChecked() != search_.regex() || whole_word_->isEnabled() == search_.regex();
    hit_list_open_ = hit_list_open;
    match_case_->setChecked(search_.match_case());
    // The flag keeps its value under a regular expression; only its look changes.
    whole_word_->setChecked(search_.whole_word() && !search_.regex());
    whole_word_->setEnabled(!search_.regex());
    regex_->setChecked(search_.regex());
    // The icons of the hit-list and regex buttons carry their state in their colour, so they have
    // to be drawn again; skipping this when nothing changed avoids a new style sheet on each sync.
    if (changed) retranslate();
}

void SearchBar::retranslate() {
    const ui::kit::AppColors c = ui::kit::AppColors::global();
    // The arguments fill %1 to %7 by position, so a colour added in the middle shifts those after
    // it. The checked rule colours text such as "Aa"; icons are pixmaps and get their colour in
    // set_icon below.
    setStyleSheet(QStringLiteral("#search-bar { background: %1; border-bottom: 1px solid %2; }"
                                 "QToolButton { border: none; border-radius: 4px; color: %3; padding: 0 4px; }"
                                 "QToolButton:hover { background: %4; }"
                                 "QToolButton:pressed { background: %5; }"
                                 "QToolButton:checked { background: transparent; color: %6; }"
                                 "QToolButton:disabled { color: %7; }")
                      .arg(css(c.bar_background), css(c.border), css(c.foreground), css(c.button_hover),
                           css(c.button_active), css(c.accent), css(c.muted_text)));
    status_->set_colour(ui::kit::to_qcolor(c.bar_muted_text));
    error_->set_colour(ui::kit::to_qcolor(c.danger));
    error_->set_text(tr_text("search.regex_error"));
    input_->setPlaceholderText(tr_text("search.placeholder"));
    // Named for a screen reader: the buttons show icons or marks, not words.
    input_->setAccessibleName(tr_text("search.placeholder"));
    // The pair deduction turns each literal into a const char*, which gives the entries one type
    // although the keys differ in length.
    for (const auto& [button, key] : {std::pair{history_, "search.history"}, std::pair{previous_, "search.prev_hit"},
                                      std::pair{next_, "search.next_hit"}, std::pair{hit_list_, "search.hit_list"},
                                      std::pair{match_case_, "search.match_case"},
                                      std::pair{whole_word_, "search.whole_word"}, std::pair{regex_, "search.regex"},
                                      std::pair{close_, "search.close"}})
        button->setAccessibleName(tr_text(key));
    history_->setToolTip(tooltip("search.history", pdf_viewer::OpenSearchHistory{}));
    previous_->setToolTip(tooltip("search.prev_hit", pdf_viewer::FindPrevious{}));
    next_->setToolTip(tooltip("search.next_hit", pdf_viewer::FindNext{}));
    hit_list_->setToolTip(tooltip("search.hit_list", pdf_viewer::ToggleHitList{}));
    match_case_->setToolTip(tooltip("search.match_case", pdf_viewer::ToggleMatchCase{}));
    whole_word_->setToolTip(tooltip("search.whole_word", pdf_viewer::ToggleWholeWord{}));
    regex_->setToolTip(tooltip("search.regex", pdf_viewer::ToggleRegex{}));
    close_->setToolTip(tooltip("search.close", pdf_viewer::CloseSearch{}));

    // A hidden bar draws no icons; showing it calls this again.
    if (!isVisible()) return;
    // Icons are drawn in device pixels and then marked with the ratio: at 1.5 a 16-px icon is
    // drawn at 24 and still takes 16 in the layout, sharp instead of scaled up.
    const qreal dpr = devicePixelRatioF();
    const auto set_icon = [&](QToolButton* b, const assets::AssetSource& source, const char* path, bool selected) {
        QPixmap icon = ui::kit::icon_pixmap(source, QString::fromLatin1(path),
                                        ui::kit::to_qcolor(selected ? c.accent : c.foreground), QSize(kIcon, kIcon) * dpr);
        icon.setDevicePixelRatio(dpr);
        b->setIcon(icon);
    };
    const auto& program = ui::kit::program_icon_source();
    set_icon(history_, program, "icons/search.svg", false);
    set_icon(previous_, program, "icons/up.svg", false);
    set_icon(next_, program, "icons/down.svg", false);
    // This button is not checkable; its accent colour comes from the flag last given to sync().
    set_icon(hit_list_, program, "icons/list.svg", hit_list_open_);
    set_icon(regex_, program, "icons/regex.svg", search_.regex());
    set_icon(close_, ui::kit::kit_asset_source(), "icons/close.svg", false);
}

void SearchBar::changeEvent(QEvent* event) {
    // setStyleSheet() inside retranslate() sends style changes through here too; answering the
    // language change alone keeps that from looping.
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void SearchBar::showEvent(QShowEvent* event) {
    // Qt marks the widget visible before it sends this event, so the visibility test in
    // retranslate() passes and the icons are drawn at the current pixel ratio.
    retranslate();
    QWidget::showEvent(event);
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift, Ctrl and the keypad flag are masked out, the last because the keypad's Enter
        // carries it. Ctrl+Shift+Enter leaves no modifier and counts; Alt+Enter keeps Alt and goes
        // on to the field.
        const auto mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            emit entered();
            // Taken here, the key never reaches the line edit, so its own returnPressed() does not
            // fire as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui::search
