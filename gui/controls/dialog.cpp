#include "controls/dialog.h"

#include "controls/control_support.h"
#include "controls/label.h"
#include "theme/theme_context.h"

#include <QBoxLayout>
#include <QPainter>

namespace wendrel::gui {

namespace {

constexpr qreal radius = 28;
constexpr int padding = 24;
constexpr int titleGap = 16;
constexpr int actionsGap = 24;
constexpr int actionSpacing = 8;
constexpr int narrowest = 280;
constexpr int widest = 560;

} // namespace

Dialog::Dialog(const QString& title, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_title(new Label(title, &TextStyles::headlineSmall, this))
    , m_content(new QVBoxLayout)
    , m_actions(new QHBoxLayout)
{
    setModal(true);
    // The corners outside the rounded card stay clear.
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumWidth(narrowest);
    setMaximumWidth(widest);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setWordWrap(true);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(12);
    m_actions->setContentsMargins(0, 0, 0, 0);
    m_actions->setSpacing(actionSpacing);
    m_actions->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addSpacing(titleGap);
    layout->addLayout(m_content);
    layout->addSpacing(actionsGap);
    layout->addLayout(m_actions);
    setTitle(title);
}

QString Dialog::title() const
{
    return m_title->text();
}

void Dialog::setTitle(const QString& title)
{
    m_title->setText(title);
    setWindowTitle(title);
    setAccessibleName(title);
}

Button* Dialog::addAction(const QString& label, Button::Kind kind, int result)
{
    auto* button = new Button(label, kind, this);
    m_actions->addWidget(button);
    connect(button, &Button::clicked, this, [this, result] { done(result); });
    return button;
}

void Dialog::paintEvent(QPaintEvent*)
{
    const Theme& theme = ThemeContext::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(support::roundedRect(rect(), radius),
                     Theme::rgba(theme.colors.surfaceContainerHigh));
}

} // namespace wendrel::gui
