#include "home/settings_dialog.h"

#include "controls/label.h"
#include "controls/segmented_button.h"
#include "theme/theme.h"

#include <QVBoxLayout>

#include <coroutine>
#include <memory>

namespace wendrel::gui {
namespace {

constexpr AppThemeMode segmentModes[] = {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};

int segmentOf(AppThemeMode mode)
{
    return static_cast<int>(std::ranges::find(segmentModes, mode) - std::begin(segmentModes));
}

// Waits for a dialog to close, for its result, or to be destroyed open, for none:
// it goes with its parent when the window closes. QCoro's wait for a signal looks
// at the sender only before it suspends, so it would wait for ever then, and
// every caller's frame up the chain would leak with whatever it holds.
class Closing {
public:
    explicit Closing(QDialog* dialog) : m_dialog(dialog), m_wait(std::make_unique<Wait>()) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller)
    {
        Wait* wait = m_wait.get();
        wait->caller = caller;
        // From the event loop, as QCoro resumes: the click that closed the dialog
        // is handled to its end before the caller goes on.
        wait->finished = QObject::connect(
            m_dialog, &QDialog::finished, wait, [wait](int result) { wait->resume(result); }, Qt::QueuedConnection);
        // At once: nothing queued reaches a dialog being destroyed, and the event
        // loop may never run again (closing the window may end the program).
        wait->destroyed =
            QObject::connect(m_dialog, &QObject::destroyed, wait, [wait] { wait->resume(std::nullopt); });
    }
    std::optional<int> await_resume() const noexcept { return m_wait->result; }

private:
    // Kept apart from the awaiter, which the compiler may move: the connections
    // point at it. It receives both, so a call still queued when the wait ends
    // goes with it.
    struct Wait : QObject {
        void resume(std::optional<int> answer)
        {
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
            result = answer;
            caller.resume();
        }

        std::coroutine_handle<> caller;
        std::optional<int> result;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
    };

    QDialog* m_dialog;
    std::unique_ptr<Wait> m_wait;
};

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
    setFocusOnOpen(m_segments->segment(m_segments->selected()));
}

QCoro::Task<std::optional<AppThemeMode>> SettingsDialog::ask(AppThemeMode initialMode, QWidget* parent)
{
    auto* dialog = new SettingsDialog(initialMode, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const std::optional<int> result = co_await Closing(dialog);
    if (!result)
        co_return std::nullopt; // the dialog is gone
    const AppThemeMode chosen = dialog->themeMode();
    dialog->deleteLater();
    if (*result != QDialog::Accepted)
        co_return std::nullopt;
    co_return chosen;
}

} // namespace wendrel::gui
