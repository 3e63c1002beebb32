#include "home/home_page.h"

#include "controls/button.h"
#include "controls/announcer.h"
#include "controls/control_support.h"
#include "controls/quiet_accessibility.h"
#include "controls/snackbar.h"
#include "controls/text_field.h"
#include "home/close_guard.h"
#include "home/header.h"
#include "home/rule_editor.h"
#include "home/rule_list.h"
#include "home/status_polling.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <functional>

namespace wendrel::gui {
namespace {

constexpr int pageMargin = Spacing::pageMargin;
constexpr int gap = Spacing::betweenPanels;
constexpr int headerRowFormMinWidth = 980;
constexpr int wideLayoutMinWidth = 1100;
constexpr int narrowListHeight = 240;
constexpr int wideListWidth = 340;
// The least height the editor gets: its heading, address and status chips, and
// the first three rows of the form (the third holds the four-line arguments box)
// within its margins. A lower window scrolls the page instead of squeezing the
// editor down to its heading.
constexpr int usableEditorHeight = 440;
constexpr int scrollStep = 20; // per wheel line, as the editor's own scroll area

void startDetached(QCoro::Task<> task, QObject* context)
{
    // The action runs on; dropping its result is fine, it reports through the state.
    QCoro::connect(std::move(task), context, [] {});
}

// The page as assistive technology sees it: besides its parts, its enabled actions
// (Undo and Redo), which no button shows and otherwise only keys reach.
class PageAccessible : public QAccessibleWidget {
public:
    explicit PageAccessible(QWidget* page) : QAccessibleWidget(page, QAccessible::Pane) {}

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        for (const QAction* action : widget()->actions()) {
            if (action->isEnabled())
                names << action->text();
        }
        return names;
    }

