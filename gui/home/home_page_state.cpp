#include "home/home_page_state.h"

#include "config/config_fields.h"
#include "coro/owner_guard.h"

#include <QDir>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <type_traits>
#include <vector>

namespace wendrel::gui {
namespace {

// Counts the fields of `before` and `after` that differ, and names the last one by
// its path of keys ("readiness.url").
template <Described Record>
void findEdited(const Record& before, const Record& after, const std::string& path, std::string& field, int& edited)
{
    forEachField(Fields<Record>::all, [&](const auto& each) {
        using Value = typename std::remove_cvref_t<decltype(each)>::ValueType;
        if constexpr (Described<Value>) {
            findEdited(each.of(before), each.of(after), path + std::string(each.key) + ".", field, edited);
        } else if (!(each.of(before) == each.of(after))) {
            field = path + std::string(each.key);
            ++edited;
        }
    });
}

// Which field an edit of a rule changed, by its path of keys; empty when it changed
// none or several.
std::string editedField(const PortRule& before, const PortRule& after)
{
    std::string field;
    int edited = 0;
    findEdited(before, after, std::string(), field, edited);
    return edited == 1 ? field : std::string();
}

// The first position at which `to` holds another rule than `from`: where undo and
// redo put the selection, so that the editor shows what changed.
std::optional<std::size_t> firstChangedRule(const ImmutableList<PortRule>& from, const ImmutableList<PortRule>& to)
{
    if (from.size() == to.size()) {
        for (const std::size_t i : to.positionsNotSharedWith(from)) {
            if (!(to[i] == from[i]))
                return i;
        }
        return std::nullopt;
    }
    const std::size_t common = std::min(from.size(), to.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (!to.sharesElementWith(from, i) && !(to[i] == from[i]))
            return i;
    }
    if (to.size() > common)
        return common; // a rule that came back at the end
    return std::nullopt;
}

// How many rules one list has that the other lacks, as edits count them: a rule
// changed, added or removed is one each. What both lists share at their ends is
// passed over first; the rest is matched rule for rule where that is cheap, and
// counted by length where it would not be (a list reordered throughout).
std::size_t editedRuleCount(const ImmutableList<PortRule>& before, const ImmutableList<PortRule>& after)
{
    const auto same = [&](std::size_t i, std::size_t j) {
        return (i == j && after.sharesElementWith(before, i)) || before[i] == after[j];
    };
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && same(head, head))
        ++head;
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head
           && same(before.size() - 1 - tail, after.size() - 1 - tail))
        ++tail;
    const std::size_t gone = before.size() - head - tail;
    const std::size_t come = after.size() - head - tail;
    if (gone * come > 1'000'000)
        return std::max(gone, come);
    std::vector<bool> matched(come, false);
    std::size_t unmatched = 0;
    for (std::size_t i = head; i < head + gone; ++i) {
        bool found = false;
        for (std::size_t j = 0; j < come && !found; ++j) {
            if (!matched[j] && before[i] == after[head + j])
                matched[j] = found = true;
        }
        unmatched += found ? 0 : 1;
    }
    const auto added = static_cast<std::size_t>(std::ranges::count(matched, false));
    return std::max(unmatched, added);
}

// A path under the home directory as people write it: "~/.config/...".
QString homeRelative(const std::string& path)
{
    const QString text = QString::fromStdString(path);
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return text;
    QString prefix = QDir::cleanPath(QString::fromUtf8(home));
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return text.startsWith(prefix) ? QStringLiteral("~/") + text.mid(prefix.size()) : text;
}

// Whether the daemon's file is another one than `edited`, both with their links
// resolved as far as they exist. A daemon that names no file, or names it relative
// to a directory of its own that we do not know, says nothing.
bool isAnotherFile(const std::string& daemonFile, const std::string& edited)
{
    if (daemonFile.empty() || !std::filesystem::path(daemonFile).is_absolute())
        return false;
    const auto resolved = [](const std::string& path) {
        std::error_code error;
        std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
        return error ? std::filesystem::path(path).lexically_normal() : result;
    };
    return resolved(daemonFile) != resolved(edited);
}

// What a screen reader hears when a rule's process or readiness changed between
// two statuses, as the editor's chips show them ("notes-app: process stopped"), or
// nothing when neither did. A rule that lost its entry reads as its card does.
QString stateChange(const std::string& name, const std::optional<RuleStatus>& before,
                    const std::optional<RuleStatus>& after)
{
    QStringList changes;
    if (!after) {
        if (before)
            changes << QStringLiteral("daemon not reached");
    } else {
        if (!before || before->processRunning != after->processRunning)
            changes << (after->processRunning ? QStringLiteral("process running") : QStringLiteral("process stopped"));
        if (!before || before->ready != after->ready)
            changes << (after->ready ? QStringLiteral("ready") : QStringLiteral("not ready"));
    }
    if (changes.isEmpty())
        return {};
    return QString::fromStdString(name) + QStringLiteral(": ") + changes.join(QStringLiteral(", "));
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList& items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.back();
}

} // namespace

