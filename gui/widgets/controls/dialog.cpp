#include "controls/dialog.h"

#include "controls/control_support.h"
#include "controls/label.h"
#include "coro/owner_guard.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace wendrel::gui {

namespace {

constexpr qreal radius = Shape::dialogRadius;
constexpr int padding = Spacing::dialogPadding;
constexpr int titleGap = Spacing::belowDialogTitle;
constexpr int actionsGap = Spacing::dialogPadding;
constexpr int actionSpacing = Spacing::betweenActions;
constexpr int narrowest = 280;
constexpr int widest = 560;
// Material's scrim: its colour at this opacity over whatever the dialog covers.
constexpr qreal scrimOpacity = 0.32;
// The least room kept between an embedded dialog and the edges of what it covers.
constexpr int scrimMargin = 24;

// Lies over the widget a dialog opens on, holding the dialog: dims what it covers,
// takes every press, wheel turn and hover meant for it, keeps the window's
// shortcuts from acting behind the dialog, and keeps the dialog centred as the
// covered widget is resized. A click on it, pressed and released outside the
// dialog, closes the dialog without a result, as Escape does.
class Scrim : public QWidget {
public:
    explicit Scrim(QWidget* covered)
        : QWidget(covered)
    {
        setObjectName(QStringLiteral("dialogScrim"));
        hide();
        covered->installEventFilter(this);
    }

    void open(QWidget* dialog)
    {
        m_dialog = dialog;
        setGeometry(parentWidget()->rect());
        raise();
        show();
        qApp->installEventFilter(this);
        place();
    }

    void close()
    {
        qApp->removeEventFilter(this);
        hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            place();
        } else if (event->type() == QEvent::Shortcut && !support::isWithin(watched, m_dialog)) {
            return true;
        }
        return false;
    }

    void resizeEvent(QResizeEvent*) override { place(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor scrim = Theme::rgba(ThemeContext::of(this).colors.scrim);
        scrim.setAlphaF(static_cast<float>(scrimOpacity));
        painter.fillRect(rect(), scrim);
    }

    // Presses and releases on the dialog that it leaves to its parent come here
    // too: only those outside it count.
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressedOutside = event->button() == Qt::LeftButton && isOutsideDialog(event);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        if (std::exchange(m_pressedOutside, false) && event->button() == Qt::LeftButton && isOutsideDialog(event))
            if (auto* dialog = qobject_cast<QDialog*>(m_dialog.data()))
                dialog->reject();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    bool isOutsideDialog(const QMouseEvent* event) const
    {
        return m_dialog && !m_dialog->geometry().contains(event->position().toPoint());
    }

    void place()
    {
        if (!m_dialog)
            return;
        const QRect room = rect().adjusted(scrimMargin, scrimMargin, -scrimMargin, -scrimMargin);
        const int width = std::clamp(m_dialog->sizeHint().width(), std::min(narrowest, room.width()),
                                     std::max(std::min(widest, room.width()), 1));
        const int wanted = m_dialog->hasHeightForWidth() ? m_dialog->heightForWidth(width)
                                                         : m_dialog->sizeHint().height();
        const int height = std::min(wanted, std::max(room.height(), 1));
        m_dialog->setGeometry(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, QSize(width, height), rect()));
    }

    QPointer<QWidget> m_dialog;
    bool m_pressedOutside = false;
};

// Modal while it is shown, also when it is a widget inside its parent's window
// (Qt tells of modality only for windows).
class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(Dialog* dialog) : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    // Asked each time: the interface may be made before the dialog is told it is
    // an alert.
    QAccessible::Role role() const override
    {
        return static_cast<const Dialog*>(widget())->isAlert() ? QAccessible::AlertMessage : QAccessible::Dialog;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = widget()->isModal() && widget()->isVisible();
        return state;
    }
};

QAccessibleInterface* dialogAccessible(const QString&, QObject* object)
{
    if (auto* dialog = qobject_cast<Dialog*>(object))
        return new DialogAccessible(dialog);
    return nullptr;
}

} // namespace

