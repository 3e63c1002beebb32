#include "theme/theme_context.h"

#include <QCoreApplication>
#include <QHash>
#include <QWidget>

namespace wendrel::gui {

namespace {

constexpr int changeMilliseconds = 200;

// The installed roots and their contexts. Every control asks for its theme on
// every paint, so the look-up is a walk up the parents with one hash probe each,
// not a property search by name.
QHash<const QWidget*, ThemeContext*>& installedRoots()
{
    static QHash<const QWidget*, ThemeContext*> roots;
    return roots;
}

} // namespace

ThemeContext::ThemeContext(QObject* parent)
    : QObject(parent)
    , m_from(Theme::build(Brightness::light))
    , m_target(m_from)
    , m_current(m_from)
{
    m_animation.setDuration(changeMilliseconds);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showBlend(value.toReal()); });
}

ThemeContext::~ThemeContext()
{
    // A root outliving its context must not lead to it any more.
    for (const QPointer<QWidget>& root : std::as_const(m_roots)) {
        if (root && installedRoots().value(root) == this)
            installedRoots().remove(root);
    }
}

void ThemeContext::setTheme(const Theme& theme, bool animate)
{
    // Already shown: animating from a theme to itself would repaint every window
    // on every frame for nothing (the first load sets the mode it started with).
    if (theme == m_current && theme == m_target && m_animation.state() == QAbstractAnimation::Stopped)
        return;
    m_animation.stop();
    m_from = m_current;
    m_target = theme;
    if (!animate) {
        showBlend(1.0);
        return;
    }
    m_animation.start();
}

void ThemeContext::showBlend(qreal t)
{
    m_current = Theme::blend(m_from, m_target, t);
    emit themeChanged();
    notifyWidgets();
}

void ThemeContext::install(QWidget* root)
{
    Q_ASSERT(root);
    installedRoots().insert(root, this);
    if (!m_roots.contains(root)) {
        m_roots.append(root);
        connect(root, &QObject::destroyed, this, [root] { installedRoots().remove(root); });
    }
    notifyWidgets();
}

namespace {

// The widget whose update repaints all of `root`: the root itself, or the opaque
// widget that fills it. The repaint manager takes an opaque child's area out of
// its parent's update, so updating a root that an opaque page fills repaints
// nothing below it.
QWidget* fillingWidget(QWidget* root)
{
    QWidget* widget = root;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (QObject* object : widget->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isWindow() && child->isVisible() && child->testAttribute(Qt::WA_OpaquePaintEvent)
                && child->geometry() == widget->rect()) {
                widget = child;
                deeper = true;
                break;
            }
        }
    }
    return widget;
}

} // namespace

void ThemeContext::notifyWidgets()
{
    // Every pixel of a tree changes with the theme: one update of what fills each
    // root and of each window inside it repaints every widget once. Updating every
    // widget would list them all as dirty, and the repaint manager then paints the
    // opaque ones among them a second time.
    m_roots.removeAll(nullptr);
    // Guarded and collected first: a control may create or delete children while
    // it handles the event.
    QList<QPointer<QWidget>> widgets;
    for (const QPointer<QWidget>& root : std::as_const(m_roots)) {
        widgets.append(root);
        for (QWidget* widget : root->findChildren<QWidget*>())
            widgets.append(widget);
    }
    for (const QPointer<QWidget>& widget : std::as_const(widgets)) {
        if (!widget)
            continue;
        QEvent event(changeEventType());
        QCoreApplication::sendEvent(widget, &event);
        if (widget && widget->isWindow() && !m_roots.contains(widget))
            widget->update();
    }
    for (const QPointer<QWidget>& root : std::as_const(m_roots)) {
        if (root)
            fillingWidget(root)->update();
    }
}

ThemeContext* ThemeContext::contextOf(const QWidget* widget)
{
    const auto& roots = installedRoots();
    if (roots.isEmpty())
        return nullptr;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (ThemeContext* context = roots.value(w))
            return context;
    }
    return nullptr;
}

const Theme& ThemeContext::of(const QWidget* widget)
{
    if (const ThemeContext* context = contextOf(widget))
        return context->theme();
    static const Theme fallback = Theme::build(Brightness::light);
    return fallback;
}

QEvent::Type ThemeContext::changeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace wendrel::gui