    void doAction(const QString& name) override
    {
        if (QAction* action = find(name)) {
            action->trigger();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (const QAction* action = find(name))
            return {action->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAction* find(const QString& name) const
    {
        for (QAction* action : widget()->actions()) {
            if (action->isEnabled() && action->text() == name)
                return action;
        }
        return nullptr;
    }
};

// An action as undo and redo name it: "edit of Name", "removal of rule Docs".
QString describe(const UndoHistory::Action& action)
{
    const QString rule = QString::fromStdString(action.rule);
    switch (action.kind) {
    case UndoHistory::Action::Kind::edit: {
        const QString label = RuleEditor::labelOf(action.field);
        return label.isEmpty() ? QStringLiteral("edit of rule %1").arg(rule) : QStringLiteral("edit of %1").arg(label);
    }
    case UndoHistory::Action::Kind::addRule: return QStringLiteral("addition of rule %1").arg(rule);
    case UndoHistory::Action::Kind::removeRule: return QStringLiteral("removal of rule %1").arg(rule);
    case UndoHistory::Action::Kind::settings: return QStringLiteral("change of the theme");
    case UndoHistory::Action::Kind::reload: return QStringLiteral("refresh");
    }
    return {};
}

QAccessibleInterface* pageAccessible(const QString&, QObject* object)
{
    if (auto* page = qobject_cast<HomePage*>(object))
        return new PageAccessible(page);
    return nullptr;
}

} // namespace

// The page's parts. They are kept between drawings and brought up to date from
// the state, which is what a fresh drawing with the same identities would give.
class HomePage::Parts {
public:
    Header* header;
    RuleListPanel* list;
    EmptyPanel* empty;
    QPointer<RuleEditor> editor;
    std::string editorId;
    QShortcut* saveShortcut;
    QAction* undo;
    QAction* redo;
    QScrollBar* scrollBar;
    QMetaObject::Connection focusFollower;
    Snackbar* snackbar = nullptr;
};

HomePage::HomePage(std::shared_ptr<HomeServices> services, QWidget* parent)
    : QWidget(parent)
    , m_state(new HomePageState(std::move(services), this))
    , m_parts(std::make_unique<Parts>())
{
    // Before anything asks for the page's accessible interface (naming it does),
    // which is then kept for its lifetime.
    static const bool accessible = (QAccessible::installFactory(&pageAccessible), true);
    Q_UNUSED(accessible);
    setObjectName("homePage");
    setAccessibleName("wendrel");
    // The gradient covers every pixel: what lies behind the page need not be drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_state->setDialogParent(this);
    // Reading the file runs off this thread: started first, it goes on while the
    // page is being built. Whatever it has done by the end of the constructor is
    // drawn there; what comes later arrives through changed().
    startDetached(m_state->load(), this);
    m_parts->header = new Header(this);
    m_parts->list = new RuleListPanel(this);
    m_parts->empty = new EmptyPanel(this);

    connectHeader();
    addShortcuts();
    addUndoActions();
    addScrollBar();
    // Made last, so that it lies above the panels it is shown over.
    addSnackbarAndFollowTheState();
    render();
}

// The header's buttons and the list's requests, to the state's actions.
void HomePage::connectHeader()
{
    Header* header = m_parts->header;
    connect(header, &Header::refreshPressed, this, [this] { startDetached(m_state->load(), this); });
    connect(header, &Header::savePressed, this, [this] { startDetached(m_state->save(), this); });
    connect(header, &Header::settingsPressed, this, [this] { startDetached(m_state->openSettings(), this); });
    connect(header, &Header::addRulePressed, this, &HomePage::addRule);
    connect(&m_parts->list->view(), &RuleListView::selectRequested, m_state, &HomePageState::select);
    connect(&m_parts->list->view(), &RuleListView::removeRequested, this, &HomePage::removeRule);
}

// The window's keys, each header button's told in its tool tip.
void HomePage::addShortcuts()
{
    Header* header = m_parts->header;
    const auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, action);
        return s;
    };
    m_parts->saveShortcut = shortcut(QKeySequence::Save, [this] {
        if (!m_state->saving())
            startDetached(m_state->save(), this);
    });
    const QKeySequence refreshKey(Qt::Key_F5);
    const QKeySequence addRuleKey(Qt::CTRL | Qt::Key_N);
    const QKeySequence settingsKey(Qt::CTRL | Qt::Key_Comma);
    shortcut(refreshKey, [this] { startDetached(m_state->load(), this); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { startDetached(m_state->load(), this); });
    shortcut(addRuleKey, [this] { addRule(); });
    shortcut(settingsKey, [this] { startDetached(m_state->openSettings(), this); });
    shortcut(QKeySequence::Find, [this] { m_parts->list->openSearch(); });
    // As the window's close button: unsaved edits are not written.
    for (const Qt::Key key : {Qt::Key_Q, Qt::Key_W})
        shortcut(QKeySequence(Qt::CTRL | key), [this] { window()->close(); });
    // Each header button's tool tip tells its key.
    header->saveButton()->setShortcutHint(m_parts->saveShortcut->key());
    header->refreshButton()->setShortcutHint(refreshKey);
    header->addRuleButton()->setShortcutHint(addRuleKey);
    header->settingsButton()->setShortcutHint(settingsKey);
}

void HomePage::addUndoActions()
{
    // Undo and redo for the whole window, text fields included; actions rather than
    // bare shortcuts, so that assistive technology finds them on the page.
    using Verb = std::function<std::optional<UndoHistory::Action>()>;
    const auto action = [this](const QString& text, const QList<QKeySequence>& keys, Verb verb, QString did) {
        auto* a = new QAction(text, this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        // A screen reader hears nothing of a shortcut, nor of a text replaced: it is
        // told what was taken back or brought again, and where the focus is.
        connect(a, &QAction::triggered, this, [this, verb = std::move(verb), did = std::move(did)] {
            if (const std::optional<UndoHistory::Action> step = verb())
                m_parts->header->announcer()->announceWithFocus(did + QStringLiteral(": ") + describe(*step));
        });
        addAction(a);
        return a;
    };
    m_parts->undo = action("Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] { return m_state->undo(); },
                           QStringLiteral("Undid"));
    m_parts->redo = action("Redo", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
                           [this] { return m_state->redo(); }, QStringLiteral("Redid"));
}

void HomePage::addScrollBar()
{
    // In the right margin, beside the panels rather than over them: the page keeps
    // its width whether it scrolls or not. Wheels turned over a part that does not
    // scroll itself reach the page (wheelEvent()).
    auto* bar = m_parts->scrollBar = new QScrollBar(Qt::Vertical, this);
    bar->setObjectName("pageScrollBar");
    bar->setAccessibleName("Page");
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setSingleStep(scrollStep);
    // Its style decides its width, which the first arrangement already needs.
    support::applyScrollBarTheme(bar, ThemeContext::of(this));
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, this, [this] { arrange(); });
    m_parts->focusFollower = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        keepInView(now);
        placeSnackbar();
    });
}

