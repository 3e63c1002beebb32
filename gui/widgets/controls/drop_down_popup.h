#pragma once

#include <QStringList>
#include <QWidget>

namespace wendrel::gui {

// The menu a DropDown opens, inside the drop-down's window, listing the items, the
// current one marked. Up, Down, Home and End move the highlight, Return, Enter and
// Space choose, Escape closes; a click on an item chooses it, and a click outside
// or the keyboard going elsewhere closes it. Its geometry is in the window's
// coordinates.
class DropDownPopup : public QWidget {
    Q_OBJECT

public:
    static constexpr int itemHeight = 48;
    static constexpr int verticalPadding = 8;

    DropDownPopup(const QStringList& items, int current, QWidget* owner);

    QStringList items() const { return m_items; }
    int current() const { return m_current; }
    int highlighted() const { return m_highlighted; }
    // The item's row in the popup's own coordinates.
    QRect itemRect(int index) const;
    int itemAt(const QPoint& pos) const;
    // Highlights the item at `pos`, in the popup's coordinates, if there is one:
    // the pointer is over it.
    void highlightAt(const QPoint& pos);

    QSize sizeHint() const override;

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHighlighted(int index);

    QStringList m_items;
    int m_current;
    int m_highlighted;
    QWidget* m_owner;
};

} // namespace wendrel::gui
