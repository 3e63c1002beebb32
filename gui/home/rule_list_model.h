#pragma once

#include "base/precondition.h"
#include "config/wendrel_config.h"
#include "home/rule_search.h"
#include "status/rule_status_index.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace wendrel::gui {

// The rules of the working configuration as list rows, each with its status line.
// The page hands it every new snapshot; it tells the view only what changed, so a
// keystroke in the editor (one rule replaced, the others shared) repaints one card,
// whatever the number of rules, and a new status the cards whose line it changed.
//
// A search shows only the rules it finds, in their order, and whatever the page
// asked to show beside them (a rule just added); rows are then no longer the
// rules' positions in the configuration, which ruleIndex() and rowOf() translate.
// The search holds for every snapshot after it, until another replaces it.
class RuleListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // RemovableRole: whether the row's card carries a delete button.
    enum Role { NameRole = Qt::UserRole + 1, PortsRole, StatusLineRole, SelectedRole, RemovableRole };

    using QAbstractListModel::QAbstractListModel;

    void update(const ImmutableList<PortRule>& rules, const std::optional<DaemonStatus>& status,
                std::int64_t selectedIndex);
    // Shows only the rules `search` finds, and the rule at `alsoShown` (a position
    // in the configuration) whether it matches or not.
    void setSearch(RuleSearch search, std::optional<std::size_t> alsoShown = std::nullopt);
    const RuleSearch& search() const { return m_search; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The rules in the configuration, shown or not.
    std::size_t ruleCount() const { return m_rules.size(); }
    // The position in the configuration of the rule at `row`, or -1 for no row.
    std::int64_t ruleIndex(int row) const;
    // The row of the rule at `ruleIndex` in the configuration, or -1 when it is
    // not shown.
    int rowOf(std::int64_t ruleIndex) const;
    bool isSelected(int row) const { return row >= 0 && row < rowCount() && ruleIndex(row) == m_selectedIndex; }
    // The selected rule's row, or -1 when no row is selected (or it is not shown).
    int selectedRow() const { return rowOf(m_selectedIndex); }
    // Cards carry a delete button only while more than one rule is left in the
    // configuration, however many are shown.
    bool canRemove() const { return m_rules.size() > 1; }

private:
    const PortRule& rule(int row) const
    {
        WENDREL_ASSERT(row >= 0 && row < rowCount());
        return m_rules[static_cast<std::size_t>(ruleIndex(row))];
    }
    bool isShown(std::size_t ruleIndex) const;
    // Works out which rules the search shows for `rules`, from what it showed of
    // `before` where the two share rules: whether that changed.
    bool applySearch(const ImmutableList<PortRule>& rules, const ImmutableList<PortRule>& before);
    // Tells the view of `rows`, in any order, each as often as it comes.
    void tellChanged(std::vector<int> rows);
    // The status message of the rule's entry, or "daemon not reached" when there
    // is none.
    QString statusLine(const PortRule& rule) const;
    static QString portsLine(const PortRule& rule);

    ImmutableList<PortRule> m_rules;
    RuleStatusIndex m_status;
    std::int64_t m_selectedIndex = -1;
    RuleSearch m_search;
    std::optional<std::size_t> m_alsoShown;
    // With a search: whether each rule matches it, and the positions of the rules
    // shown, in order (one per row).
    std::vector<bool> m_matches;
    std::vector<std::size_t> m_shown;
};

} // namespace wendrel::gui
