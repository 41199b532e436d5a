/*
 * Serves embedded icons and turns their SVG text into coloured pixmaps. icon_pixmap first asks the
 * current IconsDrawnAhead, whose worker thread renders a list of orders into a map, and draws the
 * icon itself on a miss. Both ways go through draw_icon, so the result is the same. The worker
 * makes QImage objects, and the conversion to QPixmap is left to icon_pixmap, because pixmaps
 * belong to the GUI thread.
 */
#include "ui/kit/icon_source.h"

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <QDirIterator>
#include <QImageReader>
#include <QPainter>
#include <QResource>

#include <vector>

// Q_INIT_RESOURCE has to be used outside any namespace, hence a function at global scope.
static void init_icon_resources() { Q_INIT_RESOURCE(tarvok_icons); }

namespace ui::kit {

namespace {

void ensure_resources() {
    // The initialisation of a local static runs once even when the drawing worker and another
    // thread arrive together.
    static const bool once = (init_icon_resources(), true);
    (void)once;
}

// Bytes of an embedded, uncompressed resource; they live as long as the program.
std::optional<std::string_view> resource_bytes(const QString& name) {
    ensure_resources();
    const QResource res(name);
    // A compressed resource is refused because data() would give its packed bytes.
    if (!res.isValid() || res.compressionAlgorithm() != QResource::NoCompression) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(res.data()), static_cast<std::size_t>(res.size()));
}

class KitAssets : public assets::AssetSource {
public:
    // Has three outcomes: an empty path succeeds without a value, a known path gives its bytes,
    // and an unknown one is an error.
    std::expected<std::optional<std::string_view>, assets::AssetError> load(std::string_view path) const override {
        if (path.empty()) return std::optional<std::string_view>();
        if (auto bytes = resource_bytes(":/kit/" + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())))) {
            return std::optional<std::string_view>(*bytes);
        }
        return std::unexpected(assets::AssetError{"asset not found: " + std::string(path)});
    }

    std::expected<std::vector<std::string>, assets::AssetError> list(std::string_view prefix) const override {
        ensure_resources();
        std::vector<std::string> out;
        QDirIterator it(":/kit", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const std::string path = it.next().mid(6).toStdString();  // drop ":/kit/"
            if (path.starts_with(prefix)) out.push_back(path);
        }
        // QDirIterator promises no order, so sorting makes the result stable.
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

const assets::AssetSource& kit_asset_source() {
    static const KitAssets source;
    return source;
}

namespace {

IconsDrawnAhead* drawn_ahead = nullptr;

// Reentrant: the worker of IconsDrawnAhead draws with it too.
QImage draw_icon(const assets::AssetSource& source, const QString& path, const QColor& color, QSize size) {
    const auto bytes = source.load(path.toStdString());
    // Both levels are checked: the load may fail, or succeed without a value.
    if (!bytes || !*bytes) return {};
    QByteArray svg((*bytes)->data(), static_cast<qsizetype>((*bytes)->size()));
    // The colour goes in without its alpha, which the painter's opacity applies below: alpha 128
    // draws the whole icon at about 0.5.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    // Through Qt's SVG image plugin: it loads the SVG library on the first
    // icon, after the first paint, instead of at start.
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(size);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QImage icon(size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setOpacity(color.alphaF());
    painter.drawImage(QPoint(0, 0), image);
    return icon;
}

}  // namespace

IconsDrawnAhead::IconsDrawnAhead(std::vector<IconOrder> orders) {
    // The async policy forces a separate thread; the default could defer the work until the first
    // take(). The sources named in the orders must live until the drawing ends.
    drawing_ = std::async(std::launch::async, [orders = std::move(orders)] {
        std::map<Key, QImage> drawn;
        for (const IconOrder& order : orders)
            if (order.source)
                drawn.emplace(key_of(order.source, order.path, order.color, order.size),
                              draw_icon(*order.source, order.path, order.color, order.size));
        return drawn;
    });
    drawn_ahead = this;
}

IconsDrawnAhead::~IconsDrawnAhead() {
    // A later instance may have taken the pointer over, and it must stay registered.
    if (drawn_ahead == this) drawn_ahead = nullptr;
    if (drawing_.valid()) drawing_.wait();
}

IconsDrawnAhead::Key IconsDrawnAhead::key_of(const assets::AssetSource* source, const QString& path, const QColor& color,
                                             QSize size) {
    // The source counts by address, so only a request with the same source object matches an
    // order.
    return {source, path, color.rgba(), size.width(), size.height()};
}

QImage IconsDrawnAhead::take(const assets::AssetSource& source, const QString& path, const QColor& color, QSize size) {
    // The first call blocks until the whole batch is drawn. get() then leaves the future invalid,
    // so later calls go straight to the map.
    if (drawing_.valid()) drawn_ = drawing_.get();
    ++asked_;
    const auto it = drawn_.find(key_of(&source, path, color, size));
    // An icon that failed to draw is stored as a null image and counts as a miss.
    if (it == drawn_.end() || it->second.isNull()) return {};
    ++taken_;
    return it->second;
}

QPixmap icon_pixmap(const assets::AssetSource& source, const QString& path, const QColor& color, QSize size) {
    QImage icon = drawn_ahead ? drawn_ahead->take(source, path, color, size) : QImage();
    if (icon.isNull()) icon = draw_icon(source, path, color, size);
    return icon.isNull() ? QPixmap() : QPixmap::fromImage(std::move(icon));
}

const assets::IconSource& program_icon_source() {
    static const std::vector<assets::IconEntry> table = [] {
        std::vector<assets::IconEntry> t;
        for (std::string_view path : assets::program_icon_paths()) {
            auto bytes = resource_bytes(":/program/" + QString::fromLatin1(path.data(), static_cast<qsizetype>(path.size())));
            // Every program icon is embedded at build time; a gap is a build defect.
            Q_ASSERT(bytes);
            // In release builds a missing icon keeps its entry, with empty bytes.
            t.push_back({path, bytes.value_or(std::string_view())});
        }
        return t;
    }();
    static const assets::IconSource source(table, kit_asset_source());
    return source;
}

}  // namespace ui::kit
