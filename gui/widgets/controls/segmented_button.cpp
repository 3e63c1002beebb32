/*
 * Builds a row of buttons of which one is selected, and paints them as a single outlined shape. A
 * click or key on a segment ends in choose(), which moves the selection through setSelected() and
 * then emits; a call to setSelected() from outside takes the same path without the signal. The
 * segments never toggle themselves, so m_selected and their checked states change only together,
 * in setSegments() and setSelected(). An accessibility factory presents the segments to screen
 * readers as radio buttons inside a group.
 */
#include "controls/segmented_button.h"

#include "controls/control_support.h"
#include "controls/icons.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>

namespace wendrel::gui {

namespace {

constexpr int segmentHeight = 40;
constexpr int paddingX = 12;
constexpr int checkSize = 18;
constexpr int iconGap = 8;
constexpr int minimumSegmentWidth = 48;

} // namespace

// One segment. The group's outline is a single stadium; each segment strokes the
// part of it that lies within its own rectangle, and the line on its right edge
// unless it is the last.
class Segment : public QAbstractButton {
public:
    // The index is fixed for the segment's life, both here and in the click handler; setSegments()
    // makes new segments rather than renumbering old ones.
    Segment(SegmentedButton* group, int index, const QString& text)
        : QAbstractButton(group)
        , m_group(group)
        , m_index(index)
    {
        setText(text);
        setAccessibleName(text);
        setObjectName(QStringLiteral("segment-%1").arg(index));
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, group, [group, index] { group->choose(index); });
    }

    // The width that fits the label with the check beside it, so that a segment
    // does not change size when it is selected.
    int contentWidth() const
    {
        // Room for the check is counted even while unselected: a label 60 px wide needs 2 * 12 +
        // 18 + 8 + 60 = 110.
        const QFontMetrics metrics(ThemeContext::of(this).text.labelLarge);
        return std::max(minimumSegmentWidth,
                        2 * paddingX + checkSize + iconGap + metrics.horizontalAdvance(text()));
    }

protected:
    // The choice is the group's: a click reports to it, and it sets the state.
    void nextCheckState() override {}

