#pragma once

#include "home/home_services.h"
#include "home/undo_history.h"

#include "status/rule_status_index.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace wendrel::gui {

// The working state of the application's only page and every action on it. It
// owns, for as long as the page is shown, the working configuration (the last
// loaded one plus every edit since; the only copy of unsaved edits), its undo
// history, the last daemon status, the error text the header shows, the selected
// rule and the saving flag. Screens only read it and call its actions; each action
// that changes anything sets the fields together and then emits changed() once.
//
// Every action that replaces the working configuration records the one it replaced
// (an edit, adding and removing rules, the settings dialog's choice, and a load that
// brings other contents than the working ones), so undo can take it back and redo
// bring it again. Undo and redo touch neither the file nor the daemon: a save stays
// written, and the next save writes what undo brought back.
//
// A save never silently destroys text the page did not show: the page tells the
// store which configuration it last applied from a load or a save, and the store
// keeps a copy of a file that is not that configuration's text before replacing
// it. The page then says so, and why, in a transient message.
//
// Nothing marks unsaved edits while the window is open: a refresh replaces them,
// and undo brings them back. Closing cannot be undone, so before the window
// closes the page compares the working configuration with the one it last
// applied and, when they differ, asks what becomes of the edits.
//
// Loading and saving wait for the file system and the network on the event loop,
// and the user may act in between: loads may overlap (the last to finish decides),
// and a result that arrives after the page was closed changes nothing.
//
// Besides the status each load brings, the daemon's status is refreshed on its own
// while the page is in view (see StatusPolling): such a refresh replaces the status
// alone, and never one that a load started after it brought.
class HomePageState : public QObject {
    Q_OBJECT

public:
    HomePageState(std::shared_ptr<HomeServices> services, QObject* parent = nullptr);
    ~HomePageState() override;

    // The widget the settings dialog opens over.
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }
    // Once the page is no longer shown, results of waits are dropped.
    void setShown(bool shown) { m_shown = shown; }
    bool isShown() const { return m_shown; }

    const std::optional<WendrelConfig>& config() const { return m_config; }
    const std::optional<DaemonStatus>& status() const { return m_status.status(); }
    // The file the daemon says it runs, when that is another file than the one
    // edited here, links resolved: saves made here then change nothing it does.
    const std::optional<std::string>& daemonRunsOtherFile() const { return m_daemonRunsOtherFile; }
    // When the status was last asked for and answered (or not), by a load or a
    // refresh; none before the first.
    std::optional<std::chrono::steady_clock::time_point> statusFetchedAt() const { return m_statusFetchedAt; }
    const std::optional<std::string>& error() const { return m_error; }
    std::int64_t selectedIndex() const { return m_selectedIndex; }
    bool saving() const { return m_saving; }
    // Whether a load has ended, with a configuration or with an error: what the
    // window's first frame waits for.
    bool hasReported() const { return m_config.has_value() || m_error.has_value(); }
    // The configuration file's path as the header shows it, or the error that
    // stands in its place when there is no home directory.
    [[nodiscard]] std::expected<std::string, ConfigError> configPath() const { return m_services->configPath(); }
    // Whether closing the window now would lose edits: there is a working
    // configuration and it differs, by value, from the one last loaded or saved
    // (or none was).
    bool hasUnsavedEdits() const;
    // What the question before closing says is at stake: "Your edits to 2 rules
    // are not saved in ~/.config/wendrel/config.yaml."
    QString unsavedEditsText() const;
    // The rule at the selected index, or none without a configuration or rules.
    const PortRule* selectedRule() const;
    // The first status entry with the rule's source port.
    std::optional<RuleStatus> findRuleStatus(const PortRule& rule) const;

    // Actions. The asynchronous ones complete when done and never fail.
    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> openSettings();
    // Asks the daemon named by the working configuration for its status again and
    // replaces the status alone: the configuration, the error, the selection and
    // the undo history stay as they are. A failure leaves no status, as a failed
    // load does. Nothing is asked while a load or a save runs, and the answer is
    // dropped when one started meanwhile: it brings a newer status of its own.
    QCoro::Task<> refreshStatus();
    // Asks what becomes of unsaved edits before the window closes, and saves when
    // told to: true when the window may close (closed without saving, or saved),
    // false when it stays (cancelled, or the save failed and says why).
    QCoro::Task<bool> askBeforeClosing();
    void addRule();
    void removeRule(std::int64_t index);
    void updateSelectedRule(PortRule rule);
    void select(std::int64_t index);
    // Back to the configuration the last recorded action replaced, and forward again;
    // the rule that changed is selected. What was taken back or brought again, or
    // none when there was no such step (and nothing happened).
    std::optional<UndoHistory::Action> undo();
    std::optional<UndoHistory::Action> redo();
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }

    // Every rule added with "Add rule" is equal to this one.
    static PortRule newRuleTemplate();

    // How long a message stays: "Saved." briefly, what a user should read longer.
    static constexpr std::chrono::milliseconds briefMessageTime{3000};
    static constexpr std::chrono::milliseconds messageTime{8000};

    // The message after a save that kept nothing.
    static QString savedMessage() { return QStringLiteral("Saved."); }
    // The message after a save that kept the previous file, saying why. For a file
    // the window had not shown, `loadFailed` tells a failed load from one that had
    // not finished.
    static QString keptPreviousFileMessage(const SaveOutcome::Backup& backup, bool loadFailed);

