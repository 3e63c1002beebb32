#include "controls/panel.h"

#include "controls/control_support.h"
#include "theme/theme_context.h"

#include <QFuture>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace wendrel::gui {

namespace {

// Material's (and the web's) reading of a blur radius as a Gaussian sigma.
qreal sigmaOf(qreal blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// How far a blur of this sigma reaches, in logical pixels.
int reachOf(qreal sigma)
{
    return static_cast<int>(std::ceil(3 * sigma));
}

int reachOf(const Shadow& shadow)
{
    return reachOf(sigmaOf(shadow.blurRadius));
}

// One box blur of `radius` along a line of `count` values spaced `stride` apart,
// reading zeros beyond the ends.
void boxBlurLine(uchar* line, int count, qsizetype stride, int radius, std::vector<uchar>& scratch)
{
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        scratch[static_cast<std::size_t>(i)] = line[i * stride];
    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = 0; i < std::min(radius, count); ++i)
        sum += scratch[static_cast<std::size_t>(i)];
    for (int i = 0; i < count; ++i) {
        const int entering = i + radius;
        const int leaving = i - radius - 1;
        if (entering < count)
            sum += scratch[static_cast<std::size_t>(entering)];
        if (leaving >= 0)
            sum -= scratch[static_cast<std::size_t>(leaving)];
        line[i * stride] = static_cast<uchar>((sum + window / 2) / window);
    }
}

// Three box blurs in each direction approximate a Gaussian of `sigma` closely
// enough for a shadow, at a cost independent of the radius.
void gaussianBlur(QImage& alpha, qreal sigma)
{
    constexpr int passes = 3;
    const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal idealLowerPasses =
        (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes)
        / (-4.0 * lower - 4);
    const int lowerPasses = static_cast<int>(std::lround(idealLowerPasses));

    std::vector<uchar> scratch;
    const int w = alpha.width();
    const int h = alpha.height();
    const qsizetype bytesPerLine = alpha.bytesPerLine();
    uchar* bits = alpha.bits();
    for (int pass = 0; pass < passes; ++pass) {
        const int box = pass < lowerPasses ? lower : upper;
        const int radius = (box - 1) / 2;
        if (radius <= 0)
            continue;
        for (int y = 0; y < h; ++y)
            boxBlurLine(bits + y * bytesPerLine, w, 1, radius, scratch);
        for (int x = 0; x < w; ++x)
            boxBlurLine(bits + x, h, bytesPerLine, radius, scratch);
    }
}

// How far in from each side of a panel its shadow stops changing: beyond the
// rounded corner and the blur's reach, every row (and column) of the blurred shape
// is the same. A shadow is therefore blurred once for a panel just large enough to
// show that, and painted stretched: its corners as they are, its edges and middle
// drawn longer.
int cornerOf(qreal radius, int reach)
{
    return static_cast<int>(std::ceil(radius)) + reach + 1;
}

// The panel size whose shadow holds every piece of the shadow of a panel of `size`.
QSize tilePanelSize(QSize size, qreal radius, int reach)
{
    const int smallest = 2 * cornerOf(radius, reach) + 1;
    return size.boundedTo(QSize(smallest, smallest));
}

QImage renderShadow(QSize panelSize, qreal dpr, qreal radius, const Shadow& shadow)
{
    const qreal sigma = sigmaOf(shadow.blurRadius);
    const int reach = reachOf(sigma);
    const QSize logical = panelSize + QSize(2 * reach, 2 * reach);
    const QSize device(static_cast<int>(std::ceil(logical.width() * dpr)),
                       static_cast<int>(std::ceil(logical.height() * dpr)));
    if (device.isEmpty())
        return {};

    QImage alpha(device, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.fillPath(support::roundedRect(QRectF(QPointF(reach, reach), panelSize), radius),
                         Qt::black);
    }
    gaussianBlur(alpha, sigma * dpr);

    QImage colored(device, QImage::Format_ARGB32_Premultiplied);
    colored.fill(shadow.color);
    {
        QPainter painter(&colored);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, alpha);
    }
    colored.setDevicePixelRatio(dpr);
    return colored;
}

struct ShadowKey {
    QSize size;
    qreal dpr = 0;
    qreal radius = 0;
    Shadow shadow;

    friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};

// The tile that a panel with a shadow needs at `panelSize`.
ShadowKey shadowKeyOf(const Panel& panel, QSize panelSize)
{
    const Shadow shadow = *panel.shadow();
    return ShadowKey{
        .size = tilePanelSize(panelSize, panel.radius(), reachOf(shadow)),
        .dpr = panel.devicePixelRatioF(),
        .radius = panel.radius(),
        .shadow = shadow,
    };
}

// The tiles of the last few looks, most recently used first. The page's panels
// differ in size but share their radius and shadow, hence one tile: blurring was
// the larger part of drawing them the first time. A tile may still be on its way
// from a worker thread (see prepareShadowTile).
struct ShadowTile {
    ShadowKey key;
    QPixmap pixmap;
    QFuture<QImage> blurring;
};

std::vector<ShadowTile>& shadowTiles()
{
    static std::vector<ShadowTile> tiles;
    return tiles;
}

// The entry for `key`, now the most recently used; null when there is none.
ShadowTile* usedShadowTile(const ShadowKey& key)
{
    auto& tiles = shadowTiles();
    const auto found = std::ranges::find(tiles, key, &ShadowTile::key);
    if (found == tiles.end())
        return nullptr;
    std::rotate(tiles.begin(), found, found + 1);
    return &tiles.front();
}

