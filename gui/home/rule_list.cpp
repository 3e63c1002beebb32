#include "home/rule_list.h"

#include "controls/control_support.h"
#include "controls/icon_button.h"
#include "controls/label.h"
#include "home/rule_list_accessible.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolTip>

namespace wendrel::gui {
namespace {

constexpr qreal focusRingWidth = 2;
constexpr int statusPixelSize = 12; // a step below the ports line above it

QFont nameFont(const Theme& theme)
{
    QFont font = theme.text.bodyMedium;
    font.setWeight(QFont::Bold);
    return font;
}

QFont statusFont(const Theme& theme)
{
    QFont font = theme.text.bodyMedium;
    font.setPixelSize(statusPixelSize);
    return font;
}

} // namespace

QRect RuleCardDelegate::cardRect(const QRect& rowRect)
{
    return rowRect.adjusted(0, 0, 0, -gap);
}

int RuleCardDelegate::rowLineHeight(const QFont& font, bool withButton) const
{
    const int text = QFontMetrics(font).height();
    return withButton ? std::max(text, deleteButtonSize) : text;
}

QRect RuleCardDelegate::deleteButtonRect(const QRect& rowRect, const QFont& font) const
{
    const int rowHeight = rowLineHeight(font, true);
    const QRect card = cardRect(rowRect);
    return QRect(card.right() - padding - deleteButtonSize + 1,
                 card.top() + padding + (rowHeight - deleteButtonSize) / 2, deleteButtonSize, deleteButtonSize);
}

QSize RuleCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Theme& theme = ThemeContext::of(option.widget);
    const bool removable = index.data(RuleListModel::RemovableRole).toBool();
    const int height = padding + rowLineHeight(nameFont(theme), removable)
        + QFontMetrics(theme.text.bodyMedium).height() + Spacing::betweenLines
        + QFontMetrics(statusFont(theme)).height() + padding;
    return QSize(option.rect.width(), height + gap);
}

void RuleCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Theme& theme = ThemeContext::of(option.widget);
    const bool selected = index.data(RuleListModel::SelectedRole).toBool();
    const bool removable = index.data(RuleListModel::RemovableRole).toBool();
    const QColor onSurface = Theme::rgba(theme.colors.onSurface);
    const QColor secondary = selected ? onSurface : theme.page.onRuleListVariant;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), radius, radius);
    painter->fillPath(shape, selected ? Theme::rgba(theme.colors.surface) : theme.page.ruleCard);
    if (option.state & QStyle::State_HasFocus) {
        // Two rings inside the card's edge: the outer one in the list's own text
        // colour stands out against the dark list around the card, the inner one in
        // primary against the card's fill, light when it is selected.
        const QRectF outer = QRectF(card).adjusted(1, 1, -1, -1);
        painter->fillPath(support::roundedOutline(outer, radius - 1, focusRingWidth), theme.page.onRuleList);
        const QRectF inner = outer.adjusted(focusRingWidth, focusRingWidth, -focusRingWidth, -focusRingWidth);
        painter->fillPath(support::roundedOutline(inner, radius - 1 - focusRingWidth, focusRingWidth),
                          Theme::rgba(theme.colors.primary));
    }

    const QFont name = nameFont(theme);
    const int rowHeight = rowLineHeight(name, removable);
    const QRect content = card.adjusted(padding, padding, -padding, -padding);
    int nameWidth = content.width();
    if (removable) {
        const QRect button = deleteButtonRect(option.rect, name);
        nameWidth -= deleteButtonSize;
        IconButton::paint(*painter, QRectF(button), "delete_outline", selected ? onSurface : theme.page.onRuleList,
                          {.hovered = m_hoveredDelete == index.row()});
    }

    painter->setFont(name);
    painter->setPen(selected ? theme.page.selectedRuleName : theme.page.onRuleList);
    const QRect nameRect(content.left(), content.top(), nameWidth, rowHeight);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(name).elidedText(index.data(RuleListModel::NameRole).toString(), Qt::ElideRight,
                                                    nameWidth));

    int y = content.top() + rowHeight;
    painter->setFont(theme.text.bodyMedium);
    painter->setPen(secondary);
    const int portsHeight = QFontMetrics(theme.text.bodyMedium).height();
    painter->drawText(QRect(content.left(), y, content.width(), portsHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(RuleListModel::PortsRole).toString());
    y += portsHeight + Spacing::betweenLines;

    const QFont status = statusFont(theme);
    painter->setFont(status);
    const QFontMetrics statusMetrics(status);
    painter->drawText(QRect(content.left(), y, content.width(), statusMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      statusMetrics.elidedText(index.data(RuleListModel::StatusLineRole).toString(), Qt::ElideRight,
                                               content.width()));
    painter->restore();
}

RuleListView::RuleListView(QWidget* parent)
    : QListView(parent)
    , m_delegate(this)
{
    static const bool accessible = (QAccessible::installFactory(&ruleListAccessible), true);
    Q_UNUSED(accessible);
    setObjectName("ruleList");
    setAccessibleName("Rules");
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    // The item view's selection mirrors the page's, for assistive technology; the
    // cards paint the page's selection themselves.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Every row is one card and the gap below it. Uniform sizes keep an edit from
    // costing a pass over every row; the last row's gap is pushed out of sight by a
    // viewport reaching that far below the visible area.
    setUniformItemSizes(true);
    setViewportMargins(0, 0, 0, -RuleCardDelegate::gap);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

// QListView repaints its whole viewport for any change of data, which made a
// keystroke in the editor repaint every visible card. Our rows never change size
// (uniform, list mode), so the item view's own handling, which repaints a single
// changed row where it is visible, is all that is needed for one row; a range of
// rows (a status refresh) repaints just the part of the viewport they cover,
// where the item view would repaint all of it.
void RuleListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    if (topLeft.row() == bottomRight.row()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles); // NOLINT(bugprone-parent-virtual-call)
        return;
    }
    const QRect covered = visualRect(topLeft).united(visualRect(bottomRight)) & viewport()->rect();
    if (!covered.isEmpty())
        viewport()->update(covered);
}

QRect RuleListView::cardRectOf(int row) const
{
    return RuleCardDelegate::cardRect(visualRect(m_model.index(row)));
}

QRect RuleListView::deleteButtonRectOf(int row) const
{
    if (!m_model.canRemove())
        return {};
    return m_delegate.deleteButtonRect(visualRect(m_model.index(row)), nameFont(ThemeContext::of(this)));
}

std::pair<int, RuleListView::Target> RuleListView::hit(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !cardRectOf(index.row()).contains(pos))
        return {-1, Target::none};
    if (deleteButtonRectOf(index.row()).contains(pos))
        return {index.row(), Target::deleteButton};
    return {index.row(), Target::card};
}

void RuleListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    // The card becomes current once the page has selected it, on release.
    m_pressed = hit(event->position().toPoint());
    event->accept();
}

void RuleListView::mouseReleaseEvent(QMouseEvent* event)
{
    const auto pressed = std::exchange(m_pressed, {-1, Target::none});
    if (event->button() != Qt::LeftButton || pressed.first < 0 || hit(event->position().toPoint()) != pressed)
        return;
    if (pressed.second == Target::deleteButton)
        emit removeRequested(pressed.first);
    else
        emit selectRequested(pressed.first);
}

void RuleListView::mouseMoveEvent(QMouseEvent* event)
{
    const auto [row, target] = hit(event->position().toPoint());
    const int hovered = target == Target::deleteButton ? row : -1;
    m_delegate.setHoveredDelete(hovered);
    viewport()->update();
    QListView::mouseMoveEvent(event);
}

void RuleListView::leaveEvent(QEvent* event)
{
    m_delegate.setHoveredDelete(-1);
    viewport()->update();
    QListView::leaveEvent(event);
}

