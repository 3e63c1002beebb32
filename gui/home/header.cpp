/*
 * Builds the page's header card and the panel with the hint to add a rule. State comes in through
 * Header::present(), which hands path and error to the text block, sets the save button and has
 * new errors announced; clicks go out as signals, and nothing here acts on them. Header::arrange()
 * places the text and the buttons by hand and reports the height they need. That height depends on
 * the texts, so one worked out before present() changed them may no longer fit.
 */
#include "home/header.h"

#include "controls/announcer.h"
#include "controls/button.h"
#include "controls/control_support.h"
#include "controls/flow_layout.h"
#include "controls/icons.h"
#include "controls/label.h"
#include "theme/theme_context.h"

#include <QVBoxLayout>

namespace wendrel::gui {
namespace {

constexpr int buttonSpacing = Spacing::betweenControls;
constexpr int cardMargin = Spacing::panelPadding;
constexpr int textToButtonsGap = Spacing::belowHeaderText;
constexpr QLatin1StringView saveLabel("Save config");
constexpr QLatin1StringView savingLabel("Saving...");

Shadow cardShadow(const Theme& theme)
{
    constexpr Elevation::Level level = Elevation::headerCard;
    return {.color = theme.page.headerShadow, .offset = QPointF(0, level.offset), .blurRadius = level.blurRadius};
}

// Word wrap lets a label grow taller as it gets narrower, which Header::arrange() counts on when
// it asks for a height. Plain text keeps a "<" or "&" in a path or an error message from being
// read as markup.
Label* label(const QString& objectName, TextStyle style, QWidget* parent)
{
    auto* l = new Label(QString(), style, parent);
    l->setObjectName(objectName);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setSelectableByMouse();
    return l;
}

Button* actionButton(const QString& label, Button::Kind kind, const QString& icon, const QString& name, QWidget* parent)
{
    auto* button = new Button(label, kind, parent);
    button->setIconName(icon);
    button->setObjectName(name);
    return button;
}

} // namespace

HeaderText::HeaderText(QWidget* parent)
    : QWidget(parent)
    , m_title(label("title", &TextStyles::headlineMedium, this))
    , m_tagLine(label("tagLine", &TextStyles::bodyLarge, this))
    , m_path(label("configPath", &TextStyles::bodySmall, this))
    , m_error(label("errorText", &TextStyles::bodyMedium, this))
{
    m_title->setText("wendrel");
    m_tagLine->setText("Lazy local process launcher for source ports that wake target ports on demand.");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The gaps differ from pair to pair, so each is added by itself and the layout adds none.
    column->setSpacing(0);
    column->addWidget(m_title);
    column->addSpacing(Spacing::belowHeading);
    column->addWidget(m_tagLine);
    column->addSpacing(Spacing::betweenLines);
    column->addWidget(m_path);
    // The error's gap belongs to it: both go when the error does.
    m_error->setContentsMargins(0, Spacing::betweenLines, 0, 0);
    m_error->hide();
    m_error->setColor([](const Theme& theme) { return theme.page.errorText; });
    column->addWidget(m_error);
}

// Text that has not changed is left alone, and the accessible name is always set along with the
// text so the two agree. A cleared error only hides its label; the old wording stays in it until a
// different one arrives.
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

// Members are initialised in the order they are declared, so m_actions must stay declared ahead of
// the buttons, which take it as their parent.
Header::Header(QWidget* parent)
    : Panel(parent)
    , m_text(new HeaderText(this))
    , m_actions(new QWidget(this))
    , m_settings(actionButton("Settings", Button::Kind::tonal, "palette", "settingsButton", m_actions))
    , m_addRule(actionButton("Add rule", Button::Kind::tonal, "add_circle_outline", "addRuleButton", m_actions))
    , m_refresh(actionButton("Refresh", Button::Kind::tonal, "refresh", "refreshButton", m_actions))
    , m_save(actionButton(saveLabel, Button::Kind::filled, "save", "saveButton", m_actions))
    , m_announcer(new Announcer(this))
{
    setObjectName("header");
    setAccessibleName("Header");
    setFill([](const Theme& theme) { return theme.page.headerCard; });
    setRadius(Shape::panelRadius);
    setShadow(ThemedShadow(cardShadow));
    m_actions->setObjectName("headerActions");
    // arrange() finds this layout again through m_actions->layout().
    auto* flow = new FlowLayout(buttonSpacing, buttonSpacing, m_actions);
    for (Button* b : {m_settings, m_addRule, m_refresh, m_save})
        flow->addWidget(b);
    // While saving the button says so; the header must not reflow around it.
    m_save->reserveWidthFor(saveLabel);
    m_save->reserveWidthFor(savingLabel);
    connect(m_settings, &Button::clicked, this, &Header::settingsPressed);
    connect(m_addRule, &Button::clicked, this, &Header::addRulePressed);
    connect(m_refresh, &Button::clicked, this, &Header::refreshPressed);
    connect(m_save, &Button::clicked, this, &Header::savePressed);
    // Each call puts its second button right after its first, so the pairs are chained from the
    // front.
    setTabOrder(m_settings, m_addRule);
    setTabOrder(m_addRule, m_refresh);
    setTabOrder(m_refresh, m_save);
}

void Header::present(const QString& configPath, bool saving, const std::optional<QString>& error)
{
    m_text->present(configPath, error);
    m_save->setLabel(saving ? savingLabel : saveLabel);
    // Stays disabled until a call with saving false, so a save under way cannot be asked for a
    // second time from here.
    m_save->setEnabled(!saving);
    // A save that ends well is told by the page's snackbar, which screen readers
    // hear as well.
    if (error && error != m_error)
        m_announcer->announce(*error);
    // Kept even when empty: an error that is cleared and then comes back with the same words
    // counts as new and is announced again.
    m_error = error;
}

int Header::arrange(int width, bool rowForm)
{
    m_rowForm = rowForm;
    // A card narrower than its two margins, 40 pixels, leaves 0 rather than a negative width.
    const int inner = std::max(0, width - 2 * cardMargin);
    QLayout* flow = m_actions->layout();
    if (rowForm) {
        // The buttons on one line at the right, the text beside them, both centred
        // against each other.
        const QSize buttons = flow->sizeHint();
        // With a width of 1000 and buttons 400 wide, inner is 960 and the text gets 960 - 400 - 12
        // = 548. It ends at 568, and the buttons start at 580.
        const int textWidth = std::max(0, inner - buttons.width() - buttonSpacing);
        const int textHeight = m_text->heightForWidth(textWidth);
        // The taller part sets the height and the other is centred on it: text 100 high beside
        // buttons 40 high puts the buttons at 20 + 30 = 50, and the card is 140 high.
        const int contentHeight = std::max(textHeight, buttons.height());
        m_text->setGeometry(cardMargin, cardMargin + (contentHeight - textHeight) / 2, textWidth, textHeight);
        m_actions->setGeometry(cardMargin + inner - buttons.width(), cardMargin + (contentHeight - buttons.height()) / 2,
                               buttons.width(), buttons.height());
        return contentHeight + 2 * cardMargin;
    }
    const int textHeight = m_text->heightForWidth(inner);
    m_text->setGeometry(cardMargin, cardMargin, inner, textHeight);
    // Text 100 high puts the buttons at 20 + 100 + 16 = 136; if they need 40, the card is 136 + 40
    // + 20 = 196 high.
    const int top = cardMargin + textHeight + textToButtonsGap;
    const int buttonsHeight = flow->heightForWidth(inner);
    m_actions->setGeometry(cardMargin, top, inner, buttonsHeight);
    return top + buttonsHeight + cardMargin;
}

EmptyPanel::EmptyPanel(QWidget* parent)
    : Panel(parent)
    , m_text(new Label("Add a rule to start mapping source ports to target ports.", &TextStyles::bodyMedium, this))
{
    setObjectName("emptyPanel");
    setFill([](const Theme& theme) { return theme.page.panel; });
    setRadius(Shape::panelRadius);
    m_text->setObjectName("emptyPanelText");
    // Taken from the label itself, so a change of wording above needs no second edit here.
    m_text->setAccessibleName(m_text->text());
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
}

} // namespace wendrel::gui