// The snackbar, the close guard and the polling, and what the page does when the
// state changes.
void HomePage::addSnackbarAndFollowTheState()
{
    m_parts->snackbar = new Snackbar(this);
    connect(m_state, &HomePageState::transientMessage, this,
            [this](const QString& text, std::chrono::milliseconds shownFor) {
                placeSnackbar();
                m_parts->snackbar->showMessage(text, shownFor);
            });

    connect(m_state, &HomePageState::changed, this, [this] { render(); });
    connect(m_state, &HomePageState::statusChanged, this, [this] { showStatus(); });
    connect(m_state, &HomePageState::announcement, m_parts->header->announcer(), &Announcer::announce);
    m_closeGuard = new CloseGuard(*m_state, this);
    m_statusPolling = new StatusPolling(*m_state, this);
}

HomePage::~HomePage()
{
    // Results still on their way find the page gone and change nothing.
    m_state->setShown(false);
    // QWidget's destructor moves the focus out of the page, when this is no page
    // any more.
    disconnect(m_parts->focusFollower);
}

void HomePage::render()
{
    Parts& p = *m_parts;
    const auto path = m_state->configPath();
    const QString pathText = path ? QString::fromStdString(*path) : QStringLiteral("(no home directory)");
    const auto& error = m_state->error();
    p.header->present(pathText, m_state->saving(),
                      error ? std::optional<QString>(QString::fromStdString(*error)) : std::nullopt);
    p.saveShortcut->setEnabled(!m_state->saving());
    p.undo->setEnabled(m_state->canUndo());
    p.redo->setEnabled(m_state->canRedo());
    p.list->present(m_state->config(), m_state->status(), m_state->selectedIndex());

    const PortRule* rule = m_state->selectedRule();
    bool editorReplaced = false;
    std::optional<QString> focused;
    std::optional<RuleEditor::Typing> typing;
    if (!rule) {
        if (p.editor) {
            p.editor->hide();
            p.editor->deleteLater();
            p.editorId.clear();
        }
        p.empty->show();
    } else {
        const std::string id = rule->id();
        if (!p.editor || id != p.editorId) {
            // Another identity: a fresh editor from the new rule. The old one may be
            // the sender of the change that brought us here, so it goes later, and
            // the field being typed in keeps the keyboard, and its caret, in the new
            // editor.
            if (p.editor) {
                focused = p.editor->focusedFieldLabel();
                typing = p.editor->typing();
                p.editor->hide();
                p.editor->deleteLater();
            }
            // Made and filled while hidden, without a word to assistive technology:
            // see QuietAccessibility.
            const QuietAccessibility quiet;
            p.editor = new RuleEditor([this](PortRule changed) { m_state->updateSelectedRule(std::move(changed)); },
                                      this);
            connect(p.editor, &RuleEditor::formScrolled, this, &HomePage::placeSnackbar);
            p.editorId = id;
            editorReplaced = true;
            p.snackbar->raise(); // the new editor came in above it
            presentEditor(*rule);
        } else {
            presentEditor(*rule);
        }
        p.empty->hide();
    }
    // A hidden page is laid out by the resize event that comes with its showing;
    // laying it out before would only be done again.
    if (isVisible())
        arrange();
    // A new editor appears once it has its place.
    if (editorReplaced) {
        p.editor->show();
        if (focused)
            p.editor->focusField(*focused);
        if (typing)
            p.editor->continueTyping(*typing);
    }
}

