#pragma once

#include <QProxyStyle>

namespace wendrel::gui {

// Material's quiet scroll bars: no arrow buttons and no drawn groove, only a
// rounded thumb in the scroll bar's palette (QPalette::Dark; Mid while hovered or
// dragged), thin enough to sit on a panel's edge. Everything else is left to the
// application's style.
//
// One instance serves every scroll bar; it is set on the scroll bars alone, never
// on the application, so the rest of the widgets keep their own style.
class ScrollBarStyle : public QProxyStyle {
public:
    static ScrollBarStyle* instance();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    ScrollBarStyle();
};

} // namespace wendrel::gui
