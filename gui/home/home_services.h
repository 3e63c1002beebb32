#pragma once

#include "config/config_store.h"
#include "config/wendrel_config.h"
#include "status/status_models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace wendrel::gui {

// What the user chose when asked before the window closes with unsaved edits.
enum class CloseAnswer { cancel, closeWithoutSaving, save };

// Everything the home page reaches outside itself: the configuration file (through
// the store), the daemon (through the control client), its dialogs and the clock. The application uses the real ones; tests give versions whose answers and
// timing they control.
class HomeServices {
public:
    virtual ~HomeServices() = default;

    [[nodiscard]] virtual std::expected<std::string, ConfigError> configPath() const = 0;
    virtual WendrelConfig defaultConfig() const = 0;
    [[nodiscard]] virtual QCoro::Task<std::expected<WendrelConfig, ConfigError>> loadOrCreateDefault() = 0;
    // Writes `config`; `shown` is the configuration the page last applied from a load
    // or a save, which tells whether the text on disk may be replaced without a copy.
    [[nodiscard]] virtual QCoro::Task<std::expected<SaveOutcome, ConfigError>> save(WendrelConfig config,
                                                                      std::optional<WendrelConfig> shown) = 0;
    [[nodiscard]] virtual QCoro::Task<std::expected<DaemonStatus, StatusError>> fetchStatus(WendrelConfig config) = 0;
    // Shows the settings dialog over `parent` and waits: the chosen mode, or none
    // when the dialog was closed without "Apply".
    virtual QCoro::Task<std::optional<AppThemeMode>> chooseThemeMode(AppThemeMode initial, QWidget* parent) = 0;
    // Shows the question before closing over `parent`, saying `text` of what is at
    // stake, and waits for the answer; cancel when the dialog went without one.
    virtual QCoro::Task<CloseAnswer> askBeforeClosing(QString text, QWidget* parent) = 0;
    // The time that tells a pause in typing; tests set it.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
};

// The store, the control client and the real settings dialog.
std::shared_ptr<HomeServices> makeDefaultHomeServices();

} // namespace wendrel::gui