void HomePage::showStatus()
{
    Parts& p = *m_parts;
    p.list->present(m_state->config(), m_state->status(), m_state->selectedIndex());
    if (const PortRule* rule = m_state->selectedRule(); rule && p.editor)
        presentEditor(*rule);
}

void HomePage::presentEditor(const PortRule& rule)
{
    const WendrelConfig& config = *m_state->config();
    m_parts->editor->present(rule, m_state->findRuleStatus(rule),
                             {.host = config.host, .port = config.port, .runsOtherFile = m_state->daemonRunsOtherFile()});
}

void HomePage::removeRule(std::int64_t index)
{
    const auto& config = m_state->config();
    if (!config || index < 0 || static_cast<std::size_t>(index) >= config->rules.size() || config->rules.size() < 2)
        return;
    // Said first: the card that becomes current is told next, as the list's focus.
    const QString name = QString::fromStdString(config->rules[static_cast<std::size_t>(index)].name);
    m_parts->header->announcer()->announce(QStringLiteral("Removed rule %1.").arg(name));
    m_state->removeRule(index);
}

void HomePage::addRule()
{
    m_state->addRule();
    // Shown even when a search would pass it over: the user sees what they added.
    m_parts->list->alsoShow(m_state->selectedIndex());
    // The user names the new rule next: the name is ready to be typed over.
    if (RuleEditor* editor = m_parts->editor) {
        if (TextField* name = editor->field("Name")) {
            name->setFocus(Qt::OtherFocusReason);
            name->setCaret({.position = static_cast<int>(name->text().size()), .anchor = 0});
        }
    }
}

void HomePage::arrange()
{
    Parts& p = *m_parts;
    const int innerWidth = width() - 2 * pageMargin;
    const int headerHeight = p.header->arrange(innerWidth, window()->width() >= headerRowFormMinWidth);
    const int panelsHeight = innerWidth >= wideLayoutMinWidth ? usableEditorHeight
                                                              : narrowListHeight + gap + usableEditorHeight;
    const int contentHeight = std::max(height(), pageMargin + headerHeight + gap + panelsHeight + pageMargin);
    QScrollBar* bar = p.scrollBar;
    {
        // The value changes here only because the range did: this arrangement
        // already takes it into account.
        const QSignalBlocker blocker(bar);
        bar->setRange(0, contentHeight - height());
        bar->setPageStep(height());
    }
    const int extent = bar->sizeHint().width();
    bar->setGeometry(width() - (pageMargin + extent) / 2, pageMargin, extent, std::max(0, height() - 2 * pageMargin));
    bar->setVisible(bar->maximum() > 0);

    const QRect inner =
        QRect(0, -bar->value(), width(), contentHeight).adjusted(pageMargin, pageMargin, -pageMargin, -pageMargin);
    p.header->setGeometry(inner.left(), inner.top(), inner.width(), headerHeight);

    const QRect area(inner.left(), inner.top() + headerHeight + gap, inner.width(),
                     std::max(0, inner.height() - headerHeight - gap));
    QRect listRect;
    QRect editorRect;
    if (area.width() >= wideLayoutMinWidth) {
        listRect = QRect(area.left(), area.top(), wideListWidth, area.height());
        editorRect = QRect(area.left() + wideListWidth + gap, area.top(), area.width() - wideListWidth - gap,
                           area.height());
    } else {
        listRect = QRect(area.left(), area.top(), area.width(), narrowListHeight);
        editorRect = QRect(area.left(), area.top() + narrowListHeight + gap, area.width(),
                           std::max(0, area.height() - narrowListHeight - gap));
    }
    m_wide = area.width() >= wideLayoutMinWidth;
    p.list->setGeometry(listRect);
    p.empty->setGeometry(editorRect);
    if (p.editor)
        p.editor->setGeometry(editorRect);
    placeSnackbar();
}

