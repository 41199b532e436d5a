#pragma once
// External links: the confirmation dialog, the process-wide choice to open
// them without asking, and the hand-off to the desktop's URL handler, which
// tests replace with a recorder. UI thread only.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;

namespace ui::viewer {

// Where an allowed URI goes; by default platform::open_uri, never a shell.
using UrlHandler = std::function<void(const std::string& uri)>;
// An empty handler puts the desktop's back.
void set_url_handler(UrlHandler handler);
// Hands the URI over unchanged; one that fails the check never leaves.
void open_url(const std::string& uri);

// A press on an external link: a URI that fails the check is refused with a
// message; an allowed one opens at once when the user chose so, else the
// dialog asks. Whatever shows comes after the current event.
void follow_external_link(QWidget* window, const std::string& uri);

// Set only by the dialog's Open with its box ticked; holds for every tab
// until the program ends and is never saved.
bool link_confirmation_skipped();

// Asks before `uri` (already checked) is opened: Open applies the tick and
// opens the URI once; Cancel, Escape or closing open nothing and leave the
// skip choice alone. Window-modal, deletes itself when closed.
class LinkDialog : public QDialog {
    Q_OBJECT
public:
    static LinkDialog* ask(QWidget* window, std::string uri);

private:
    LinkDialog(QWidget* window, std::string uri);
    void open_link();

    std::string uri_;
    // The tick, one cell per dialog, written by the box.
    std::shared_ptr<bool> skip_ticked_ = std::make_shared<bool>(false);
    QCheckBox* skip_ = nullptr;
};

}  // namespace ui::viewer
