#pragma once

#include "theme/color_scheme.h"

#include <QColor>
#include <QFont>

namespace wendrel::gui {

// The fifteen Material text styles, all in Space Grotesk.
struct TextStyles {
    QFont displayLarge, displayMedium, displaySmall;
    QFont headlineLarge, headlineMedium, headlineSmall;
    QFont titleLarge, titleMedium, titleSmall;
    QFont bodyLarge, bodyMedium, bodySmall;
    QFont labelLarge, labelMedium, labelSmall;
};

// Everything the controls paint with, for one brightness: the colour scheme
// generated from the app's seed, the page background, the look of input fields
// and the text styles.
struct Theme {
    Brightness brightness;
    ColorScheme colors;
    QColor pageBackground;  // 0xFFF4EFE6 light, 0xFF0D1B1E dark
    QColor inputFill;       // white light, 0xFF13272B dark
    qreal inputRadius;      // 16: outline on all sides
    TextStyles text;

    bool isDark() const { return brightness == Brightness::dark; }
    static QColor rgba(Argb argb) { return QColor::fromRgba(argb); }

    // The complete theme for one brightness (seed 0xFF176B87).
    static Theme build(Brightness brightness);
    // The theme `t` of the way from `from` to `to` (0..1): colours are mixed, the
    // rest comes from `to`. Used to animate a change of theme.
    static Theme blend(const Theme& from, const Theme& to, qreal t);
};

} // namespace wendrel::gui