void HomePage::placeSnackbar()
{
    if (!m_parts->snackbar)
        return; // not made yet
    // Never over the control the user is at: a field typed in stays in sight. The
    // focus on the snackbar's own button (pressed, say) leaves it where it is.
    QWidget* widget = QApplication::focusWidget();
    if (widget && m_parts->snackbar->isAncestorOf(widget))
        return;
    QRect focused;
    if (widget && isAncestorOf(widget))
        focused = QRect(widget->mapTo(this, QPoint(0, 0)), widget->size());
    m_parts->snackbar->placeIn(rect(), focused);
}

void HomePage::keepInView(QWidget* focused)
{
    Parts& p = *m_parts;
    // A click's own target is under the pointer already; moving it away while the
    // button is down would turn the click into a drag.
    if (!focused || focused == this || !isAncestorOf(focused) || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    // The form scrolls first: where the field stands in the page depends on it.
    QWidget* control = focused;
    if (p.editor && p.editor->isAncestorOf(focused))
        control = p.editor->keepInView(focused);
    QScrollBar* bar = p.scrollBar;
    if (bar->maximum() == 0)
        return;
    QWidget* panel = control;
    while (panel->parentWidget() != this)
        panel = panel->parentWidget();
    // The whole panel, so that the fields around the focused one show too, with
    // the margin around it where there is room; else at least the control itself.
    const QRect panelRect = panel->geometry();
    QRect wanted(control->mapTo(this, QPoint(0, 0)), control->size());
    for (const QRect& candidate : {panelRect.adjusted(0, -pageMargin, 0, pageMargin), panelRect}) {
        if (candidate.height() <= height()) {
            wanted = candidate;
            break;
        }
    }
    int shift = 0;
    if (wanted.bottom() >= height())
        shift = wanted.bottom() + 1 - height();
    if (wanted.top() - shift < 0)
        shift = wanted.top();
    bar->setValue(bar->value() + shift);
}

void HomePage::showEvent(QShowEvent* event)
{
    // The window is whatever the page ended up in once it is shown.
    m_closeGuard->guard(window());
    m_statusPolling->watch(window());
    QWidget::showEvent(event);
}

bool HomePage::event(QEvent* event)
{
    if (support::takesThemeAgain(event))
        support::applyScrollBarTheme(m_parts->scrollBar, ThemeContext::of(this));
    return QWidget::event(event);
}

void HomePage::resizeEvent(QResizeEvent*)
{
    arrange();
}

void HomePage::wheelEvent(QWheelEvent* event)
{
    if (m_parts->scrollBar->isVisible())
        QCoreApplication::sendEvent(m_parts->scrollBar, event);
    else
        event->ignore();
}

void HomePage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Theme& theme = ThemeContext::of(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0.0, theme.page.gradientStart);
    gradient.setColorAt(0.5, theme.page.gradientMiddle);
    gradient.setColorAt(1.0, theme.page.gradientEnd);
    painter.fillRect(rect(), gradient);
}

Header& HomePage::header()
{
    return *m_parts->header;
}

RuleListPanel& HomePage::ruleList()
{
    return *m_parts->list;
}

EmptyPanel& HomePage::emptyPanel()
{
    return *m_parts->empty;
}

RuleEditor* HomePage::editor()
{
    return m_parts->editor;
}

QScrollBar& HomePage::scrollBar()
{
    return *m_parts->scrollBar;
}

Snackbar& HomePage::snackbar()
{
    return *m_parts->snackbar;
}

} // namespace wendrel::gui
