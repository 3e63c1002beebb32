#include "home/rule_list_model.h"

#include <algorithm>

namespace wendrel::gui {

void RuleListModel::update(const ImmutableList<PortRule>& rules, const std::optional<DaemonStatus>& status,
                           std::int64_t selectedIndex)
{
    const bool statusChanged = status != m_status.status();
    RuleStatusIndex oldStatus = statusChanged ? std::exchange(m_status, RuleStatusIndex(status)) : RuleStatusIndex();
    if (rules.size() != m_rules.size() || (rules.size() > 1) != canRemove()) {
        // Rows came or went: cheap to lay out again, and rare (add, remove, reload).
        beginResetModel();
        m_rules = rules;
        m_selectedIndex = selectedIndex;
        endResetModel();
        return;
    }

    const std::int64_t oldSelected = m_selectedIndex;
    const ImmutableList<PortRule> old = std::exchange(m_rules, rules);
    m_selectedIndex = selectedIndex;
    std::vector<int> changed;
    const auto changedRow = [&](std::int64_t row) {
        if (row >= 0 && row < rowCount())
            changed.push_back(static_cast<int>(row));
    };
    if (oldSelected != selectedIndex) {
        changedRow(oldSelected);
        changedRow(selectedIndex);
    }
    // Unchanged rules are the very same objects: comparing pointers finds the edited
    // ones without looking into any rule, and whole blocks of them at a time.
    if (!old.sharesStorageWith(m_rules)) {
        for (const std::size_t row : m_rules.positionsNotSharedWith(old))
            changedRow(static_cast<std::int64_t>(row));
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

int RuleListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rules.size());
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
