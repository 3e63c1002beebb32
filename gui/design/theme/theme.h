#pragma once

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

    friend bool operator==(const TextStyles&, const TextStyles&) = default;
};

// The type scale, the same in every theme.
TextStyles typeScale();

// The colours the app gives per brightness beside the generated scheme: the page's
// gradient, its translucent cards, the rule list and the status chips. They are
// mixed like the scheme while a change of theme is animated.
struct PageColors {
    QColor gradientStart;     // the page's gradient, top left
    QColor gradientMiddle;
    QColor gradientEnd;       // bottom right
    QColor headerCard;        // the surface, translucent
    QColor headerShadow;      // under the header card
    QColor panel;             // the rule editor and the empty panel: the surface, translucent
    QColor ruleList;          // the rule list's panel
    QColor ruleCard;          // a card that is not selected, translucent over the list
    QColor onRuleList;        // text and icons on the list and its unselected cards
    QColor onRuleListVariant; // the ports and status lines of unselected cards
    QColor selectedRuleName;  // on the selected card, whatever the brightness
    QColor statusChip;
    QColor errorText;         // the header's error line

    friend bool operator==(const PageColors&, const PageColors&) = default;
};

// The page's measures in logical pixels, named for what they separate. They are
// the same in every theme, so they stand beside Theme rather than in it: nothing
// of them is blended while the brightness changes.
struct Spacing {
    static constexpr int pageMargin = 20;      // between the window's edges and the page's panels
    static constexpr int betweenPanels = 16;   // between the header, the rule list and the editor
    static constexpr int panelPadding = 20;    // between a panel's edge and what it holds
    static constexpr int betweenSections = 18; // between the parts of a panel (the editor's chips and its form)
    static constexpr int betweenControls = 12; // between buttons, between fields and between rows of fields
    static constexpr int betweenLines = 8;     // between lines of text that go together, and a label and its control
    static constexpr int belowHeading = 6;     // between a heading and the line under it
    static constexpr int belowHeaderText = 16; // between the header's texts and its buttons, when they stack
    static constexpr int betweenCards = 12;    // between two cards of the rule list
    static constexpr int cardPadding = 16;     // inside a card of the rule list
    static constexpr int betweenChips = 10;    // between the status chips, across and between lines
    static constexpr int dialogPadding = 24;   // inside a dialog, and above its buttons
    static constexpr int belowDialogTitle = 16;
    static constexpr int betweenActions = 8;   // between a dialog's buttons
};

// The corners of the page's shapes, in logical pixels.
struct Shape {
    static constexpr int panelRadius = 24;  // the header, the rule list, the editor and the empty panel
    static constexpr int cardRadius = 20;   // a card of the rule list, and the search field's card above them
    static constexpr int dialogRadius = 28;
    static constexpr int snackbarRadius = 4;
    static constexpr int chipRowRingRadius = 12; // the focus ring around the status chips together
};

// How high the raised shapes stand: each one's shadow, in logical pixels.
struct Elevation {
    struct Level {
        qreal offset; // downwards
        qreal blurRadius;
    };
    static constexpr Level headerCard{.offset = 10, .blurRadius = 24}; // in the page's header shadow colour
    static constexpr Level snackbar{.offset = 4, .blurRadius = 12};    // Material's level three
    static constexpr int snackbarShadowAlpha = 60; // of the scheme's shadow colour, 0 to 255
};

// Everything the controls paint with, for one brightness: the colour scheme
// generated from the app's seed, the page background, the look of input fields,
// the page's own colours and the text styles.
struct Theme {
    Brightness brightness;
    Contrast contrast = Contrast::standard;
    ColorScheme colors;
    QColor pageBackground;  // behind everything the page draws
    QColor inputFill;       // inside text fields
    qreal inputRadius;      // of the outline around text fields, on all four corners
    PageColors page;
    TextStyles text;
    // 0 in the light theme, 1 in the dark one, and in between while a change of
    // theme is animated.
    qreal darkness = 0;

    bool isDark() const { return brightness == Brightness::dark; }
    static QColor rgba(Argb argb) { return QColor::fromRgba(argb); }

    // The complete theme for one brightness, from the app's seed colour. With high
    // contrast, the page's own colours for the selected card's name, the error text
    // and the list's secondary lines give way to the scheme's, which reach 4.5:1
    // against what they are drawn on.
    static Theme build(Brightness brightness, Contrast contrast = Contrast::standard);
    // The theme `t` of the way from `from` to `to` (0..1): colours are mixed, the
    // rest comes from `to`. Used to animate a change of theme.
    static Theme blend(const Theme& from, const Theme& to, qreal t);

    friend bool operator==(const Theme&, const Theme&) = default;
};

// A colour picked from whatever theme is current, so that what a control was given
// follows every change of theme: [](const Theme& t) { return Theme::rgba(t.colors.surface); }.
using ThemeColor = std::function<QColor(const Theme&)>;
// One of the fifteen text styles: &TextStyles::bodyMedium.
using TextStyle = QFont TextStyles::*;

} // namespace wendrel::gui
