#include "home/rule_list_model.h"

#include <algorithm>

namespace wendrel::gui {

void RuleListModel::update(const ImmutableList<PortRule>& rules, const std::optional<DaemonStatus>& status,
                           std::int64_t selectedIndex)
{
    const bool statusChanged = status != m_status.status();
    RuleStatusIndex oldStatus = statusChanged ? std::exchange(m_status, RuleStatusIndex(status)) : RuleStatusIndex();
    if (m_alsoShown && *m_alsoShown >= rules.size())
        m_alsoShown.reset(); // rules went: positions mean others now
    if (rules.size() != m_rules.size() || (rules.size() > 1) != canRemove()) {
        // Rows came or went: cheap to lay out again, and rare (add, remove, reload).
        beginResetModel();
        const ImmutableList<PortRule> old = std::exchange(m_rules, rules);
        applySearch(m_rules, old);
        m_selectedIndex = selectedIndex;
        endResetModel();
        return;
    }

    const std::int64_t oldSelected = m_selectedIndex;
    const ImmutableList<PortRule> old = m_rules;
    if (!old.sharesStorageWith(rules) && applySearch(rules, old)) {
        // An edit took a rule out of what the search finds, or brought one in.
        beginResetModel();
        m_rules = rules;
        m_selectedIndex = selectedIndex;
        endResetModel();
        return;
    }
    m_rules = rules;
    m_selectedIndex = selectedIndex;
    std::vector<int> changed;
    const auto changedRule = [&](std::int64_t ruleIndex) {
        if (const int row = rowOf(ruleIndex); row >= 0)
            changed.push_back(row);
    };
    if (oldSelected != selectedIndex) {
        changedRule(oldSelected);
        changedRule(selectedIndex);
    }
    // Unchanged rules are the very same objects: comparing pointers finds the edited
    // ones without looking into any rule, and whole blocks of them at a time.
    if (!old.sharesStorageWith(m_rules)) {
        for (const std::size_t index : m_rules.positionsNotSharedWith(old))
            changedRule(static_cast<std::int64_t>(index));
    }
    // The daemon's state changes by itself, a few rules at a time: the cards whose
    // line reads the same are neither repainted nor told to assistive technology.
    if (statusChanged) {
        const auto line = [](const RuleStatusIndex& index, const PortRule& rule) {
            const RuleStatus* entry = index.find(rule.sourcePort);
            return entry ? &entry->message : nullptr;
        };
        for (int row = 0; row < rowCount(); ++row) {
            const std::string* was = line(oldStatus, rule(row));
            const std::string* is = line(m_status, rule(row));
            if ((was == nullptr) != (is == nullptr) || (was && *was != *is))
                changed.push_back(row);
        }
    }
    tellChanged(std::move(changed));
}

void RuleListModel::tellChanged(std::vector<int> rows)
{
    // Each row once, and each run of neighbours as one range: a daemon that went
    // away changes every card, told in one signal.
    std::ranges::sort(rows);
    const auto [last, end] = std::ranges::unique(rows);
    rows.erase(last, end);
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i + 1;
        while (j < rows.size() && rows[j] == rows[j - 1] + 1)
            ++j;
        emit dataChanged(index(rows[i]), index(rows[j - 1]));
        i = j;
    }
}

void RuleListModel::setSearch(RuleSearch search, std::optional<std::size_t> alsoShown)
{
    beginResetModel();
    m_search = std::move(search);
    m_alsoShown = alsoShown && *alsoShown < m_rules.size() ? alsoShown : std::nullopt;
    m_matches.clear();
    applySearch(m_rules, {});
    endResetModel();
}

bool RuleListModel::applySearch(const ImmutableList<PortRule>& rules, const ImmutableList<PortRule>& before)
{
    if (m_search.isEmpty()) {
        const bool was = !m_shown.empty() || !m_matches.empty();
        m_matches.clear();
        m_shown.clear();
        return was;
    }
    // Rules shared with the list searched before match as they did: only the
    // others are searched again, one rule for a keystroke in the editor.
    std::vector<bool> matches(rules.size(), false);
    if (m_matches.size() == rules.size() && before.size() == rules.size()) {
        matches = m_matches;
        for (const std::size_t i : rules.positionsNotSharedWith(before))
            matches[i] = m_search.matches(rules[i]);
    } else {
        for (std::size_t i = 0; i < rules.size(); ++i)
            matches[i] = m_search.matches(rules[i]);
    }
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (matches[i] || i == m_alsoShown)
            shown.push_back(i);
    }
    m_matches = std::move(matches);
    const bool changed = shown != m_shown;
    m_shown = std::move(shown);
    return changed;
}

bool RuleListModel::isShown(std::size_t ruleIndex) const
{
    return m_search.isEmpty() ? ruleIndex < m_rules.size() : std::ranges::binary_search(m_shown, ruleIndex);
}

std::int64_t RuleListModel::ruleIndex(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return m_search.isEmpty() ? row : static_cast<std::int64_t>(m_shown[static_cast<std::size_t>(row)]);
}

int RuleListModel::rowOf(std::int64_t ruleIndex) const
{
    if (ruleIndex < 0 || !isShown(static_cast<std::size_t>(ruleIndex)))
        return -1;
    if (m_search.isEmpty())
        return static_cast<int>(ruleIndex);
    return static_cast<int>(std::ranges::lower_bound(m_shown, static_cast<std::size_t>(ruleIndex)) - m_shown.begin());
}

int RuleListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(m_search.isEmpty() ? m_rules.size() : m_shown.size());
}

QVariant RuleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PortRule& r = rule(index.row());
    switch (role) {
    case NameRole:
        return QString::fromStdString(r.name);
    case PortsRole:
        return portsLine(r);
    case StatusLineRole:
        return statusLine(r);
    case SelectedRole:
        return isSelected(index.row());
    case RemovableRole:
        return canRemove();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(r.name) + ", " + portsLine(r) + ", " + statusLine(r);
    default:
        return {};
    }
}

QString RuleListModel::statusLine(const PortRule& rule) const
{
    const RuleStatus* entry = m_status.find(rule.sourcePort);
    return entry ? QString::fromStdString(entry->message) : QStringLiteral("daemon not reached");
}

QString RuleListModel::portsLine(const PortRule& rule)
{
    return QString::number(rule.sourcePort) + QStringLiteral(" -> ") + QString::number(rule.targetPort);
}

} // namespace wendrel::gui
