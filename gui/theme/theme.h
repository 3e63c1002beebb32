#pragma once

#include "app_export.h"
#include "theme/color_scheme.h"

#include <QColor>
#include <QFont>

#include <functional>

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
struct WENDREL_APP_EXPORT Theme {
    Brightness brightness;
    ColorScheme colors;
    QColor pageBackground;  // 0xFFF4EFE6 light, 0xFF0D1B1E dark
    QColor inputFill;       // white light, 0xFF13272B dark
    qreal inputRadius;      // 16: outline on all sides
    TextStyles text;
    // 0 in the light theme, 1 in the dark one, and in between while a change of
    // theme is animated.
    qreal darkness = 0;

    bool isDark() const { return brightness == Brightness::dark; }
    static QColor rgba(Argb argb) { return QColor::fromRgba(argb); }
    // A colour that the app gives per brightness rather than from the scheme (the
    // chips, the rule list, the page gradient); mixed by `darkness` while animating.
    QColor byBrightness(Argb light, Argb dark) const;

    // The complete theme for one brightness (seed 0xFF176B87).
    static Theme build(Brightness brightness);
    // The theme `t` of the way from `from` to `to` (0..1): colours are mixed, the
    // rest comes from `to`. Used to animate a change of theme.
    static Theme blend(const Theme& from, const Theme& to, qreal t);
};

// A colour picked from whatever theme is current, so that what a control was given
// follows every change of theme: [](const Theme& t) { return Theme::rgba(t.colors.surface); }.
using ThemeColor = std::function<QColor(const Theme&)>;
// One of the fifteen text styles: &TextStyles::bodyMedium.
using TextStyle = QFont TextStyles::*;

} // namespace wendrel::gui