ShadowTile& addShadowTile(ShadowTile tile)
{
    constexpr std::size_t kept = 8;
    auto& tiles = shadowTiles();
    if (tiles.size() == kept)
        tiles.pop_back();
    tiles.insert(tiles.begin(), std::move(tile));
    return tiles.front();
}

QPixmap sharedShadowTile(const ShadowKey& key)
{
    ShadowTile* tile = usedShadowTile(key);
    if (!tile)
        tile = &addShadowTile({.key = key, .pixmap = {}, .blurring = {}});
    if (tile->pixmap.isNull()) {
        // Waiting for a blur that has not started runs it here.
        QImage image = tile->blurring.isValid() ? tile->blurring.result()
                                                : renderShadow(key.size, key.dpr, key.radius, key.shadow);
        tile->blurring = {};
        tile->pixmap = QPixmap::fromImage(std::move(image));
    }
    return tile->pixmap;
}

// Blurs the tile of `key` on a worker thread, unless it is known already: a panel
// asks for it when shown, so that its first paint finds the blur done.
void prepareShadowTile(const ShadowKey& key)
{
    if (usedShadowTile(key))
        return;
    addShadowTile({.key = key,
                   .pixmap = {},
                   .blurring = QtConcurrent::run(&renderShadow, key.size, key.dpr, key.radius, key.shadow)});
}

// Paints its panel's shadow, just below the panel among the panel's siblings.
class PanelShadow : public QWidget {
public:
    PanelShadow(const Panel* panel, QWidget* parent)
        : QWidget(parent)
        , m_panel(panel)
    {
        setObjectName(QStringLiteral("shadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_panel->paintShadow(painter);
    }

private:
    const Panel* m_panel;
};

} // namespace

Panel::Panel(QWidget* parent)
    : QWidget(parent)
    , m_fill([](const Theme& theme) { return Theme::rgba(theme.colors.surface); })
{
}

Panel::~Panel()
{
    delete m_shadowWidget.data();
}

void Panel::setFill(ThemeColor fill)
{
    m_fill = std::move(fill);
    update();
}

void Panel::setRadius(qreal radius)
{
    m_radius = radius;
    update();
    syncShadowWidget();
}

void Panel::setShadow(ThemedShadow shadow)
{
    m_themedShadow = std::move(shadow);
    setShadow(m_themedShadow(ThemeContext::of(this)));
}

void Panel::setShadow(std::optional<Shadow> shadow)
{
    m_shadow = std::move(shadow);
    syncShadowWidget();
    if (m_shadowWidget)
        m_shadowWidget->update();
}

QPixmap Panel::shadowTile() const
{
    if (!m_shadow)
        return {};
    return sharedShadowTile(shadowKeyOf(*this, size()));
}

void Panel::paintShadow(QPainter& painter) const
{
    const QPixmap tile = shadowTile();
    if (tile.isNull())
        return;
    const QSizeF tileSize = tile.deviceIndependentSize();
    const QSizeF target = shadowGeometry().size();
    const qreal dpr = tile.devicePixelRatio();
    const int reach = reachOf(*m_shadow);
    const qreal edge = reach + cornerOf(m_radius, reach);

    // Three columns and three rows: the outer ones as blurred, the middle ones
    // stretched. Where the panel is no larger than the tile, its halves meet.
    const auto cuts = [edge](qreal tileLength, qreal targetLength) {
        const qreal outer = tileLength < targetLength ? edge : tileLength / 2;
        return std::pair{std::array<qreal, 4>{0, outer, tileLength - outer, tileLength},
                         std::array<qreal, 4>{0, outer, targetLength - outer, targetLength}};
    };
    const auto [sourceX, targetX] = cuts(tileSize.width(), target.width());
    const auto [sourceY, targetY] = cuts(tileSize.height(), target.height());
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF to(QPointF(targetX[column], targetY[row]), QPointF(targetX[column + 1], targetY[row + 1]));
            const QRectF from(QPointF(sourceX[column] * dpr, sourceY[row] * dpr),
                              QPointF(sourceX[column + 1] * dpr, sourceY[row + 1] * dpr));
            if (!to.isEmpty() && !from.isEmpty())
                painter.drawPixmap(to, tile, from);
        }
    }
}

QRect Panel::shadowGeometry() const
{
    if (!m_shadow)
        return {};
    const int reach = reachOf(*m_shadow);
    return geometry()
        .translated(m_shadow->offset.toPoint())
        .adjusted(-reach, -reach, reach, reach);
}

void Panel::syncShadowWidget()
{
    QWidget* parent = parentWidget();
    if (!m_shadow || !parent || isWindow()) {
        if (m_shadowWidget)
            m_shadowWidget->hide();
        return;
    }
    if (!m_shadowWidget)
        m_shadowWidget = new PanelShadow(this, parent);
    else if (m_shadowWidget->parentWidget() != parent)
        m_shadowWidget->setParent(parent);
    m_shadowWidget->setGeometry(shadowGeometry());
    m_shadowWidget->stackUnder(this);
    m_shadowWidget->setVisible(!isHidden());
}

bool Panel::event(QEvent* event)
{
    if (m_themedShadow && support::takesThemeAgain(event)) {
        if (Shadow themed = m_themedShadow(ThemeContext::of(this)); m_shadow != themed)
            setShadow(std::optional<Shadow>(std::move(themed)));
    }
    switch (event->type()) {
    case QEvent::Show:
        // Laid out by now: the blur of its tile can be under way until the panel is
        // first painted.
        if (m_shadow)
            prepareShadowTile(shadowKeyOf(*this, size()));
        syncShadowWidget();
        break;
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        syncShadowWidget();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(support::roundedRect(rect(), m_radius), m_fill(ThemeContext::of(this)));
}

} // namespace wendrel::gui
