#pragma once

#include "theme/theme.h"

#include <QLabel>

namespace wendrel::gui {

// Text in one of the theme's text styles and a colour of the theme, both taken
// again whenever the theme changes. Its accessible name is its text, as for any
// QLabel.
class Label : public QLabel {
    Q_OBJECT

public:
    explicit Label(const QString& text, TextStyle style = &TextStyles::bodyMedium,
                   QWidget* parent = nullptr);

    void setTextStyle(TextStyle style);
    // onSurface unless set.
    void setColor(ThemeColor color);
    // Lets the user select the text with the mouse. The text document that takes
    // is made when the pointer first comes over the label: the label draws the
    // same without it, and making one for every label slowed the first frame.
    void setSelectableByMouse();

protected:
    bool event(QEvent* event) override;

private:
    void applyTheme();

    TextStyle m_style;
    ThemeColor m_color;
    bool m_selectableOnPointer = false;
};

} // namespace wendrel::gui
