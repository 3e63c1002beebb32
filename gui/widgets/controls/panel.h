#pragma once

#include "theme/theme.h"

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace wendrel::gui {

// A soft shadow under a panel, as Material's box shadows: `color` blurred by
// `blurRadius` and moved by `offset`.
struct Shadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// A rounded rectangle filled with a colour of the current theme (translucent
// fills show what lies behind), optionally over a soft shadow. Children and
// layouts go inside as in any QWidget.
//
// The shadow reaches beyond the panel, where the panel itself cannot paint; it is
// painted by a sibling widget kept just below the panel in its parent, so that
// the shadow takes no room in layouts. The blur is made once per corner radius,
// device pixel ratio and shadow, for a panel just large enough to hold the
// shadow's corners, and stretched to the panel's size when painted: growing or
// shrinking a panel costs no new blur. A panel shown with a new look has its blur
// made on a worker thread, ready by its first paint.
class Panel : public QWidget {
    Q_OBJECT

public:
    explicit Panel(QWidget* parent = nullptr);
    ~Panel() override;

    void setFill(ThemeColor fill);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    std::optional<Shadow> shadow() const { return m_shadow; }
    void setShadow(std::optional<Shadow> shadow);
    // A shadow whose colour is the theme's: made again whenever the theme may be
    // another.
    using ThemedShadow = std::function<Shadow(const Theme&)>;
    void setShadow(ThemedShadow shadow);

    // The blurred shadow of the smallest panel of this radius that shows every
    // piece of this panel's shadow, made on first use (or when the panel was
    // shown) and shared by every panel of the same radius and shadow; null
    // without a shadow.
    QPixmap shadowTile() const;
    // Paints the shadow at its full size, with shadowGeometry()'s top left at the
    // painter's origin.
    void paintShadow(QPainter& painter) const;
    // Where the shadow lies, in the parent's coordinates.
    QRect shadowGeometry() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncShadowWidget();

    ThemeColor m_fill;
    qreal m_radius = 0;
    std::optional<Shadow> m_shadow;
    ThemedShadow m_themedShadow;
    QPointer<QWidget> m_shadowWidget;

};

} // namespace wendrel::gui
