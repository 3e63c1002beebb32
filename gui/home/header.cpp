#include "home/header.h"

#include "controls/button.h"
#include "controls/icons.h"
#include "theme/theme_context.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace wendrel::gui {
namespace {

constexpr int buttonSpacing = 12;
constexpr int cardMargin = 20;
const QColor errorRed(0xFFFF5252);

QLabel* label(const QString& objectName, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

void setTextColor(QLabel* l, const QColor& color)
{
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
}

} // namespace

HeaderText::HeaderText(QWidget* parent)
    : QWidget(parent)
    , m_title(label("title", this))
    , m_tagLine(label("tagLine", this))
    , m_path(label("configPath", this))
    , m_error(label("errorText", this))
{
    m_title->setText("wendrel");
    m_tagLine->setText("Lazy local process launcher for source ports that wake target ports on demand.");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_title);
    column->addSpacing(6);
    column->addWidget(m_tagLine);
    column->addSpacing(8);
    column->addWidget(m_path);
    // The error's gap belongs to it: both go when the error does.
    m_error->setContentsMargins(0, 8, 0, 0);
    m_error->hide();
    column->addWidget(m_error);
    applyTheme();
}

void HeaderText::present(const QString& configPath, const std::optional<QString>& error)
{
    if (m_path->text() != configPath) {
        m_path->setText(configPath);
        m_path->setAccessibleName(configPath);
    }
    m_error->setVisible(error.has_value());
    if (error && m_error->text() != *error) {
        m_error->setText(*error);
        m_error->setAccessibleName(*error);
    }
}

bool HeaderText::event(QEvent* event)
{
    if (event->type() == ThemeContext::changeEventType())
        applyTheme();
    return QWidget::event(event);
}

void HeaderText::applyTheme()
{
    const Theme& theme = ThemeContext::of(this);
    const QColor onSurface = Theme::rgba(theme.colors.onSurface);
    m_title->setFont(theme.text.headlineMedium);
    m_tagLine->setFont(theme.text.bodyLarge);
    m_path->setFont(theme.text.bodySmall);
    m_error->setFont(theme.text.bodyMedium);
    for (QLabel* l : {m_title, m_tagLine, m_path})
        setTextColor(l, onSurface);
    setTextColor(m_error, errorRed);
}

Header::Header(QWidget* parent)
    : QWidget(parent)
    , m_text(new HeaderText(this))
    , m_settings(new Button(Button::Kind::tonal, icons::Palette, "Settings", this))
    , m_addRule(new Button(Button::Kind::tonal, icons::AddCircleOutline, "Add rule", this))
    , m_refresh(new Button(Button::Kind::tonal, icons::Refresh, "Refresh", this))
    , m_save(new Button(Button::Kind::filled, icons::Save, "Save config", this))
{
    setObjectName("header");
    m_settings->setObjectName("settingsButton");
    m_addRule->setObjectName("addRuleButton");
    m_refresh->setObjectName("refreshButton");
    m_save->setObjectName("saveButton");
    connect(m_settings, &Button::clicked, this, &Header::settingsPressed);
    connect(m_addRule, &Button::clicked, this, &Header::addRulePressed);
    connect(m_refresh, &Button::clicked, this, &Header::refreshPressed);
    connect(m_save, &Button::clicked, this, &Header::savePressed);
    setTabOrder(m_settings, m_addRule);
    setTabOrder(m_addRule, m_refresh);
    setTabOrder(m_refresh, m_save);
}

void Header::present(const QString& configPath, bool saving, const std::optional<QString>& error)
{
    m_text->present(configPath, error);
    m_save->setText(saving ? "Saving..." : "Save config");
    m_save->setEnabled(!saving);
}

int Header::arrange(int width, bool rowForm)
{
    m_rowForm = rowForm;
    const int inner = std::max(0, width - 2 * cardMargin);
    const Button* buttons[] = {m_settings, m_addRule, m_refresh, m_save};
    if (rowForm) {
        int buttonsWidth = -buttonSpacing;
        int buttonsHeight = 0;
        for (const Button* b : buttons) {
            buttonsWidth += b->sizeHint().width() + buttonSpacing;
            buttonsHeight = std::max(buttonsHeight, b->sizeHint().height());
        }
        const int textWidth = std::max(0, inner - buttonsWidth - buttonSpacing);
        const int textHeight = m_text->heightForWidth(textWidth);
        const int contentHeight = std::max(textHeight, buttonsHeight);
        m_text->setGeometry(cardMargin, cardMargin + (contentHeight - textHeight) / 2, textWidth, textHeight);
        int x = cardMargin + inner - buttonsWidth;
        for (Button* b : {m_settings, m_addRule, m_refresh, m_save}) {
            const QSize hint = b->sizeHint();
            b->setGeometry(x, cardMargin + (contentHeight - hint.height()) / 2, hint.width(), hint.height());
            x += hint.width() + buttonSpacing;
        }
        return contentHeight + 2 * cardMargin;
    }
    const int textHeight = m_text->heightForWidth(inner);
    m_text->setGeometry(cardMargin, cardMargin, inner, textHeight);
    int x = 0;
    int y = cardMargin + textHeight + 16;
    int lineHeight = 0;
    for (Button* b : {m_settings, m_addRule, m_refresh, m_save}) {
        const QSize hint = b->sizeHint();
        if (x > 0 && x + hint.width() > inner) {
            x = 0;
            y += lineHeight + buttonSpacing;
            lineHeight = 0;
        }
        b->setGeometry(cardMargin + x, y, hint.width(), hint.height());
        x += hint.width() + buttonSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight + cardMargin;
}

void Header::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::rgba(ThemeContext::of(this).colors.surface);
    fill.setAlphaF(0.82f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 24, 24);
    painter.fillPath(shape, fill);
}

EmptyPanel::EmptyPanel(QWidget* parent)
    : QWidget(parent)
    , m_text(new QLabel("Add a rule to start mapping source ports to target ports.", this))
{
    setObjectName("emptyPanel");
    m_text->setObjectName("emptyPanelText");
    m_text->setAccessibleName(m_text->text());
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    applyTheme();
}

bool EmptyPanel::event(QEvent* event)
{
    if (event->type() == ThemeContext::changeEventType())
        applyTheme();
    return QWidget::event(event);
}

void EmptyPanel::applyTheme()
{
    const Theme& theme = ThemeContext::of(this);
    m_text->setFont(theme.text.bodyMedium);
    setTextColor(m_text, Theme::rgba(theme.colors.onSurface));
}

void EmptyPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::rgba(ThemeContext::of(this).colors.surface);
    fill.setAlphaF(0.88f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 24, 24);
    painter.fillPath(shape, fill);
}

} // namespace wendrel::gui
