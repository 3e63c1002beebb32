#pragma once

#include "config/wendrel_config.h"

#include "controls/dialog.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace wendrel::gui {

class SegmentedButton;

// The modal settings dialog: the theme mode as three segments. It owns only its
// own copy of the choice, from opening until it closes; "Apply" returns it, and
// "Cancel" or any other way of closing returns nothing.
class SettingsDialog : public Dialog {
    Q_OBJECT

public:
    explicit SettingsDialog(AppThemeMode initialMode, QWidget* parent = nullptr);

    AppThemeMode themeMode() const { return m_themeMode; }
    SegmentedButton* segments() const { return m_segments; }
    Button* cancelButton() const { return m_cancel; }
    Button* applyButton() const { return m_apply; }

    // Shows a dialog over `parent` and waits for it to close. When the parent goes
    // first, taking the dialog with it (the window closed), the wait ends at once
    // with nothing.
    static QCoro::Task<std::optional<AppThemeMode>> ask(AppThemeMode initialMode, QWidget* parent);

private:
    AppThemeMode m_themeMode;
    SegmentedButton* m_segments;
    Button* m_cancel = nullptr;
    Button* m_apply = nullptr;
};

} // namespace wendrel::gui
