#pragma once
// The strip at the bottom of the window ("status-bar"): the outline title of
// the current page on the left, the document's facts on the right. When the
// window narrows, the outline title and the first fact give up their width
// first; the others stay whole. No state beyond the texts shown. UI thread.

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;

namespace model {
class DocumentFacts;
}

namespace ui::shell {

// The bar's texts for a tab's document: its facts on the right, and on the
// left the title of the outline entry the outline marks as current.
std::vector<std::string> status_items_of(const model::DocumentFacts& facts);
std::optional<std::string> status_outline_text(const model::DocumentFacts& facts, std::optional<std::size_t> row);

class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;

    explicit StatusBar(QWidget* parent = nullptr);

    void set_texts(const std::optional<std::string>& left, const std::vector<std::string>& items);
    const std::optional<std::string>& left_text() const { return left_; }
    const std::vector<std::string>& items() const { return items_; }

private:
    void apply_colors();

    QHBoxLayout* layout_ = nullptr;
    std::optional<std::string> left_;
    std::vector<std::string> items_;
};

}  // namespace ui::shell
