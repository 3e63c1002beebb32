#pragma once

#include "base/precondition.h"
#include "config/wendrel_config.h"
#include "status/rule_status_index.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace wendrel::gui {

// The rules of the working configuration as list rows, each with its status line.
// The page hands it every new snapshot; it tells the view only what changed, so a
// keystroke in the editor (one rule replaced, the others shared) repaints one card,
// whatever the number of rules, and a new status the cards whose line it changed.
class RuleListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // RemovableRole: whether the row's card carries a delete button.
    enum Role { NameRole = Qt::UserRole + 1, PortsRole, StatusLineRole, SelectedRole, RemovableRole };

    using QAbstractListModel::QAbstractListModel;

    void update(const ImmutableList<PortRule>& rules, const std::optional<DaemonStatus>& status,
                std::int64_t selectedIndex);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    bool isSelected(int row) const { return row == m_selectedIndex; }
    // The selected rule's row, or -1 when no row is selected.
    int selectedRow() const
    {
        return m_selectedIndex >= 0 && m_selectedIndex < rowCount() ? static_cast<int>(m_selectedIndex) : -1;
    }
    // Cards carry a delete button only while more than one rule is left.
    bool canRemove() const { return m_rules.size() > 1; }

private:
    const PortRule& rule(int row) const
    {
        WENDREL_ASSERT(row >= 0 && row < rowCount());
        return m_rules[static_cast<std::size_t>(row)];
    }
    // Tells the view of `rows`, in any order, each as often as it comes.
    void tellChanged(std::vector<int> rows);
    // The status message of the rule's entry, or "daemon not reached" when there
    // is none.
    QString statusLine(const PortRule& rule) const;
    static QString portsLine(const PortRule& rule);

    ImmutableList<PortRule> m_rules;
    RuleStatusIndex m_status;
    std::int64_t m_selectedIndex = -1;
};

} // namespace wendrel::gui
