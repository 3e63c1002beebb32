#pragma once

#include <QAbstractButton>
#include <QKeySequence>
#include <QStringList>

namespace wendrel::gui {

// A Material common button: a stadium with an optional icon before its label.
// `filled` is the primary action (primary / onPrimary), `tonal` a secondary one
// (secondaryContainer / onSecondaryContainer), `text` a plain action with no
// container ("Cancel"). Clicks, Space, Return and Enter all activate it.
// The accessible name follows the label.
class Button : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { filled, tonal, text };

    explicit Button(const QString& label, Kind kind = Kind::filled, QWidget* parent = nullptr);

    QString label() const { return text(); }
    // Changes the label at run time; the size hint follows it, but never below the
    // width of a label reserved with reserveWidthFor().
    void setLabel(const QString& label);
    // Keeps the button at least as wide as it is with `label`: a button whose label
    // changes with its state ("Save config", "Saving...") must not move what
    // stands around it.
    void reserveWidthFor(const QString& label);

    // The keys that trigger the button's action from anywhere in the window, shown
    // with its label in its tool tip ("Save config (Ctrl+S)").
    void setShortcutHint(const QKeySequence& keys);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    // An icon of the embedded set (icons.h), tinted to the label's colour; empty
    // for none.
    QString iconName() const { return m_iconName; }
    void setIconName(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateToolTip();

    Kind m_kind;
    QString m_iconName;
    QStringList m_reservedLabels;
    QKeySequence m_shortcutHint;
};

} // namespace wendrel::gui
