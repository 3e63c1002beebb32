#pragma once

#include "theme/theme.h"

#include <QWidget>

namespace wendrel::gui {

// A pill showing "label: value" in the default text style on a fill of the theme
// (the surface container unless set). Shows state; takes no input. The accessible
// name is the shown text.
class StatusChip : public QWidget {
    Q_OBJECT

public:
    StatusChip(const QString& label, const QString& value, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    QString value() const { return m_value; }
    void setValue(const QString& value);
    // "label: value"
    QString text() const;
    void setFill(ThemeColor fill);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void textChanged();

    QString m_label;
    QString m_value;
    ThemeColor m_fill;
};

} // namespace wendrel::gui
