#pragma once

// What the controls' tests share: painting a widget over a known backdrop and
// reading what it painted, showing widgets, and small stand-in widgets.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace wendrel::test {

inline const QColor backdrop(0x80, 0x40, 0x20);

// What `widget` paints at `point` over an opaque backdrop.
inline QColor paintedAt(QWidget& widget, QPoint point)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(backdrop);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(point);
}

// `color` laid over the backdrop.
inline QColor over(const QColor& color)
{
    const qreal a = color.alphaF();
    const auto channel = [a](int top, int bottom) { return qRound(top * a + bottom * (1 - a)); };
    return QColor(channel(color.red(), backdrop.red()), channel(color.green(), backdrop.green()),
                  channel(color.blue(), backdrop.blue()));
}

inline ::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    const int off = std::max({std::abs(actual.red() - expected.red()),
                              std::abs(actual.green() - expected.green()),
                              std::abs(actual.blue() - expected.blue())});
    if (off <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not "
                                         << expected.name().toStdString();
}

inline QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

inline void show(QWidget& widget)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

inline void showActive(QWidget& widget)
{
    widget.show();
    QApplication::setActiveWindow(&widget);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
}

template<typename T>
std::vector<T> arguments(const QSignalSpy& spy)
{
    std::vector<T> result;
    for (const QList<QVariant>& call : spy)
        result.push_back(call.at(0).value<T>());
    return result;
}

// A widget with a chosen preferred size, for layouts.
class Box : public QWidget {
public:
    explicit Box(QSize hint, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_hint(hint)
    {
    }
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return {30, m_hint.height()}; }

private:
    QSize m_hint;
};

// Counts the key presses of one key that reach it.
class KeyCounter : public QWidget {
public:
    explicit KeyCounter(Qt::Key key)
        : m_key(key)
    {
    }
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == m_key)
            ++presses;
        QWidget::keyPressEvent(event);
    }

private:
    Qt::Key m_key;
};


} // namespace wendrel::test
