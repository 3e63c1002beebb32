#include "controls/icons.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace wendrel::gui::icons {

namespace {

const QString iconDir = QStringLiteral(":/wendrel/icons");

QString iconPath(const QString& name)
{
    return iconDir + u'/' + name + QStringLiteral(".svg");
}

QPixmap render(const QString& name, const QColor& color, int logicalSize, qreal dpr)
{
    if (!QFile::exists(iconPath(name)))
        return {};
    QSvgRenderer renderer(iconPath(name));
    if (!renderer.isValid())
        return {};
    const int side = std::max(1, static_cast<int>(std::lround(logicalSize * dpr)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    // The icons are drawn in black; keep their coverage, take the colour.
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
    return QFile::exists(iconPath(name));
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
