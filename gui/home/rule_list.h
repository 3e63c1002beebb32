#pragma once

#include "home/rule_list_model.h"

#include "controls/panel.h"

#include <QListView>
#include <QStyledItemDelegate>

class QStackedLayout;
class QTimer;

namespace wendrel::gui {

class Announcer;
class Label;
class TextField;

// Paints one rule as a card: name in bold with a delete button while more than one
// rule is left, the ports line, and the status line. Cards are painted, not
// widgets, so thousands of rules cost nothing until they scroll into view.
class RuleCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int gap = Spacing::betweenCards;
    static constexpr int padding = Spacing::cardPadding;
    static constexpr int radius = Shape::cardRadius;
    static constexpr int deleteButtonSize = 40;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a row's card and its delete button lie, given the row's rectangle.
    static QRect cardRect(const QRect& rowRect);
    QRect deleteButtonRect(const QRect& rowRect, const QFont& font) const;

    void setHoveredDelete(int row) { m_hoveredDelete = row; }

private:
    int rowLineHeight(const QFont& font, bool withButton) const;
    int m_hoveredDelete = -1;
};

// The scrolling list of cards. A press on a card selects its rule; a press on a
// card's delete button removes that rule and never counts as a press on the card.
//
// From the keyboard the focused card is always the selected one: the arrow keys,
// Home, End, Page Up, Page Down and typing a rule's first letters select the card
// they move to, and Delete removes the selected card where its delete button shows.
class RuleListView : public QListView {
    Q_OBJECT

public:
    explicit RuleListView(QWidget* parent = nullptr);

    RuleListModel& ruleModel() { return m_model; }
    RuleCardDelegate& delegate() { return m_delegate; }
    // The card's and its delete button's place in viewport coordinates (for tests).
    QRect cardRectOf(int row) const;
    QRect deleteButtonRectOf(int row) const;
    // Puts the keyboard's current card on the selected one, after the model changed.
    void followSelection();
    // What a delete button's tool tip says: its name and its key.
    static QString deleteButtonToolTip();

signals:
    // For the rule at this position in the configuration, whatever its row.
    void selectRequested(std::int64_t ruleIndex);
    void removeRequested(std::int64_t ruleIndex);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    enum class Target { none, card, deleteButton };
    // Tells assistive technology that the current card has the focus.
    void notifyCurrentFocused();
    std::pair<int, Target> hit(const QPoint& viewportPos) const;

    RuleListModel m_model;
    RuleCardDelegate m_delegate;
    std::pair<int, Target> m_pressed{-1, Target::none};
    bool m_following = false;
};

// The rule list's panel: dark teal, rounded, holding the cards or "No rules yet".
//
// Ctrl+F (the page's key) opens a search field above the cards, "Find rules": the
// list then shows only the cards whose rule the text finds (see RuleSearch), in
// their order, and the field's supporting text says how many ("12 of 10,000
// rules"), which screen readers hear once typing pauses. Down or Enter in the
// field takes the keyboard to the first card; Escape, in the field or in the list,
// clears and closes the search and brings the selected rule into view. Closed, the
// panel holds the cards alone.
class RuleListPanel : public Panel {
    Q_OBJECT

public:
    explicit RuleListPanel(QWidget* parent = nullptr);

    void present(const std::optional<WendrelConfig>& config, const std::optional<DaemonStatus>& status,
                 std::int64_t selectedIndex);
    RuleListView& view() { return *m_view; }

    // Shows the search field, or takes the keyboard back to it, its text selected.
    void openSearch();
    void closeSearch();
    bool isSearching() const;
    // Shows the rule at `ruleIndex` in the configuration beside what the search
    // finds, until the search changes: a rule just added, for the user to see.
    void alsoShow(std::int64_t ruleIndex);
    TextField& searchField() { return *m_searchField; }
    // "12 of 10,000 rules"
    QString matchCountText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search(const QString& text);
    void showMatchCount();

    RuleListView* m_view;
    Label* m_empty;
    QStackedLayout* m_stack;
    Panel* m_searchRow;
    TextField* m_searchField;
    Label* m_matchCount;
    Announcer* m_announcer;
    QTimer* m_countPause;
};

} // namespace wendrel::gui
