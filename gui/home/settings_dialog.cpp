/*
 * Builds the theme dialog and runs it as a coroutine. The segments' selectionChanged signal keeps
 * m_themeMode up to date, while nothing outside the dialog is changed. ask() opens it, suspends
 * until it closes, and hands back the mode only for Accepted.
 */
#include "home/settings_dialog.h"

#include "controls/label.h"
#include "controls/segmented_button.h"
#include "theme/theme.h"

#include <QVBoxLayout>


namespace wendrel::gui {
namespace {

// The order has to match the labels given to setSegments(): index 1 is both "Light" and
// AppThemeMode::light, and both segmentOf() and the selection handler rely on it.
constexpr AppThemeMode segmentModes[] = {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};

int segmentOf(AppThemeMode mode)
{
    return static_cast<int>(std::ranges::find(segmentModes, mode) - std::begin(segmentModes));
}

} // namespace

SettingsDialog::SettingsDialog(AppThemeMode initialMode, QWidget* parent)
    : Dialog("Settings", parent)
    , m_themeMode(initialMode)
    , m_segments(new SegmentedButton)
{
    setObjectName("settingsDialog");
    auto* themeLabel = new Label("Theme", &TextStyles::titleSmall);
    themeLabel->setObjectName("themeLabel");
    m_segments->setObjectName("themeModeSegments");
    m_segments->setAccessibleName("Theme");
    m_segments->setSegments({"System", "Light", "Dark"});
    m_segments->setSelected(segmentOf(initialMode));
    connect(m_segments, &SegmentedButton::selectionChanged, this,
            [this](int index) { m_themeMode = segmentModes[index]; });
    contentLayout()->addWidget(themeLabel);
    contentLayout()->addSpacing(Spacing::betweenLines);
    contentLayout()->addWidget(m_segments);

    m_cancel = addAction("Cancel", Button::Kind::text, QDialog::Rejected);
    m_cancel->setObjectName("cancelButton");
    m_apply = addAction("Apply", Button::Kind::filled, QDialog::Accepted);
    m_apply->setObjectName("applyButton");
    // Focus starts on the segment of the present mode.
    setFocusOnOpen(m_segments->segment(m_segments->selected()));
}

QCoro::Task<std::optional<AppThemeMode>> SettingsDialog::ask(AppThemeMode initialMode, QWidget* parent)
{
    auto* dialog = new SettingsDialog(initialMode, parent);
    // Closing must not delete the dialog, since its themeMode() is still read after the wait;
    // deleteLater() below frees it instead.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const std::optional<int> result = co_await DialogClosing(dialog);
    if (!result)
        co_return std::nullopt; // the dialog is gone
    const AppThemeMode chosen = dialog->themeMode();
    dialog->deleteLater();
    if (*result != QDialog::Accepted)
        co_return std::nullopt;
    co_return chosen;
}

} // namespace wendrel::gui
