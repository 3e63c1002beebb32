#include "home/settings_dialog.h"

#include "controls/button.h"
#include "controls/icons.h"
#include "controls/segmented_button.h"
#include "theme/theme_context.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace wendrel::gui {
namespace {

constexpr AppThemeMode segmentModes[] = {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};

int segmentOf(AppThemeMode mode)
{
    return static_cast<int>(std::ranges::find(segmentModes, mode) - std::begin(segmentModes));
}

} // namespace

SettingsDialog::SettingsDialog(AppThemeMode initialMode, QWidget* parent)
    : QDialog(parent)
    , m_themeMode(initialMode)
    , m_segments(new SegmentedButton)
    , m_cancel(new Button(Button::Kind::text, {}, "Cancel"))
    , m_apply(new Button(Button::Kind::filled, {}, "Apply"))
{
    setObjectName("settingsDialog");
    setAccessibleName("Settings");
    setWindowTitle("Settings");
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::FramelessWindowHint);

    const Theme& theme = ThemeContext::of(parent);
    auto* title = new QLabel("Settings");
    title->setObjectName("settingsTitle");
    title->setFont(theme.text.headlineSmall);
    auto* themeLabel = new QLabel("Theme");
    themeLabel->setObjectName("themeLabel");
    themeLabel->setFont(theme.text.titleSmall);
    for (QLabel* l : {title, themeLabel}) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, Theme::rgba(theme.colors.onSurface));
        l->setPalette(palette);
    }

    m_segments->setObjectName("themeModeSegments");
    m_segments->setAccessibleName("Theme");
    m_segments->setSegments({"System", "Light", "Dark"});
    m_segments->setSelected(segmentOf(initialMode));
    connect(m_segments, &SegmentedButton::selectionChanged, this,
            [this](int index) { m_themeMode = segmentModes[index]; });
    m_cancel->setObjectName("cancelButton");
    m_apply->setObjectName("applyButton");
    connect(m_cancel, &Button::clicked, this, &QDialog::reject);
    connect(m_apply, &Button::clicked, this, &QDialog::accept);
    m_apply->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addWidget(themeLabel);
    layout->addSpacing(8);
    layout->addWidget(m_segments);
    layout->addSpacing(24);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    actions->addWidget(m_cancel);
    actions->addWidget(m_apply);
    layout->addLayout(actions);
}

void SettingsDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 28, 28);
    painter.fillPath(shape, Theme::rgba(ThemeContext::of(this).colors.surfaceContainerHigh));
}

QCoro::Task<std::optional<AppThemeMode>> SettingsDialog::ask(AppThemeMode initialMode, QWidget* parent)
{
    QPointer<SettingsDialog> dialog = new SettingsDialog(initialMode, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    auto closing = qCoro(dialog.data(), &QDialog::finished);
    const auto result = co_await closing;
    if (!dialog)
        co_return std::nullopt;
    const AppThemeMode chosen = dialog->themeMode();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return chosen;
}

} // namespace wendrel::gui
