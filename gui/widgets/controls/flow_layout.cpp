/*
 * Wraps items into lines, with arrange() doing the walk for both measuring and placing.
 * heightForWidth() runs it without moving anything and setGeometry() runs it again to place the
 * items, so the height promised and the height used come from the same rules. Changing the items
 * or the spacings calls invalidate(), so that sizes are asked for anew. The layout owns the items
 * in its list until takeAt() hands one out.
 */
#include "controls/flow_layout.h"

#include <QWidget>

namespace wendrel::gui {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items still held. A QWidgetItem does not delete its widget, which belongs
    // to its parent widget.
    qDeleteAll(m_items);
}

void FlowLayout::setHorizontalSpacing(int spacing)
{
    m_horizontalSpacing = spacing;
    invalidate();
}

void FlowLayout::setVerticalSpacing(int spacing)
{
    m_verticalSpacing = spacing;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Once out of the list the item is no longer deleted by the destructor: the caller owns it.
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one line.
    int width = 0;
    int height = 0;
    bool first = true;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + (first ? 0 : m_horizontalSpacing);
        height = std::max(height, hint.height());
        first = false;
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const
{
    // One item a line: as wide as the widest minimum.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // One past the last column. QRect::right() is a pixel less, and an item that just fits would
    // wrap.
    const int right = area.x() + area.width();
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    bool lineEmpty = true;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        // In an area 200 wide, a hint of 300 becomes 200, or 250 if that is the item's minimum.
        size.setWidth(std::max(item->minimumSize().width(), std::min(size.width(), area.width())));
        // With a width of 100, a spacing of 10 and items 40, 40 and 30 wide, the second ends at 90
        // and the third would end at 130, so it wraps. The first item of a line never wraps, or
        // one too wide would leave an empty line above it.
        if (!lineEmpty && x + m_horizontalSpacing + size.width() > right) {
            x = area.x();
            y += lineHeight + m_verticalSpacing;
            lineHeight = 0;
            lineEmpty = true;
        }
        if (!lineEmpty)
            x += m_horizontalSpacing;
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width();
        lineHeight = std::max(lineHeight, size.height());
        lineEmpty = false;
    }
    const QMargins margins = contentsMargins();
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace wendrel::gui
