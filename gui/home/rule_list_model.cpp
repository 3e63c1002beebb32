#include "home/rule_list_model.h"

namespace wendrel::gui {

void RuleListModel::update(const ImmutableList<PortRule>& rules, const std::optional<DaemonStatus>& status,
                           std::int64_t selectedIndex)
{
    const bool statusChanged = status != m_status.status();
    if (statusChanged)
        m_status = RuleStatusIndex(status);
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
    if (statusChanged) {
        if (!m_rules.empty())
            emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    const auto changedRow = [&](std::int64_t row) {
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    };
    if (oldSelected != selectedIndex) {
        changedRow(oldSelected);
        changedRow(selectedIndex);
    }
    if (old.sharesStorageWith(m_rules))
        return;
    // Unchanged rules are the very same objects: comparing pointers finds the edited
    // ones without looking into any rule, and whole blocks of them at a time.
    for (const std::size_t row : m_rules.positionsNotSharedWith(old))
        changedRow(static_cast<std::int64_t>(row));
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