Dialog::Dialog(const QString& title, QWidget* parent)
    : QDialog(parent ? new Scrim(parent) : nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    , m_title(new Label(title, &TextStyles::headlineSmall, this))
    , m_content(new QVBoxLayout)
    , m_actions(new QHBoxLayout)
    , m_embedded(parent != nullptr)
{
    static const bool accessible = (QAccessible::installFactory(&dialogAccessible), true);
    Q_UNUSED(accessible);
    setModal(true);
    if (m_embedded) {
        // A widget inside the parent's window, not a window of its own; the scrim
        // that holds it goes with it.
        setWindowFlags(Qt::Widget);
        connect(this, &QObject::destroyed, parentWidget(), &QObject::deleteLater);
    } else {
        // The corners outside the rounded card stay clear.
        setAttribute(Qt::WA_TranslucentBackground);
        setMinimumWidth(narrowest);
        setMaximumWidth(widest);
    }
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setWordWrap(true);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(Spacing::betweenControls);
    m_actions->setContentsMargins(0, 0, 0, 0);
    m_actions->setSpacing(actionSpacing);
    m_actions->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addSpacing(titleGap);
    layout->addLayout(m_content);
    layout->addSpacing(actionsGap);
    layout->addLayout(m_actions);
    setTitle(title);
}

QString Dialog::title() const
{
    return m_title->text();
}

void Dialog::setTitle(const QString& title)
{
    m_title->setText(title);
    setWindowTitle(title);
    setAccessibleName(title);
}

Button* Dialog::addAction(const QString& label, Button::Kind kind, int result)
{
    auto* button = new Button(label, kind, this);
    m_actions->addWidget(button);
    connect(button, &Button::clicked, this, [this, result] { done(result); });
    return button;
}

void Dialog::setAlert(const QString& text)
{
    m_alert = true;
    setAccessibleDescription(text);
}

void Dialog::setVisible(bool visible)
{
    if (!m_embedded) {
        QDialog::setVisible(visible);
        if (visible)
            setAttribute(Qt::WA_KeyboardFocusChange); // see below
        if (visible && m_focusOnOpen)
            m_focusOnOpen->setFocus(Qt::OtherFocusReason);
        return;
    }
    auto* scrim = static_cast<Scrim*>(parentWidget());
    if (visible == isVisible()) {
        QDialog::setVisible(visible);
        return;
    }
    if (visible) {
        QWidget* focused = QApplication::focusWidget();
        m_focusBefore = focused && !isAncestorOf(focused) ? focused : nullptr;
        scrim->open(this); // first: a child shows only inside a shown parent
        QDialog::setVisible(true);
        // The focus is placed for the keyboard, whatever opened the dialog: its
        // ring shows from the start, not from the first key.
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        if (m_focusOnOpen)
            m_focusOnOpen->setFocus(Qt::TabFocusReason);
        else
            focusNextPrevChild(true);
    } else {
        QDialog::setVisible(false);
        scrim->close();
        if (m_focusBefore)
            m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
}

bool Dialog::focusNextPrevChild(bool next)
{
    if (!m_embedded)
        return QDialog::focusNextPrevChild(next);
    // The window's focus chain runs through the whole page; the dialog's part of it
    // is all the keyboard may reach while it is open.
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
            && !w->focusProxy())
            chain.append(w);
    }
    if (chain.isEmpty())
        return false;
    const qsizetype count = chain.size();
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Dialog::paintEvent(QPaintEvent*)
{
    const Theme& theme = ThemeContext::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(support::roundedRect(rect(), radius),
                     Theme::rgba(theme.colors.surfaceContainerHigh));
}

// It receives both the close and the destruction, and resumes the caller once, with
// the first of them: a dialog destroyed after it closed, before the caller heard of
// it, gives nothing. A resumption still queued goes with it, and it goes with the
// awaiter in the caller's frame.
struct DialogClosing::Wait : QObject {
    void resume(std::optional<int> answer)
    {
        if (!caller)
            return;
        QObject::disconnect(finished);
        QObject::disconnect(destroyed);
        result = answer;
        std::exchange(caller, nullptr).resume();
    }

    std::coroutine_handle<> caller;
    std::optional<int> result;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;
};

DialogClosing::DialogClosing(QDialog* dialog)
    : m_dialog(dialog)
    , m_wait(std::make_shared<Wait>())
{
}

void DialogClosing::await_suspend(std::coroutine_handle<> caller)
{
    Wait* wait = m_wait.get();
    wait->caller = caller;
    // From the event loop, as QCoro resumes: the click that closed the dialog is
    // handled to its end before the caller goes on.
    wait->finished = QObject::connect(m_dialog, &QDialog::finished, wait, [wait](int result) {
        OwnerGuard(wait).later([wait, result] { wait->resume(result); });
    });
    // At once: nothing queued reaches a dialog being destroyed, and the event loop
    // may never run again (closing the window may end the program).
    wait->destroyed = QObject::connect(m_dialog, &QObject::destroyed, wait, [wait] { wait->resume(std::nullopt); });
}

std::optional<int> DialogClosing::await_resume() const noexcept
{
    return m_wait->result;
}

} // namespace wendrel::gui
