/*
 * Shows a short message over its parent for a limited time, sized to its text and announced to
 * screen readers. placeIn() supplies the area to sit in and should come before the first
 * showMessage(), which lays the bar out, shows it and starts the timer. The timer, the close
 * button and Escape all end in dismiss(), the one place that hides the bar and emits dismissed().
 * Layout is done by hand in place(), run again for each message and whenever the area changes
 * while the bar is visible.
 */
#include "controls/snackbar.h"

#include "controls/icon_button.h"
#include "controls/label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

namespace wendrel::gui {
namespace {

// Material's snackbar: 4 px corners, elevation level 3, text inset 16, the close
// button in the trailing 48.
constexpr int textInset = 16;
constexpr int trailingInset = 4;
constexpr int singleLineHeight = 48;
constexpr int verticalInset = 14;

Shadow raisedShadow(const Theme& theme)
{
    constexpr Elevation::Level level = Elevation::snackbar;
    QColor color = Theme::rgba(theme.colors.shadow);
    color.setAlpha(Elevation::snackbarShadowAlpha);
    return {.color = color, .offset = QPointF(0, level.offset), .blurRadius = level.blurRadius};
}

// A notification, so that screen readers speak it when it appears; its name is
// the message.
class SnackbarAccessible : public QAccessibleWidget {
public:
    explicit SnackbarAccessible(Snackbar* snackbar) : QAccessibleWidget(snackbar, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override
    {
        // Read from the label on each request, so the name cannot lag behind the message.
        if (t == QAccessible::Name)
            return static_cast<const Snackbar*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* snackbarAccessible(const QString&, QObject* object)
{
    if (auto* snackbar = qobject_cast<Snackbar*>(object))
        return new SnackbarAccessible(snackbar);
    return nullptr;
}

} // namespace

Snackbar::Snackbar(QWidget* parent)
    : Panel(parent)
    , m_label(new Label(QString(), &TextStyles::bodyMedium, this))
    , m_close(new IconButton(QStringLiteral("close"), QStringLiteral("Dismiss"), this))
{
    static const bool accessible = (QAccessible::installFactory(&snackbarAccessible), true);
    Q_UNUSED(accessible);
    setObjectName("snackbar");
    setFill([](const Theme& theme) { return Theme::rgba(theme.colors.inverseSurface); });
    setRadius(Shape::snackbarRadius);
    setShadow(ThemedShadow(raisedShadow));
    m_label->setObjectName("snackbarText");
    m_label->setWordWrap(true);
    m_label->setColor([](const Theme& theme) { return Theme::rgba(theme.colors.inverseOnSurface); });
    m_close->setObjectName("snackbarClose");
    m_close->setIconColor([](const Theme& theme) { return Theme::rgba(theme.colors.inverseOnSurface); });
    connect(m_close, &IconButton::clicked, this, &Snackbar::dismiss);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Snackbar::dismiss);
    // An explicit hide keeps the bar from appearing along with its parent; only showMessage()
    // brings it up.
    hide();
}

QString Snackbar::text() const
{
    return m_label->text();
}

void Snackbar::showMessage(const QString& text, std::chrono::milliseconds duration)
{
    m_label->setText(text);
    setAccessibleName(text);
    // Placed before it is shown, so that it does not appear first with the previous message's size
    // or position.
    place();
    raise();
    const bool wasShown = isVisible();
    show();
    // Shown again with a new message: its text changed, and since screen readers
    // speak a notification when it appears (on Linux, Qt's alert events reach no
    // one), it appears anew.
    if (wasShown) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // Starting a running timer restarts it, so a new message gets its full duration whatever was
    // left of the old one.
    m_timer.start(duration);
}

void Snackbar::dismiss()
{
    m_timer.stop();
    // isHidden() asks about the bar itself, not its ancestors, so a bar whose page is out of sight
    // can still be dismissed. A second call ends here and emits nothing.
    if (isHidden())
        return;
    // The keyboard was on the close button: it goes back to the page, not nowhere.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    // Hiding takes the focus away from the children, so hadFocus has to be read before this.
    hide();
    if (hadFocus && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    emit dismissed();
}

void Snackbar::placeIn(const QRect& area, const QRect& keepClear)
{
    // Remembered even while hidden, for the next showMessage(). Both rectangles are in the
    // parent's coordinates, as setGeometry() expects.
    m_area = area;
    m_keepClear = keepClear;
    if (isVisible())
        place();
}

void Snackbar::place()
{
    const int available = std::max(0, m_area.width() - 2 * margin);
    const int buttonWidth = IconButton::diameter + trailingInset;
    const int widest = std::min(available, maximumWidth);
    const int textNeeds = m_label->fontMetrics().horizontalAdvance(m_label->text()) + 1;
    // A short message gets a bar just wide enough for one line; a longer one stops at the widest
    // allowed and wraps. The extra pixel in textNeeds leaves slack so that a text that just fits
    // is not wrapped.
    const int width = std::min(widest, textInset + textNeeds + buttonWidth);
    const int textWidth = std::max(0, width - textInset - buttonWidth);
    const int textHeight = m_label->heightForWidth(textWidth);
    // Text 20 px high gives 20 + 28 = 48, the single-line height; at 40 px the bar grows to 68.
    const int height = std::max(singleLineHeight, textHeight + 2 * verticalInset);
    const int left = m_area.left() + (m_area.width() - width) / 2;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to reach the area's true
    // lower edge.
    QRect placed(left, m_area.bottom() + 1 - margin - height, width, height);
    // The bar moves to the top only if that spot is clear; when both collide it stays at the
    // bottom. A null keepClear intersects nothing.
    if (placed.intersects(m_keepClear)) {
        const QRect top(left, m_area.top() + margin, width, height);
        if (!top.intersects(m_keepClear))
            placed = top;
    }
    setGeometry(placed);
    m_label->setGeometry(textInset, (height - textHeight) / 2, textWidth, textHeight);
    // buttonWidth includes the trailing inset, so that much space remains to the right of the
    // button.
    m_close->setGeometry(width - buttonWidth, (height - IconButton::diameter) / 2, IconButton::diameter,
                         IconButton::diameter);
}

void Snackbar::keyPressEvent(QKeyEvent* event)
{
    // A key press that the focused child ignores travels up to here, so Escape can also work from
    // the close button.
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    Panel::keyPressEvent(event);
}

} // namespace wendrel::gui