QString RuleListView::deleteButtonToolTip()
{
    return QStringLiteral("Delete rule (%1)").arg(QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText));
}

// The delete buttons are painted, not widgets: their tool tips come from here.
bool RuleListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto [row, target] = hit(help->pos());
        if (target == Target::deleteButton)
            QToolTip::showText(help->globalPos(), deleteButtonToolTip(), viewport(), deleteButtonRectOf(row));
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

bool RuleListView::event(QEvent* event)
{
    if (support::takesThemeAgain(event))
        support::applyScrollBarTheme(this, ThemeContext::of(this));
    return QListView::event(event);
}

void RuleListView::keyPressEvent(QKeyEvent* event)
{
    const int selected = m_model.selectedRow();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (selected >= 0)
            emit selectRequested(selected);
        return;
    case Qt::Key_Delete:
        if (selected >= 0 && m_model.canRemove())
            emit removeRequested(selected);
        return;
    default:
        // Moving the current card (arrows, Home, End, pages, typing a name) selects
        // it: see currentChanged().
        QListView::keyPressEvent(event);
    }
}

void RuleListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // QListView's own adds only an accessibility focus event on the new card,
    // also while the keyboard is elsewhere (a rule added or undone from a text
    // field): a screen reader would then leave the field for the card.
    QAbstractItemView::currentChanged(current, previous); // NOLINT(bugprone-parent-virtual-call)
    if (hasFocus())
        notifyCurrentFocused();
    if (!m_following && current.isValid() && !m_model.isSelected(current.row()))
        emit selectRequested(current.row());
}

void RuleListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Qt tells of the list's focus after this returns, and screen readers then
    // read the list without its current card: the card follows once it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus())
                notifyCurrentFocused();
        },
        Qt::QueuedConnection);
}

void RuleListView::notifyCurrentFocused()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !QAccessible::isActive())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current.row());
    QAccessible::updateAccessibility(&focus);
}

void RuleListView::followSelection()
{
    const int selected = m_model.selectedRow();
    if (selected < 0 || (currentIndex().row() == selected && selectionModel()->isSelected(currentIndex())))
        return;
    m_following = true;
    selectionModel()->setCurrentIndex(m_model.index(selected), QItemSelectionModel::ClearAndSelect);
    m_following = false;
}

RuleListPanel::RuleListPanel(QWidget* parent)
    : Panel(parent)
    , m_view(new RuleListView(this))
    , m_empty(new Label("No rules yet", &TextStyles::bodyMedium, this))
    , m_stack(new QStackedLayout(this))
{
    setObjectName("ruleListPanel");
    setAccessibleName("Rule list");
    setRadius(Shape::panelRadius);
    setFill([](const Theme& theme) { return theme.page.ruleList; });
    m_empty->setObjectName("noRulesText");
    m_empty->setAccessibleName("No rules yet");
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setColor([](const Theme& theme) { return theme.page.onRuleList; });
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_view);
}

void RuleListPanel::present(const std::optional<WendrelConfig>& config, const std::optional<DaemonStatus>& status,
                            std::int64_t selectedIndex)
{
    static const ImmutableList<PortRule> none;
    RuleListModel& model = m_view->ruleModel();
    const bool selectionMoved = !model.isSelected(static_cast<int>(selectedIndex));
    model.update(config ? config->rules : none, status, selectedIndex);
    m_view->followSelection();
    // A rule that became selected (added, or chosen from the keyboard) is brought
    // into view; otherwise the list stays where the user scrolled it.
    if (selectionMoved && selectedIndex >= 0 && selectedIndex < model.rowCount())
        m_view->scrollTo(model.index(static_cast<int>(selectedIndex)));
    m_stack->setCurrentWidget(m_view->ruleModel().rowCount() == 0 ? static_cast<QWidget*>(m_empty) : m_view);
}

} // namespace wendrel::gui
