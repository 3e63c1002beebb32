#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>

namespace wendrel::gui {

class DropDownPopup;

// A Material exposed drop-down without a label: a field in the input look showing
// the current item and a drop-down arrow. A click, Space, Return, Enter, Alt+Down,
// F4 or an arrow key opens a menu of the items; choosing one makes it current and
// emits activated(). setCurrentIndex() emits nothing. The accessible name is the
// current item's text unless one was set.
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

private:
    void choose(int index);
    void updateAccessibleName();

    QStringList m_items;
    int m_current = -1;
    QPointer<DropDownPopup> m_popup;
    QString m_autoAccessibleName;
};

} // namespace wendrel::gui
