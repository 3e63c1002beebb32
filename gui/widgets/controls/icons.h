#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

// The Material icons embedded in libApp, drawn in one colour. An icon's name is
// its file name in the icon set without ".svg" ("palette", "delete_outline"); the
// embedded set is listed in gui/design/assets/CMakeLists.txt.
namespace wendrel::gui::icons {

// The names of all embedded icons, sorted.
QStringList names();
bool has(const QString& name);

// The icon `name` filled with `color`, `logicalSize` pixels square at the device
// pixel ratio `dpr`. Rendered once per name, colour, size and ratio and then taken
// from a cache. A null pixmap when there is no such icon.
QPixmap pixmap(const QString& name, const QColor& color, int logicalSize, qreal dpr);

// Draws the icon centred in `rect`, as large as its shorter side, at the painter's
// device pixel ratio.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

} // namespace wendrel::gui::icons
