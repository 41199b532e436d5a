#pragma once
// The embedded icons: the kit's own asset source, the program's icon source
// in front of it, and drawing an icon tinted in a view's colour.

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "core/assets/icon_source.h"

namespace ui::kit {

// The kit's icons (info, close, search, settings, check, chevrons).
const assets::AssetSource& kit_asset_source();

// Draws the SVG at `path` with its stroke in `color`; a null pixmap when the
// source has no such asset.
QPixmap icon_pixmap(const assets::AssetSource& source, const QString& path, const QColor& color, QSize size);

// The application's asset source: the program's 22 icons, then the kit's.
const assets::IconSource& program_icon_source();

}  // namespace ui::kit