HomePageState::HomePageState(std::shared_ptr<HomeServices> services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

HomePageState::~HomePageState() = default;

const PortRule* HomePageState::selectedRule() const
{
    if (!m_config || m_selectedIndex < 0 || static_cast<std::size_t>(m_selectedIndex) >= m_config->rules.size())
        return nullptr;
    return &m_config->rules[static_cast<std::size_t>(m_selectedIndex)];
}

std::optional<RuleStatus> HomePageState::findRuleStatus(const PortRule& rule) const
{
    const RuleStatus* entry = m_status.find(rule.sourcePort);
    return entry ? std::optional<RuleStatus>(*entry) : std::nullopt;
}

// The services are held by each coroutine itself, so that they outlive the page
// if they must.

QCoro::Task<> HomePageState::load()
{
    // After a wait the state may be gone, or its page no longer shown.
    const OwnerGuard owner(this);
    const std::shared_ptr<HomeServices> services = m_services;
    ++m_loadsStarted;
    ++m_loadsRunning;
    const auto ended = qScopeGuard([this, owner] {
        if (owner)
            --m_loadsRunning;
    });

    auto loading = services->loadOrCreateDefault();
    auto loaded = co_await loading;
    if (!loaded) {
        if (!owner || !isShown())
            co_return;
        m_error = loaded.error().text();
        m_loadFailed = true;
        emit changed();
        co_return;
    }
    // The daemon named by the configuration just read, not the working one. Any
    // failure here only means there is no status to show.
    auto fetching = services->fetchStatus(*loaded);
    auto status = co_await fetching;
    if (!owner || !isShown())
        co_return;

    // A load that brings other contents replaces edits; undo brings them back.
    if (m_config && *m_config != *loaded)
        remember({.kind = UndoHistory::Action::Kind::reload, .rule = {}, .field = {}});
    m_applied = *loaded;
    m_loadFailed = false;
    m_config = std::move(*loaded);
    setStatus(status ? std::optional<DaemonStatus>(std::move(*status)) : std::nullopt);
    m_error.reset();
    emit themeModeChanged(m_config->settings.themeMode);
    const auto count = static_cast<std::int64_t>(m_config->rules.size());
    if (m_selectedIndex >= count)
        m_selectedIndex = count == 0 ? 0 : count - 1;
    emit changed();
}

QCoro::Task<> HomePageState::refreshStatus()
{
    if (!m_config || m_loadsRunning > 0 || m_saving)
        co_return;
    // After a wait the state may be gone, or its page no longer shown.
    const OwnerGuard owner(this);
    const std::shared_ptr<HomeServices> services = m_services;
    const std::uint64_t loadsBefore = m_loadsStarted;

    auto fetching = services->fetchStatus(*m_config);
    auto fetched = co_await fetching;
    if (!owner || !isShown() || m_loadsStarted != loadsBefore || m_saving)
        co_return;
    std::optional<DaemonStatus> status = fetched ? std::optional<DaemonStatus>(std::move(*fetched)) : std::nullopt;
    if (status == m_status.status()) {
        m_statusFetchedAt = std::chrono::steady_clock::now();
        co_return; // nothing to draw again, the usual case
    }
    const PortRule* rule = selectedRule();
    const std::optional<RuleStatus> before = rule ? findRuleStatus(*rule) : std::nullopt;
    setStatus(std::move(status));
    emit statusChanged();
    if (rule) {
        if (const QString change = stateChange(rule->name, before, findRuleStatus(*rule)); !change.isEmpty())
            emit announcement(change);
    }
}

void HomePageState::setStatus(std::optional<DaemonStatus> status)
{
    m_status = RuleStatusIndex(std::move(status));
    m_statusFetchedAt = std::chrono::steady_clock::now();
    const std::optional<DaemonStatus>& now = m_status.status();
    if (!now) {
        // Unreached, the daemon runs nothing we know of.
        m_daemonRunsOtherFile.reset();
        m_daemonFileChecked.reset();
        return;
    }
    if (m_daemonFileChecked == now->configPath)
        return;
    m_daemonFileChecked = now->configPath;
    const auto edited = configPath();
    m_daemonRunsOtherFile = edited && isAnotherFile(now->configPath, *edited) ? m_daemonFileChecked : std::nullopt;
}

QCoro::Task<> HomePageState::save()
{
    auto saving = saveAndReport();
    co_await saving;
}

QCoro::Task<bool> HomePageState::saveAndReport()
{
    if (!m_config)
        co_return false;
    // After a wait the state may be gone, or its page no longer shown.
    const OwnerGuard owner(this);
    const std::shared_ptr<HomeServices> services = m_services;

    m_saving = true;
    m_error.reset();
    emit changed();

    // What is written is the configuration as it is now; edits made while the
    // save runs are replaced by the reload that follows it.
    const WendrelConfig written = *m_config;
    const bool loadFailed = m_loadFailed;
    auto saving = services->save(written, m_applied);
    const auto saved = co_await saving;
    if (!owner || !isShown())
        co_return saved.has_value();
    std::optional<QString> message;
    if (saved) {
        // The file holds what was written, whatever the reload that follows finds.
        m_applied = written;
        if (saved->backup)
            message = keptPreviousFileMessage(*saved->backup, loadFailed);
        auto reloading = load();
        co_await reloading;
        if (!owner || !isShown())
            co_return true;
    } else {
        m_error = saved.error().text();
        emit changed();
    }
    m_saving = false;
    emit changed();
    if (message)
        emit transientMessage(*message, messageTime);
    else if (saved)
        emit transientMessage(savedMessage(), briefMessageTime);
    co_return saved.has_value();
}

QString HomePageState::keptPreviousFileMessage(const SaveOutcome::Backup& backup, bool loadFailed)
{
    QString why;
    switch (backup.reason) {
    case BackupReason::notShown:
        why = loadFailed ? QStringLiteral("The previous file could not be loaded")
                         : QStringLiteral("The previous file had not finished loading");
        break;
    case BackupReason::changedOnDisk:
        why = QStringLiteral("Another program had changed the file since this window read it");
        break;
    case BackupReason::notKept: {
        QStringList held;
        if (backup.unkept.comments)
            held << QStringLiteral("comments");
        if (backup.unkept.unknownKeys)
            held << QStringLiteral("unknown keys");
        if (backup.unkept.anchors)
            held << QStringLiteral("anchors");
        why = held.isEmpty() ? QStringLiteral("The previous file had a layout of its own")
                             : QStringLiteral("The previous file held %1").arg(listed(held));
        why += QStringLiteral(", which this editor does not keep");
        break;
    }
    }
    const QString name = QString::fromStdString(std::filesystem::path(backup.path).filename().string());
    return QStringLiteral("Saved. %1: its text is in %2.").arg(why, name);
}

bool HomePageState::hasUnsavedEdits() const
{
    return m_config && (!m_applied || *m_config != *m_applied);
}

QString HomePageState::unsavedEditsText() const
{
    const auto path = m_services->configPath();
    const QString where = path ? homeRelative(*path) : QStringLiteral("the configuration file");
    QStringList what;
    if (m_config && m_applied) {
        if (const std::size_t rules = editedRuleCount(m_applied->rules, m_config->rules); rules > 0)
            what << (rules == 1 ? QStringLiteral("1 rule") : QStringLiteral("%1 rules").arg(rules));
        if (m_config->settings != m_applied->settings)
            what << QStringLiteral("the theme");
        if (m_config->host != m_applied->host || m_config->port != m_applied->port)
            what << QStringLiteral("the daemon's address");
    }
    if (what.isEmpty())
        return QStringLiteral("Your edits are not saved in %1.").arg(where);
    return QStringLiteral("Your edits to %1 are not saved in %2.").arg(listed(what), where);
}

QCoro::Task<bool> HomePageState::askBeforeClosing()
{
    if (!hasUnsavedEdits())
        co_return true;
    // After a wait the state may be gone, or its page no longer shown.
    const OwnerGuard owner(this);
    const std::shared_ptr<HomeServices> services = m_services;
    auto asking = services->askBeforeClosing(unsavedEditsText(), m_dialogParent);
    const CloseAnswer answer = co_await asking;
    if (!owner || !isShown())
        co_return false;
    switch (answer) {
    case CloseAnswer::cancel: co_return false;
    case CloseAnswer::closeWithoutSaving: co_return true;
    case CloseAnswer::save: break;
    }
    auto saving = saveAndReport();
    const bool saved = co_await saving;
    co_return saved;
}

QCoro::Task<> HomePageState::openSettings()
{
    if (!m_config)
        co_return;
    // After a wait the state may be gone, or its page no longer shown.
    const OwnerGuard owner(this);
    const std::shared_ptr<HomeServices> services = m_services;
    // The configuration as the dialog opens: a load that finishes while the dialog
    // is open is replaced by the choice.
    const WendrelConfig opened = *m_config;

    auto choosing = services->chooseThemeMode(opened.settings.themeMode, m_dialogParent);
    const std::optional<AppThemeMode> chosen = co_await choosing;
    if (!chosen || !owner || !isShown())
        co_return;
    remember({.kind = UndoHistory::Action::Kind::settings, .rule = {}, .field = {}});
    m_config = opened.withSettings({.themeMode = *chosen});
    emit changed();
    emit themeModeChanged(*chosen);
}

void HomePageState::addRule()
{
    remember({.kind = UndoHistory::Action::Kind::addRule, .rule = newRuleTemplate().name, .field = {}});
    const WendrelConfig base = m_config ? *m_config : m_services->defaultConfig();
    const ImmutableList<PortRule> rules = base.rules.appended(newRuleTemplate());
    m_config = base.withRules(rules);
    m_selectedIndex = static_cast<std::int64_t>(rules.size()) - 1;
    emit changed();
}

void HomePageState::removeRule(std::int64_t index)
{
    if (!m_config || m_config->rules.size() <= 1)
        return;
    if (index < 0 || static_cast<std::size_t>(index) >= m_config->rules.size())
        return; // the list passes only its rows' positions; anything else is ignored
    remember({.kind = UndoHistory::Action::Kind::removeRule,
              .rule = m_config->rules[static_cast<std::size_t>(index)].name,
              .field = {}});
    const ImmutableList<PortRule> rules = m_config->rules.removed(static_cast<std::size_t>(index));
    m_config = m_config->withRules(rules);
    m_selectedIndex = std::clamp<std::int64_t>(m_selectedIndex, 0, static_cast<std::int64_t>(rules.size()) - 1);
    emit changed();
}

void HomePageState::updateSelectedRule(PortRule rule)
{
    const PortRule* selected = selectedRule();
    if (!selected)
        return;
    // A rule handed on unchanged (a number field holding no number) is no step.
    if (rule != *selected) {
        const std::string field = editedField(*selected, rule);
        remember({.kind = UndoHistory::Action::Kind::edit, .rule = selected->name, .field = field},
                 field.empty() ? std::string() : std::to_string(m_selectedIndex) + ":" + field);
    }
    m_config = m_config->withRules(m_config->rules.replaced(static_cast<std::size_t>(m_selectedIndex), std::move(rule)));
    emit changed();
}

void HomePageState::select(std::int64_t index)
{
    // -1 selects nothing; before the first load any position may be chosen ahead.
    // Positions come from views (a row, a screen reader's choice): one outside the
    // rules is ignored, in every build.
    if (index < -1 || (m_config && index >= static_cast<std::int64_t>(m_config->rules.size())))
        return;
    m_selectedIndex = index;
    emit changed();
}

void HomePageState::remember(UndoHistory::Action action, const std::string& typing)
{
    // Before the first load there is nothing to go back to: the working
    // configuration, once there, is never none again.
    if (m_config)
        m_history.record({*m_config, m_selectedIndex}, std::move(action), typing, m_services->now());
}

std::optional<UndoHistory::Action> HomePageState::undo()
{
    if (!m_config)
        return std::nullopt;
    auto past = m_history.undo({*m_config, m_selectedIndex});
    if (!past)
        return std::nullopt;
    restore(std::move(past->snapshot));
    return std::move(past->action);
}

std::optional<UndoHistory::Action> HomePageState::redo()
{
    if (!m_config)
        return std::nullopt;
    auto future = m_history.redo({*m_config, m_selectedIndex});
    if (!future)
        return std::nullopt;
    restore(std::move(future->snapshot));
    return std::move(future->action);
}

void HomePageState::restore(UndoHistory::Snapshot snapshot)
{
    const WendrelConfig present = *std::exchange(m_config, std::move(snapshot.config));
    const auto count = static_cast<std::int64_t>(m_config->rules.size());
    const auto changedRule = firstChangedRule(present.rules, m_config->rules);
    m_selectedIndex = changedRule ? static_cast<std::int64_t>(*changedRule) : snapshot.selectedIndex;
    m_selectedIndex = count == 0 ? 0 : std::clamp<std::int64_t>(m_selectedIndex, 0, count - 1);
    emit changed();
    if (m_config->settings != present.settings)
        emit themeModeChanged(m_config->settings.themeMode);
}

PortRule HomePageState::newRuleTemplate()
{
    static const PortRule rule{
        .name = "New rule",
        .sourceHost = "127.0.0.1",
        .sourcePort = 9000,
        .targetHost = "127.0.0.1",
        .targetPort = 9001,
        .command = "python3",
        .args = {"-m", "http.server", "9001"},
        .cwd = std::nullopt,
        .env = {},
        .idleTimeoutSeconds = 300,
        .startupTimeoutSeconds = 60,
        .gracefulShutdownSeconds = 5,
        .readiness = {.type = ReadinessType::healthUrl,
                      .url = "http://127.0.0.1:9001/",
                      .regex = std::nullopt,
                      .intervalMs = 500,
                      .expectedStatus = 200},
        .enabled = true,
        .mcp = false,
    };
    return rule;
}

} // namespace wendrel::gui