signals:
    // The state changed; the page is drawn again from it.
    void changed();
    // The working configuration's theme mode: after every load that brings a
    // configuration and every choice applied in the settings dialog, also when the
    // mode is the one it was, and after an undo or redo that changes it.
    void themeModeChanged(AppThemeMode mode);
    // Something the user should learn of once, that no state shows: the window shows
    // it for `shownFor` (a snackbar), and screen readers speak it.
    void transientMessage(const QString& text, std::chrono::milliseconds shownFor);
    // A status refresh brought another status: only what shows the status is drawn
    // again (changed() is not emitted).
    void statusChanged();
    // A change the page shows by itself, for screen readers to speak once without
    // interrupting: a refresh found the selected rule's process or readiness changed.
    void announcement(const QString& text);

private:
    // Writes the working configuration and reloads: whether the write succeeded.
    QCoro::Task<bool> saveAndReport();
    // Records the working configuration, which `action`, under way, replaces.
    void remember(UndoHistory::Action action, const std::string& typing = {});
    void restore(UndoHistory::Snapshot snapshot);
    void setStatus(std::optional<DaemonStatus> status);

    std::shared_ptr<HomeServices> m_services;
    QPointer<QWidget> m_dialogParent;
    bool m_shown = true;

    std::optional<WendrelConfig> m_config;
    // The configuration last applied from a load or a save: what the file holds as
    // far as this page knows. None until the first load or save succeeds.
    std::optional<WendrelConfig> m_applied;
    RuleStatusIndex m_status;
    std::optional<std::chrono::steady_clock::time_point> m_statusFetchedAt;
    std::optional<std::string> m_daemonRunsOtherFile;
    // The daemon's file that m_daemonRunsOtherFile was worked out for: resolving
    // links takes the file system, so it is done again only when the path changes.
    std::optional<std::string> m_daemonFileChecked;
    // Loads started so far, and those still running: a status refresh waits for
    // neither, and its answer yields to any load that started after it asked.
    std::uint64_t m_loadsStarted = 0;
    int m_loadsRunning = 0;
    std::optional<std::string> m_error;
    // Whether the last load to end failed: what a save of a file the page never
    // showed says of it.
    bool m_loadFailed = false;
    std::int64_t m_selectedIndex = 0;
    bool m_saving = false;
    UndoHistory m_history;
};

} // namespace wendrel::gui
