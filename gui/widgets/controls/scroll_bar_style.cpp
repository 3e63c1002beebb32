/*
 * Draws and measures scroll bars as a lone rounded thumb, and leaves other controls to the proxied
 * style. The thumb's geometry has one source, thumbRect(): subControlRect() answers hit tests with
 * it and drawComplexControl() paints it slightly inset, so what is seen and what can be grabbed
 * stay in step. The page areas are whatever the thumb leaves at either side. No state is kept
 * between calls; everything comes from the option passed in.
 */
#include "controls/scroll_bar_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace wendrel::gui {

namespace {

constexpr int extent = 10;        // the bar's width (height when horizontal)
constexpr int thumbInset = 2;     // clear space around the thumb inside the bar
constexpr int minimumThumb = 32;  // so that a long list still has a thumb to grab

// The thumb within the bar: its length follows the visible share of the content,
// its position the value.
QRect thumbRect(const QStyleOptionSlider& bar)
{
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? bar.rect.width() : bar.rect.height();
    // Widened to 64 bits before subtracting, since the span, and the product below, can exceed an
    // int.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int thumb = length;
    if (range > 0) {
        const qint64 visible = std::max(bar.pageStep, 1);
        // The whole content is the range plus one page. A 200 px bar with range 300 and page step
        // 100 gets 200 * 100 / 400 = 50 px; with range 9900 it would get 2 px, which the next line
        // raises to 32.
        thumb = static_cast<int>(qint64(length) * visible / (range + visible));
        // A bar shorter than the minimum lowers the bound to its own length, as std::clamp needs a
        // low bound no greater than the high one.
        thumb = std::clamp(thumb, std::min(minimumThumb, length), length);
    }
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - thumb,
                                                      bar.upsideDown);
    return horizontal ? QRect(bar.rect.left() + start, bar.rect.top(), thumb, bar.rect.height())
                      : QRect(bar.rect.left(), bar.rect.top() + start, bar.rect.width(), thumb);
}

} // namespace

ScrollBarStyle::ScrollBarStyle()
{
    // Owned by the application, so it outlives every scroll bar that uses it.
    setParent(qApp);
}

ScrollBarStyle* ScrollBarStyle::instance()
{
    // Made on the first call, which must come after the application object exists, since the
    // constructor makes that the parent.
    static ScrollBarStyle* style = new ScrollBarStyle;
    return style;
}

int ScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return extent;
    case PM_ScrollBarSliderMin:
        return minimumThumb;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ScrollBarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const
{
    // No context menu of "Scroll here" entries over a bar this thin.
    if (hint == SH_ScrollBar_ContextMenu)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect ScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                     const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, part, widget);

    const QRect thumb = thumbRect(*bar);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    switch (part) {
    case SC_ScrollBarSlider:
        return thumb;
    case SC_ScrollBarGroove:
        return bar->rect;
    case SC_ScrollBarSubPage:
        // QRect corners are inclusive, so ending one pixel before the thumb lets the page meet it
        // without overlap. With the thumb at the very start the rect is empty.
        return horizontal ? QRect(bar->rect.topLeft(), QPoint(thumb.left() - 1, bar->rect.bottom()))
                          : QRect(bar->rect.topLeft(), QPoint(bar->rect.right(), thumb.top() - 1));
    case SC_ScrollBarAddPage:
        return horizontal ? QRect(QPoint(thumb.right() + 1, bar->rect.top()), bar->rect.bottomRight())
                          : QRect(QPoint(bar->rect.left(), thumb.bottom() + 1), bar->rect.bottomRight());
    default:
        // No arrow buttons, no first or last page buttons.
        return {};
    }
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // With nothing to scroll the thumb would fill the whole bar, so none is drawn.
    if (bar->maximum <= bar->minimum)
        return;
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider)
                        && (bar->state & (State_MouseOver | State_Sunken));
    // In a bar 10 px thick the inset leaves a thumb 6 px thick, whose radius of 3 makes its ends
    // half circles.
    const QRectF thumb = QRectF(thumbRect(*bar)).adjusted(thumbInset, thumbInset, -thumbInset, -thumbInset);
    const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(bar->palette.color(active ? QPalette::Mid : QPalette::Dark));
    painter->drawRoundedRect(thumb, radius, radius);
    painter->restore();
}

} // namespace wendrel::gui
