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
    // The values the chip keeps room for: it is as wide as the widest of them (or
    // its value, when wider), so that a change of value moves nothing around it.
    void setRoomFor(const QStringList& values);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void textChanged();

    QString m_label;
    QString m_value;
    QStringList m_roomFor;
    ThemeColor m_fill;
};

} // namespace wendrel::gui
