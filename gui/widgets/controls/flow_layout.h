#pragma once

#include <QLayout>
#include <QList>

namespace wendrel::gui {

// Places its items left to right at their preferred sizes and wraps onto a new
// line when the next item would pass the right edge, as text wraps words. Items
// on a line share its top; an item wider than the whole width gets a line of its
// own and is narrowed to the width (not below its minimum). Hidden widgets take
// no room. The height follows the width (heightForWidth), so a parent layout
// gives a wrapped flow the lines it needs.
class FlowLayout : public QLayout {
    Q_OBJECT

public:
    explicit FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    int horizontalSpacing() const { return m_horizontalSpacing; }
    int verticalSpacing() const { return m_verticalSpacing; }
    void setHorizontalSpacing(int spacing);
    void setVerticalSpacing(int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (placing them when `place`) and returns the
    // height used, margins included.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_horizontalSpacing;
    int m_verticalSpacing;
};

} // namespace wendrel::gui
