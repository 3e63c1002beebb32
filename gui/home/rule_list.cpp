#include "home/rule_list.h"

#include "controls/icons.h"
#include "theme/theme_context.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>

namespace wendrel::gui {
namespace {

const QColor selectedName(0xFF0F3D3E);
const QColor otherCardFill(255, 255, 255, 31);   // white at 0.12
const QColor otherSecondaryText = QColor::fromRgba(0xB3FFFFFF); // white at 0.7

QFont nameFont(const Theme& theme)
{
    QFont font = theme.text.bodyMedium;
    font.setWeight(QFont::Bold);
    return font;
}

QFont statusFont(const Theme& theme)
{
    QFont font = theme.text.bodyMedium;
    font.setPixelSize(12);
    return font;
}

bool isLastRow(const QModelIndex& index)
{
    return index.row() == index.model()->rowCount() - 1;
}

} // namespace

QRect RuleCardDelegate::cardRect(const QRect& rowRect, bool lastRow)
{
    return rowRect.adjusted(0, 0, 0, lastRow ? 0 : -gap);
}

int RuleCardDelegate::rowLineHeight(const QFont& font, bool withButton) const
{
    const int text = QFontMetrics(font).height();
    return withButton ? std::max(text, deleteButtonSize) : text;
}

QRect RuleCardDelegate::deleteButtonRect(const QRect& rowRect, const QFont& font) const
{
    const int rowHeight = rowLineHeight(font, true);
    const QRect card = cardRect(rowRect, false);
    return QRect(card.right() - padding - deleteButtonSize + 1,
                 card.top() + padding + (rowHeight - deleteButtonSize) / 2, deleteButtonSize, deleteButtonSize);
}

QSize RuleCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Theme& theme = ThemeContext::of(option.widget);
    const auto* model = static_cast<const RuleListModel*>(index.model());
    const int height = padding + rowLineHeight(nameFont(theme), model->canRemove())
        + QFontMetrics(theme.text.bodyMedium).height() + 8 + QFontMetrics(statusFont(theme)).height() + padding;
    return QSize(option.rect.width(), height + (isLastRow(index) ? 0 : gap));
}

void RuleCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Theme& theme = ThemeContext::of(option.widget);
    const auto* model = static_cast<const RuleListModel*>(index.model());
    const PortRule& rule = model->rule(index.row());
    const bool selected = model->isSelected(index.row());
    const bool removable = model->canRemove();
    const QColor onSurface = Theme::rgba(theme.colors.onSurface);
    const QColor secondary = selected ? onSurface : otherSecondaryText;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect, isLastRow(index));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), radius, radius);
    painter->fillPath(shape, selected ? Theme::rgba(theme.colors.surface) : otherCardFill);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(Theme::rgba(theme.colors.primary), 2));
        painter->drawPath(shape);
    }

    const QFont name = nameFont(theme);
    const int rowHeight = rowLineHeight(name, removable);
    const QRect content = card.adjusted(padding, padding, -padding, -padding);
    int nameWidth = content.width();
    if (removable) {
        const QRect button = deleteButtonRect(option.rect, name);
        nameWidth -= deleteButtonSize;
        if (m_hoveredDelete == index.row()) {
            QColor layer = selected ? onSurface : QColor(Qt::white);
            layer.setAlphaF(0.08f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(layer);
            painter->drawEllipse(button);
        }
        icons::paint(*painter, QRectF(button).adjusted(8, 8, -8, -8), icons::Delete,
                     selected ? onSurface : QColor(Qt::white));
    }

    painter->setFont(name);
    painter->setPen(selected ? selectedName : QColor(Qt::white));
    const QRect nameRect(content.left(), content.top(), nameWidth, rowHeight);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(name).elidedText(QString::fromStdString(rule.name), Qt::ElideRight, nameWidth));

    int y = content.top() + rowHeight;
    painter->setFont(theme.text.bodyMedium);
    painter->setPen(secondary);
    const int portsHeight = QFontMetrics(theme.text.bodyMedium).height();
    painter->drawText(QRect(content.left(), y, content.width(), portsHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      RuleListModel::portsLine(rule));
    y += portsHeight + 8;

    const QFont status = statusFont(theme);
    painter->setFont(status);
    const QFontMetrics statusMetrics(status);
    painter->drawText(QRect(content.left(), y, content.width(), statusMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      statusMetrics.elidedText(model->statusLine(rule), Qt::ElideRight, content.width()));
    painter->restore();
}

RuleListView::RuleListView(QWidget* parent)
    : QListView(parent)
    , m_delegate(this)
{
    setObjectName("ruleList");
    setAccessibleName("Rules");
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet("QListView { background: transparent; }");
}

QRect RuleListView::cardRectOf(int row) const
{
    return RuleCardDelegate::cardRect(visualRect(m_model.index(row)), row == m_model.rowCount() - 1);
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
    m_pressed = hit(event->position().toPoint());
    if (m_pressed.first >= 0)
        setCurrentIndex(m_model.index(m_pressed.first));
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

void RuleListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            emit selectRequested(current.row());
            return;
        case Qt::Key_Delete:
            if (m_model.canRemove())
                emit removeRequested(current.row());
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

RuleListPanel::RuleListPanel(QWidget* parent)
    : QWidget(parent)
    , m_view(new RuleListView(this))
    , m_empty(new QLabel("No rules yet", this))
    , m_stack(new QStackedLayout(this))
{
    setObjectName("ruleListPanel");
    m_empty->setObjectName("noRulesText");
    m_empty->setAccessibleName("No rules yet");
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet("color: white; background: transparent;");
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_view);
}

void RuleListPanel::present(const std::optional<WendrelConfig>& config, const std::optional<DaemonStatus>& status,
                            std::int64_t selectedIndex)
{
    static const ImmutableList<PortRule> none;
    m_view->ruleModel().update(config ? config->rules : none, status, selectedIndex);
    m_stack->setCurrentWidget(m_view->ruleModel().rowCount() == 0 ? static_cast<QWidget*>(m_empty) : m_view);
}

void RuleListPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = ThemeContext::of(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 24, 24);
    painter.fillPath(shape, theme.isDark() ? QColor(0xFF11282C) : QColor(0xFF0F3D3E));
}

} // namespace wendrel::gui
