#include "controls/icons.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace wendrel::gui::icons {

namespace {

constexpr QLatin1StringView iconDir(":/wendrel/icons");

QString svgPath(const QString& name)
{
    return QString(iconDir) + u'/' + name + QStringLiteral(".svg");
}

// The icon drawn in black at `side` pixels square, from the coverage drawn at
// build time (gui/design/assets/CMakeLists.txt) when there is one for this side,
// and null when there is none. The file holds, per side: the side in two bytes,
// most significant first, then side x side alphas, row by row.
QImage prerendered(const QString& name, int side)
{
    QFile file(QString(iconDir) + u'/' + name + QStringLiteral(".coverage"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    for (qsizetype at = 0; data.size() - at >= 2;) {
        const int stored = bytes[at] << 8 | bytes[at + 1];
        const qsizetype count = qsizetype(stored) * stored;
        at += 2;
        if (data.size() - at < count)
            return {};
        if (stored == side) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < side; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < side; ++x)
                    line[x] = qRgba(0, 0, 0, bytes[at + qsizetype(y) * side + x]);
            }
            return image;
        }
        at += count;
    }
    return {};
}

// The icon drawn in black from its SVG, through Qt's SVG image reader: its
// plugin, and the SVG library with it, are loaded only when a side was not drawn
// at build time.
QImage fromSvg(const QString& name, int side)
{
    QImageReader reader(svgPath(name));
    reader.setScaledSize(QSize(side, side));
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QPixmap render(const QString& name, const QColor& color, int logicalSize, qreal dpr)
{
    if (!QFile::exists(svgPath(name)))
        return {};
    const int side = std::max(1, static_cast<int>(std::lround(logicalSize * dpr)));
    QImage image = prerendered(name, side);
    if (image.isNull())
        image = fromSvg(name, side);
    if (image.isNull())
        return {};
    // The icons are drawn in black; keep their coverage, take the colour.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

QStringList names()
{
    QStringList result;
    for (const QString& file : QDir(iconDir).entryList({QStringLiteral("*.svg")}, QDir::Files))
        result.append(file.chopped(4));
    result.sort();
    return result;
}

bool has(const QString& name)
{
    return QFile::exists(svgPath(name));
}

QPixmap pixmap(const QString& name, const QColor& color, int logicalSize, qreal dpr)
{
    const QString key = QStringLiteral("wendrel-icon:%1:%2:%3@%4")
                            .arg(name)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(logicalSize)
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap rendered = render(name, color, logicalSize, dpr);
    if (!rendered.isNull())
        QPixmapCache::insert(key, rendered);
    return rendered;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = pixmap(name, color, static_cast<int>(std::lround(side)), dpr);
    if (icon.isNull())
        return;
    const QSizeF size = icon.deviceIndependentSize();
    const QPointF topLeft(rect.center().x() - size.width() / 2,
                          rect.center().y() - size.height() / 2);
    painter.drawPixmap(topLeft, icon);
}

} // namespace wendrel::gui::icons
