#pragma once

#include "home/home_page_state.h"

#include <QWidget>

#include <memory>

class QScrollBar;

namespace wendrel::gui {

class CloseGuard;
class EmptyPanel;
class Header;
class RuleEditor;
class RuleListPanel;
class Snackbar;
class StatusPolling;

// The application's only page: the gradient background, the header card with its
// four actions, the rule list and the rule editor (or the empty panel), and a
// snackbar for the state's transient messages. It owns the
// page's state and draws itself again from it after every change; its parts only
// show what the state holds and call its actions. Loading starts when the page is
// created.
//
// A window too low for the header, the list and an editor that shows a few rows of
// its form scrolls the page as a whole, and whatever takes the keyboard focus
// other than by a click is scrolled into view.
//
// The window the page is shown in closes only once no edits would be lost, or
// the user said what becomes of them (see CloseGuard). While it is in view, the
// daemon's status is refreshed on its own (see StatusPolling), and a refresh
// redraws only the cards and chips whose status changed.
class HomePage : public QWidget {
    Q_OBJECT

public:
    explicit HomePage(std::shared_ptr<HomeServices> services, QWidget* parent = nullptr);
    ~HomePage() override;

    HomePageState& state() { return *m_state; }

    // The parts as drawn now, for tests and the start-up probe.
    Header& header();
    RuleListPanel& ruleList();
    EmptyPanel& emptyPanel();
    RuleEditor* editor(); // none while no rule is selected
    Snackbar& snackbar();
    bool isWideLayout() const { return m_wide; }
    // Shown while the window is too low for the whole page.
    QScrollBar& scrollBar();
    StatusPolling& statusPolling() { return *m_statusPolling; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The constructor's steps, in order.
    void connectHeader();
    void addShortcuts();
    void addUndoActions();
    void addScrollBar();
    void addSnackbarAndFollowTheState();
    void render();
    // Draws again what shows the status, and nothing else.
    void showStatus();
    void presentEditor(const PortRule& rule);
    void arrange();
    void addRule();
    // Removes the rule at `index`, as the list asks, and says which went.
    void removeRule(std::int64_t index);
    void keepInView(QWidget* focused);
    void placeSnackbar();

    class Parts;
    HomePageState* m_state;
    std::unique_ptr<Parts> m_parts;
    bool m_wide = false;
    CloseGuard* m_closeGuard;
    StatusPolling* m_statusPolling;
};

} // namespace wendrel::gui
