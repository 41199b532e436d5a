#pragma once
// The embedded icons: the kit's own asset source, the program's icon source
// in front of it, and drawing an icon tinted in a view's colour.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <future>
#include <map>
#include <tuple>
#include <vector>

#include "core/assets/icon_source.h"

namespace ui::kit {

// The kit's icons (info, close, search, settings, check, chevrons).
const assets::AssetSource& kit_asset_source();

// Draws the SVG at `path` with its stroke in `color`; a null pixmap when the
// source has no such asset.
QPixmap icon_pixmap(const assets::AssetSource& source, const QString& path, const QColor& color, QSize size);

// An icon the window will ask for.
struct IconOrder {
    const assets::AssetSource* source = nullptr;
    QString path;
    QColor color;
    QSize size;
};

// Draws icons on a worker thread while the window is built; icon_pixmap
// takes them from here instead of drawing them on the UI thread. One at a
// time, made and destroyed on the UI thread; destruction waits for the worker.
class IconsDrawnAhead {
public:
    explicit IconsDrawnAhead(std::vector<IconOrder> orders);
    ~IconsDrawnAhead();
    IconsDrawnAhead(const IconsDrawnAhead&) = delete;
    IconsDrawnAhead& operator=(const IconsDrawnAhead&) = delete;

    // The icon drawn for this order, waiting for the worker if it is still
    // drawing; a null image when it was not ordered.
    QImage take(const assets::AssetSource& source, const QString& path, const QColor& color, QSize size);
    // How many icons were asked of it, and how many of those it had.
    std::size_t asked() const { return asked_; }
    std::size_t taken() const { return taken_; }

private:
    using Key = std::tuple<const assets::AssetSource*, QString, QRgb, int, int>;
    static Key key_of(const assets::AssetSource* source, const QString& path, const QColor& color, QSize size);

    std::future<std::map<Key, QImage>> drawing_;
    std::map<Key, QImage> drawn_;
    std::size_t asked_ = 0;
    std::size_t taken_ = 0;
};

// The application's asset source: the program's 22 icons, then the kit's.
const assets::IconSource& program_icon_source();

}  // namespace ui::kit
