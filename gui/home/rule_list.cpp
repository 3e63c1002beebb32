#include "home/rule_list.h"

#include "controls/announcer.h"
#include "controls/control_support.h"
#include "controls/icon_button.h"
#include "controls/label.h"
#include "controls/text_field.h"
#include "home/rule_list_accessible.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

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
        emit removeRequested(m_model.ruleIndex(pressed.first));
    else
        emit selectRequested(m_model.ruleIndex(pressed.first));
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
            emit selectRequested(m_model.ruleIndex(selected));
        return;
    case Qt::Key_Delete:
        if (selected >= 0 && m_model.canRemove())
            emit removeRequested(m_model.ruleIndex(selected));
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
        emit selectRequested(m_model.ruleIndex(current.row()));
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
    if (selected < 0) {
        // The selected rule is not shown (a search passed it over): no card is.
        if (currentIndex().isValid()) {
            m_following = true;
            selectionModel()->clear();
            m_following = false;
        }
        return;
    }
    if (currentIndex().row() == selected && selectionModel()->isSelected(currentIndex()))
        return;
    m_following = true;
    selectionModel()->setCurrentIndex(m_model.index(selected), QItemSelectionModel::ClearAndSelect);
    m_following = false;
}

namespace {

// How long typing in the search pauses before screen readers hear the count.
constexpr int countPauseMs = 700;

} // namespace

RuleListPanel::RuleListPanel(QWidget* parent)
    : Panel(parent)
    , m_view(new RuleListView(this))
    , m_empty(new Label("No rules yet", &TextStyles::bodyMedium, this))
    , m_stack(new QStackedLayout)
    , m_searchRow(new Panel(this))
    , m_searchField(new TextField(QStringLiteral("Find rules"), TextField::Lines::single, m_searchRow))
    , m_matchCount(new Label(QString(), &TextStyles::bodySmall, m_searchRow))
    , m_announcer(new Announcer(this))
    , m_countPause(new QTimer(this))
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

    // The field on a card of the surface, as fields stand everywhere else: its
    // floating label and outline are made for the surface, not the dark list.
    m_searchRow->setObjectName("findRulesCard");
    m_searchRow->setFill([](const Theme& theme) { return Theme::rgba(theme.colors.surface); });
    m_searchRow->setRadius(RuleCardDelegate::radius);
    m_searchField->setObjectName("findRules");
    m_matchCount->setObjectName("findRulesCount");
    m_matchCount->setColor([](const Theme& theme) { return Theme::rgba(theme.colors.onSurfaceVariant); });
    auto* searchColumn = new QVBoxLayout(m_searchRow);
    searchColumn->setContentsMargins(Spacing::betweenControls, Spacing::betweenControls, Spacing::betweenControls,
                                     Spacing::betweenLines);
    searchColumn->setSpacing(Spacing::belowHeading);
    searchColumn->addWidget(m_searchField);
    searchColumn->addWidget(m_matchCount);
    m_searchRow->hide();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Aligned with the cards, a card's gap below it. Hidden, the card takes no
    // room, nor does the gap: closed, the panel holds the cards alone, where they
    // always were.
    column->setSpacing(RuleCardDelegate::gap);
    column->addWidget(m_searchRow);
    column->addLayout(m_stack);

    connect(m_searchField, &TextField::textEdited, this, &RuleListPanel::search);
    m_searchField->editor()->installEventFilter(this);
    m_view->installEventFilter(this);
    m_countPause->setSingleShot(true);
    m_countPause->setInterval(countPauseMs);
    connect(m_countPause, &QTimer::timeout, this, [this] { m_announcer->announce(matchCountText()); });
}

void RuleListPanel::present(const std::optional<WendrelConfig>& config, const std::optional<DaemonStatus>& status,
                            std::int64_t selectedIndex)
{
    static const ImmutableList<PortRule> none;
    RuleListModel& model = m_view->ruleModel();
    const bool selectionMoved = !model.isSelected(model.rowOf(selectedIndex));
    model.update(config ? config->rules : none, status, selectedIndex);
    m_view->followSelection();
    // A rule that became selected (added, or chosen from the keyboard) is brought
    // into view; otherwise the list stays where the user scrolled it.
    if (const int row = model.selectedRow(); selectionMoved && row >= 0)
        m_view->scrollTo(model.index(row));
    m_stack->setCurrentWidget(model.ruleCount() == 0 ? static_cast<QWidget*>(m_empty) : m_view);
    if (isSearching())
        showMatchCount();
}

bool RuleListPanel::isSearching() const
{
    return !m_searchRow->isHidden();
}

void RuleListPanel::openSearch()
{
    m_searchRow->show();
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    const auto length = static_cast<int>(m_searchField->text().size());
    m_searchField->setCaret({.position = length, .anchor = 0});
    showMatchCount();
}

void RuleListPanel::closeSearch()
{
    if (!isSearching())
        return;
    const bool hadKeyboard = m_searchRow->isAncestorOf(QApplication::focusWidget());
    m_countPause->stop();
    m_searchField->setText(QString());
    m_view->ruleModel().setSearch(RuleSearch());
    m_searchRow->hide();
    m_view->followSelection();
    if (const int row = m_view->ruleModel().selectedRow(); row >= 0)
        m_view->scrollTo(m_view->ruleModel().index(row), QAbstractItemView::PositionAtCenter);
    if (hadKeyboard)
        m_view->setFocus(Qt::OtherFocusReason);
}

void RuleListPanel::alsoShow(std::int64_t ruleIndex)
{
    RuleListModel& model = m_view->ruleModel();
    if (!isSearching() || ruleIndex < 0 || model.rowOf(ruleIndex) >= 0)
        return;
    model.setSearch(model.search(), static_cast<std::size_t>(ruleIndex));
    m_view->followSelection();
    if (const int row = model.rowOf(ruleIndex); row >= 0)
        m_view->scrollTo(model.index(row));
    showMatchCount();
}

void RuleListPanel::search(const QString& text)
{
    m_view->ruleModel().setSearch(RuleSearch(text));
    m_view->followSelection();
    showMatchCount();
    // Said once the user stops typing, not at every key.
    m_countPause->start();
}

QString RuleListPanel::matchCountText() const
{
    const QLocale grouped(QLocale::English);
    const auto total = static_cast<qlonglong>(m_view->ruleModel().ruleCount());
    return QStringLiteral("%1 of %2 %3")
        .arg(grouped.toString(static_cast<qlonglong>(m_view->ruleModel().rowCount())), grouped.toString(total),
             total == 1 ? QStringLiteral("rule") : QStringLiteral("rules"));
}

void RuleListPanel::showMatchCount()
{
    // Called on every redraw of the page, a keystroke in the editor among them:
    // a description set again tells assistive technology again, so only a new one.
    const QString count = matchCountText();
    if (count == m_matchCount->text())
        return;
    m_matchCount->setText(count);
    m_searchField->setAccessibleDescription(count);
}

bool RuleListPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !isSearching())
        return Panel::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
        closeSearch();
        return true;
    }
    if (watched == m_searchField->editor() && (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // To the first card found; as from the keyboard anywhere in the list, the
        // card with the keyboard is the selected one.
        if (m_view->ruleModel().rowCount() > 0) {
            m_view->setFocus(Qt::TabFocusReason);
            m_view->setCurrentIndex(m_view->ruleModel().index(0));
        }
        return true;
    }
    return Panel::eventFilter(watched, event);
}

} // namespace wendrel::gui
