/*
 * Connects the home page to the real configuration store, control client and dialogs by handing
 * each call to one of them, while the clock stays the base class's steady clock. Results, errors
 * included, pass through unaltered.
 */
#include "home/home_services.h"

#include "config/config_store.h"
#include "home/settings_dialog.h"
#include "home/unsaved_changes_dialog.h"
#include "status/control_client.h"

namespace wendrel::gui {
namespace {

class DefaultHomeServices final : public HomeServices {
public:
    [[nodiscard]] std::expected<std::string, ConfigError> configPath() const override { return m_store.configPath(); }
    WendrelConfig defaultConfig() const override { return ConfigStore::defaultConfig(); }
    [[nodiscard]] QCoro::Task<std::expected<WendrelConfig, ConfigError>> loadOrCreateDefault() override
    {
        return m_store.loadOrCreateDefault();
    }
    [[nodiscard]] QCoro::Task<std::expected<SaveOutcome, ConfigError>> save(WendrelConfig config,
                                                              std::optional<WendrelConfig> shown) override
    {
        // This method is not a coroutine: it returns the store's own task, so both configurations
        // are moved on rather than kept here during the wait.
        return m_store.save(std::move(config), std::move(shown));
    }
    [[nodiscard]] QCoro::Task<std::expected<DaemonStatus, StatusError>> fetchStatus(WendrelConfig config) override
    {
        // The client copies what it needs before its first wait.
        auto fetching = m_client.fetchStatus(config);
        // `config` and `fetching` live in this coroutine's frame, so both last until the answer
        // arrives.
        auto status = co_await fetching;
        co_return status;
    }
    QCoro::Task<std::optional<AppThemeMode>> chooseThemeMode(AppThemeMode initial, QWidget* parent) override
    {
        return SettingsDialog::ask(initial, parent);
    }
    QCoro::Task<CloseAnswer> askBeforeClosing(QString text, QWidget* parent) override
    {
        return UnsavedChangesDialog::ask(std::move(text), parent);
    }

private:
    ConfigStore m_store;
    ControlClient m_client;
};

} // namespace

// Each call builds a separate store and client; users that need the same ones must share the
// returned pointer.
std::shared_ptr<HomeServices> makeDefaultHomeServices()
{
    return std::make_shared<DefaultHomeServices>();
}

} // namespace wendrel::gui