    void keyPressEvent(QKeyEvent* event) override
    {
        // The arrows move only the focus, not the selection, and stop at either end, because
        // focusSegment() ignores an index outside the row. Space goes to QAbstractButton, which
        // clicks by itself; Return and Enter are handled here, and a held key clicks once.
        switch (event->key()) {
        case Qt::Key_Left:
            m_group->focusSegment(m_index - 1);
            return;
        case Qt::Key_Right:
            m_group->focusSegment(m_index + 1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!event->isAutoRepeat())
                click();
            return;
        default:
            QAbstractButton::keyPressEvent(event);
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        const Theme& theme = ThemeContext::of(this);
        const ColorScheme& c = theme.colors;
        const bool selected = isChecked();
        const bool last = m_index == m_group->count() - 1;
        const QColor content = Theme::rgba(selected ? c.onSecondaryContainer : c.onSurface);

        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The whole group's stadium, in this segment's coordinates.
        const QRectF groupRect = QRectF(QPointF(-x(), -y()), QSizeF(m_group->size()))
                                     .adjusted(0.5, 0.5, -0.5, -0.5);
        // The half pixel taken off each side keeps the 1 px stroke inside the widget: a group 40
        // high gives a rect 39 high with corner radius 19.5. For a segment at x = 110 the rect
        // starts at -109.5.
        const QPainterPath outline = support::roundedRect(groupRect, groupRect.height() / 2);
        QPainterPath own;
        own.addRect(rect());
        // Only the end segments reach the stadium's curves, so this rounds their outer corners and
        // leaves the inner ones as plain rectangles.
        const QPainterPath inside = outline.intersected(own);
        if (selected)
            painter.fillPath(inside, Theme::rgba(c.secondaryContainer));
        const qreal layer =
            support::stateLayerOpacity(isDown(), support::focusVisible(this), underMouse());
        if (layer > 0)
            painter.fillPath(inside, support::withAlpha(content, layer));

        painter.setPen(QPen(Theme::rgba(c.outline), 1));
        painter.setBrush(Qt::NoBrush);
        // The whole outline is drawn each time; the widget's own bounds cut it down to this
        // segment's part. It comes after the fills, which would otherwise cover the inner half of
        // the stroke.
        painter.drawPath(outline);
        if (!last)
            painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
        if (support::focusVisible(this)) {
            painter.save();
            // The ring is two shapes, the stadium for the curved outer ends and the rectangle for
            // the straight sides. The clip hides the parts of the rectangle that stick out past
            // the curves.
            painter.setClipPath(inside);
            painter.setPen(QPen(content, 2));
            painter.drawPath(support::roundedRect(groupRect.adjusted(1, 1, -1, -1),
                                                  groupRect.height() / 2 - 1));
            painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
            painter.restore();
        }

        const QFontMetricsF metrics(theme.text.labelLarge);
        const qreal textWidth = metrics.horizontalAdvance(text());
        const qreal groupWidth = textWidth + (selected ? checkSize + iconGap : 0);
        // Check and label are centred as one block. In a segment 110 wide with a 60 px label, the
        // selected state starts at 55 - 43 = 12 and puts the text at 38; unselected, the text
        // starts at 25.
        qreal left = width() / 2.0 - groupWidth / 2;
        if (selected) {
            icons::paint(painter, QRectF(left, (height() - checkSize) / 2.0, checkSize, checkSize),
                         QStringLiteral("check"), content);
            left += checkSize + iconGap;
        }
        painter.setFont(theme.text.labelLarge);
        painter.setPen(content);
        painter.drawText(QRectF(left, 0, textWidth + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    SegmentedButton* m_group;
    int m_index;
};

namespace {

// A single choice: the segments are radio buttons in a group named as the
// SegmentedButton is, not the check boxes that checkable buttons are taken for.
class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(Segment* segment) : QAccessibleWidget(segment, QAccessible::RadioButton) {}

    QAccessible::State state() const override
    {
        // The cast below holds because segmentedButtonAccessible() makes this interface for a
        // Segment alone.
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = static_cast<const Segment*>(widget())->isChecked();
        return state;
    }

    // Pressing goes through click(), so assistive technology takes the same way as the mouse:
    // choose() runs and selectionChanged is emitted.
    QStringList actionNames() const override { return QStringList{pressAction()} << QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<Segment*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* segmentedButtonAccessible(const QString&, QObject* object)
{
    // Segment has no meta-object of its own.
    if (auto* segment = dynamic_cast<Segment*>(object))
        return new SegmentAccessible(segment);
    if (auto* group = qobject_cast<SegmentedButton*>(object))
        return new QAccessibleWidget(group, QAccessible::Grouping);
    // Null leaves the object to the other factories and to Qt's own interfaces.
    return nullptr;
}

} // namespace

SegmentedButton::SegmentedButton(QWidget* parent)
    : QWidget(parent)
{
    // A static initialiser runs once, so the factory is installed with the first group and not
    // again for later ones.
    static const bool accessible = (QAccessible::installFactory(&segmentedButtonAccessible), true);
    Q_UNUSED(accessible);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The old buttons are deleted at once, so pointers obtained from segment() do not survive this
// call. With index 2 selected, three new texts keep it, while two bring it back to 0. No signal is
// emitted either way.
void SegmentedButton::setSegments(const QStringList& texts)
{
    qDeleteAll(m_segments);
    m_segments.clear();
    m_texts = texts;
    for (int i = 0; i < m_texts.size(); ++i) {
        auto* segment = new Segment(this, i, m_texts.at(i));
        m_segments.append(segment);
        // Children added to a parent that is already visible stay hidden until shown.
        segment->show();
    }
    if (m_texts.isEmpty())
        m_selected = -1;
    else if (m_selected < 0 || m_selected >= m_texts.size())
        m_selected = 0;
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments.at(i)->setChecked(i == m_selected);
    layoutSegments();
    updateGeometry();
}

void SegmentedButton::setSelected(int index)
{
    if (index < 0 || index >= m_segments.size() || index == m_selected)
        return;
    // m_selected is a valid index here: the range check has already returned for an empty group,
    // and setSegments() leaves a valid selection in any other.
    m_segments.at(m_selected)->setChecked(false);
    m_selected = index;
    m_segments.at(m_selected)->setChecked(true);
}

void SegmentedButton::choose(int index)
{
    if (index == m_selected)
        return;
    // The selection is set before the signal, so a slot that reads selected() gets the new index.
    setSelected(index);
    emit selectionChanged(index);
}

QAbstractButton* SegmentedButton::segment(int index) const
{
    return index >= 0 && index < m_segments.size() ? m_segments.at(index) : nullptr;
}

void SegmentedButton::focusSegment(int index)
{
    if (QAbstractButton* target = segment(index))
        target->setFocus(Qt::TabFocusReason);
}

int SegmentedButton::segmentWidth() const
{
    int widest = minimumSegmentWidth;
    for (const QAbstractButton* segment : m_segments)
        widest = std::max(widest, static_cast<const Segment*>(segment)->contentWidth());
    return widest;
}

QSize SegmentedButton::sizeHint() const
{
    // Every segment gets the widest one's width: three with a widest of 110 ask for 330 by 40. An
    // empty group still asks for one minimum segment, 48.
    return {segmentWidth() * std::max(1, count()), segmentHeight};
}

QSize SegmentedButton::minimumSizeHint() const
{
    return sizeHint();
}

void SegmentedButton::resizeEvent(QResizeEvent*)
{
    layoutSegments();
}

void SegmentedButton::layoutSegments()
{
    // Equal widths; the rounding is spread so the last segment ends at the edge.
    const int n = count();
    // Each edge is computed from the full width instead of adding up rounded widths: 100 px over
    // three segments gives edges 0, 33, 66 and 100. An empty group skips the loop, and with it the
    // division by zero.
    for (int i = 0; i < n; ++i) {
        const int left = width() * i / n;
        const int right = width() * (i + 1) / n;
        m_segments.at(i)->setGeometry(left, 0, right - left, height());
    }
}

} // namespace wendrel::gui
