/*
 * Holds the theme a widget tree paints with and passes each change on to that tree. setTheme()
 * fixes the two ends of a blend; showBlend() then computes the current theme, emits the signal and
 * has the widgets under the installed roots told and repainted, once per animation step or just
 * once without animation. Lookup runs the other way, from a widget up through its parents to the
 * nearest one whose property leads to a context.
 */
#include "theme/theme_context.h"

#include <QCoreApplication>
#include <QWidget>

namespace wendrel::gui {

namespace {

// The dynamic property on an installed root that points back to its context.
constexpr const char* contextProperty = "_wendrel_theme_context";
constexpr int changeMilliseconds = 200;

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
    // A root outliving its context must not keep a dangling pointer in its property.
    for (const QPointer<QWidget>& root : std::as_const(m_roots)) {
        if (root)
            root->setProperty(contextProperty, QVariant());
    }
}

void ThemeContext::setTheme(const Theme& theme, bool animate)
{
    m_animation.stop();
    // The blend starts from what is shown now: a change made halfway through another goes on from
    // the mixed colours, without a jump.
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
    // Updated before anyone is told, as slots and event handlers read theme() at once.
    m_current = Theme::blend(m_from, m_target, t);
    emit themeChanged();
    notifyWidgets();
}

void ThemeContext::install(QWidget* root)
{
    Q_ASSERT(root);
    // Stored as QObject*, the type contextOf() asks the variant for.
    root->setProperty(contextProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    if (!m_roots.contains(root))
        m_roots.append(root);
    notifyWidgets();
}

void ThemeContext::notifyWidgets()
{
    const auto notify = [](QWidget* widget) {
        QEvent event(changeEventType());
        QCoreApplication::sendEvent(widget, &event);
        widget->update();
    };
    // Drops roots deleted since the last call; the loop below dereferences each root unchecked.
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
        if (widget)
            notify(widget);
    }
}

ThemeContext* ThemeContext::contextOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(contextProperty);
        if (value.isValid()) {
            if (auto* context = qobject_cast<ThemeContext*>(value.value<QObject*>()))
                return context;
        }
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
    // Each registration gives a new number, so the static keeps one for the whole process to
    // compare against.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace wendrel::gui
