#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>

namespace wendrel::gui {

class DropDownPopup;

// A Material exposed drop-down without a label: a field in the input look showing
// the current item and a drop-down arrow. A press of the pointer, Space, Return,
// Enter, Alt+Down, F4 or an arrow key opens a menu of the items; choosing one makes
// it current and emits activated(). As with any menu, the pointer chooses with a
// click on an item once the menu is open, or in one move: pressed on the
// drop-down, dragged to an item and released there (released anywhere else after
// a drag, the menu closes unchanged). setCurrentIndex() emits nothing. The
// accessible name is the current item's text unless one was set.
class DropDown : public QAbstractButton {
    Q_OBJECT

public:
    explicit DropDown(QWidget* parent = nullptr);
    ~DropDown() override;

    QStringList items() const { return m_items; }
    // Replaces the items; the current index is kept when still valid, else 0
    // (-1 when there are no items).
    void setItems(const QStringList& items);
    int currentIndex() const { return m_current; }
    QString currentText() const;
    // Programmatic: emits nothing. An index outside the items is ignored.
    void setCurrentIndex(int index);

    // The open menu, or null.
    DropDownPopup* popup() const;
    void showPopup();
    void hidePopup();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose the item at `index` (also when it already was current).
    void activated(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void choose(int index);
    void updateAccessibleName();

    QStringList m_items;
    int m_current = -1;
    QPointer<DropDownPopup> m_popup;
    QString m_autoAccessibleName;
    // Where the press that opened the menu was, and whether the pointer has moved
    // away since, making the release a choice rather than the end of a click.
    QPoint m_pressedAt;
    bool m_dragged = false;
};

} // namespace wendrel::gui
