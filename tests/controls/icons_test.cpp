/*
 * Checks the embedded icons from three sides: that the names the screens use exist, that each icon
 * comes out in the asked colour and size and is cached, and that its shape matches Qt's own SVG
 * drawing. The last test also watches whether the SVG library gets loaded into the process. That
 * makes order matter: whatever draws through Qt's SVG reader has to come after the checks that the
 * library is absent.
 */
#include "control_test_support.h"

#include "controls/button.h"
#include "controls/drop_down.h"
#include "controls/icon_button.h"
#include "controls/icons.h"
#include "controls/segmented_button.h"
#include "theme/theme_context.h"

#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <initializer_list>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(Icons, theScreensIconsAreEmbedded)
{
    for (const char* name : {"palette", "add_circle_outline", "refresh", "save", "delete_outline",
                             "arrow_drop_down", "check", "close"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(icons::has(QString::fromLatin1(name)));
    }
    // An unknown name is no error: has() says false and pixmap() gives a null pixmap.
    EXPECT_FALSE(icons::has(QStringLiteral("no_such_icon")));
    EXPECT_TRUE(icons::pixmap(QStringLiteral("no_such_icon"), Qt::red, 24, 1).isNull());
}

TEST(Icons, everyIconRendersInTheAskedColourSizeAndRatioOnce)
{
    const QColor color(0x17, 0x6B, 0x87);
    const QStringList names = icons::names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QPixmap pixmap = icons::pixmap(name, color, 24, 2);
        ASSERT_FALSE(pixmap.isNull());
        // A logical size of 24 at ratio 2 makes 48 device pixels a side.
        EXPECT_EQ(pixmap.size(), QSize(48, 48));
        EXPECT_EQ(pixmap.devicePixelRatio(), 2);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // Only opaque pixels are held to the exact colour. Partly transparent ones at the edges
        // count for nothing here, since rounding can shift their colour a little. An icon must
        // have both solid and empty pixels, so neither a blank nor a filled square passes.
        bool solid = false;
        bool clear = false;
        bool otherColour = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (p.alpha() == 0)
                    clear = true;
                else if (p.alpha() == 255 && p.rgb() == color.rgb())
                    solid = true;
                else if (p.alpha() == 255)
                    otherColour = true;
            }
        }
        EXPECT_TRUE(solid);
        EXPECT_TRUE(clear);
        EXPECT_FALSE(otherColour);
        // An equal cache key means the second call handed back the same pixmap data instead of
        // drawing it again.
        EXPECT_EQ(icons::pixmap(name, color, 24, 2).cacheKey(), pixmap.cacheKey());
    }
}

// Every screen shows icons in its first frame. At the pixel ratios most screens
// have, the controls colour icons drawn at build time, so painting them loads
// no SVG code; any other side is drawn from the SVG when first asked for. Both
// must be what Qt's SVG reader draws.
TEST(Icons, theControlsPaintTheirIconsWithoutSvgCodeAndEverySideIsTheSvgsDrawing)
{
    // RTLD_NOLOAD only asks: it gives a handle if the library is already in the process and null
    // otherwise, without loading it. A test run earlier in the same process that draws an icon
    // through the SVG reader would make this fail.
    ASSERT_EQ(::dlopen("libQt6Svg.so.6", RTLD_LAZY | RTLD_NOLOAD), nullptr) << "loaded before any icon";
    Button button(QStringLiteral("Save"));
    button.setIconName(QStringLiteral("save"));
    IconButton iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete"));
    DropDown dropDown;
    dropDown.setItems({QStringLiteral("stdout_regex")});
    SegmentedButton segments;
    segments.setSegments({QStringLiteral("Light"), QStringLiteral("Dark")});
    segments.setSelected(0);
    // render() paints each control into an image without showing it, here at ratio 1.
    for (QWidget* widget : std::initializer_list<QWidget*>{&button, &iconButton, &dropDown, &segments}) {
        widget->resize(widget->sizeHint().expandedTo(QSize(160, 48)));
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget->render(&image);
    }
    // Their sizes, as the controls draw them, on screens of other ratios.
    for (const qreal dpr : {1.25, 1.5, 1.75, 2.0}) {
        for (const int logicalSize : {18, 24}) {
            // The size is rounded to whole pixels, so 18 at 1.25 is 22.5 and gives a side of 23.
            // With the ratio set on the image, the painter works in logical units and the icon
            // fills it.
            QImage image(QSize(logicalSize, logicalSize) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // The icons land on top of each other; the picture is not looked at, only whether
            // painting it loads the library.
            for (const QString& name : icons::names())
                icons::paint(painter, QRectF(0, 0, logicalSize, logicalSize), name, Qt::black);
        }
    }
    EXPECT_EQ(::dlopen("libQt6Svg.so.6", RTLD_LAZY | RTLD_NOLOAD), nullptr)
        << "painting the controls loaded the SVG library";

    // From here on the SVG reader draws the references, which loads the library, so this part must
    // follow the check above.
    struct Case {
        int logicalSize;
        qreal dpr;
    };
    // Sides drawn at build time (18, 30, 32, 48), then sides that were not.
    const Case cases[] = {{18, 1.0}, {24, 1.25}, {18, 1.75}, {24, 2.0}, {20, 1.0}, {24, 3.0}};
    const QColor color(0x17, 0x6B, 0x87);
    for (const Case& c : cases) {
        // Halves round up: 18 at 1.75 is 31.5 and gives 32. The last two cases give 20 and 72.
        const int side = static_cast<int>(std::lround(c.logicalSize * c.dpr));
        for (const QString& name : icons::names()) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(name).arg(side).toStdString());
            QImageReader reader(QStringLiteral(":/wendrel/icons/%1.svg").arg(name));
            reader.setScaledSize(QSize(side, side));
            const QImage svg = reader.read();
            ASSERT_EQ(svg.size(), QSize(side, side)) << reader.errorString().toStdString();
            QImage painted = icons::pixmap(name, color, c.logicalSize, c.dpr).toImage();
            painted.setDevicePixelRatio(1);
            // Only alpha is compared, because it holds the shape; the pixmap's colour is the one
            // asked for, not the file's. The match must be exact.
            EXPECT_EQ(painted.convertToFormat(QImage::Format_Alpha8), svg.convertToFormat(QImage::Format_Alpha8));
        }
    }
}
