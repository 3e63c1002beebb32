/*
 * Drives buttons with Qt events and checks their clicks, size, accessible name and painted pixels.
 * The tables of cases run in loops that make a new button for each case, so no state carries over,
 * and a signal spy attached before the trigger counts the clicks. The painting check needs no
 * window: it renders a button over a known backdrop and compares single pixels with the theme's
 * colours blended over that same backdrop.
 */
#include "control_test_support.h"

#include "controls/button.h"
#include "controls/icon_button.h"
#include "theme/theme_context.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(Button, activatesOnClickSpaceReturnAndEnterOnlyWhileEnabled)
{
    struct Case {
        const char* name;
        std::function<void(QWidget*)> trigger;
    };
    // keyClick sends a press and a release, so the row for Space holds whether the button acts on
    // the one or the other.
    const Case cases[] = {
        {"click", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }},
        {"space", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }},
        {"return", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }},
        {"enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier); }},
    };
    for (const Case& c : cases) {
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (enabled ? " enabled" : " disabled"));
            Button button(QStringLiteral("Refresh"), Button::Kind::tonal);
            button.setIconName(QStringLiteral("refresh"));
            button.setEnabled(enabled);
            show(button);
            QSignalSpy clicked(&button, &Button::clicked);
            c.trigger(&button);
            EXPECT_EQ(clicked.count(), enabled ? 1 : 0);
        }
    }
}

// Return and Enter act once per press, as a click: a held key repeats nothing, and
// with a modifier the key is left to the window (Ctrl+Return may be a shortcut).
TEST(Button, returnAndEnterActivateBothKindsOfButtonOncePerPressWithoutModifiers)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool activates;
    };
    const Case cases[] = {
        {"return", Qt::Key_Return, Qt::NoModifier, false, true},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, false, true},
        {"return held down", Qt::Key_Return, Qt::NoModifier, true, false},
        {"ctrl+return", Qt::Key_Return, Qt::ControlModifier, false, false},
        {"shift+keypad enter", Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, false, false},
    };
    // Widgets can't be copied, so the table holds factories, and the loop makes a fresh button of
    // either kind for each of the five key cases.
    const std::function<std::unique_ptr<QAbstractButton>()> makers[] = {
        [] { return std::make_unique<Button>(QStringLiteral("Refresh")); },
        [] { return std::make_unique<IconButton>(QStringLiteral("refresh"), QStringLiteral("Refresh")); },
    };
    for (const auto& make : makers) {
        for (const Case& c : cases) {
            const std::unique_ptr<QAbstractButton> button = make();
            SCOPED_TRACE(std::string(button->metaObject()->className()) + ", " + c.name);
            show(*button);
            QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
            // Built by hand because QTest::keyClick can't mark a press as auto-repeat. The "return
            // held down" row sets that flag and expects no click.
            QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
            QApplication::sendEvent(button.get(), &press);
            EXPECT_EQ(clicked.count(), c.activates ? 1 : 0);
            // An ignored key event travels on to the parent widget, so a button that accepted a
            // key it doesn't act on would swallow it. Ctrl+Return must give zero clicks and stay
            // unaccepted.
            EXPECT_EQ(press.isAccepted(), c.activates);
        }
    }
}

TEST(Button, aNewLabelResizesTheButtonInItsLayoutAndRenamesIt)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* button = new Button(QStringLiteral("Save config"), Button::Kind::filled, &window);
    button->setIconName(QStringLiteral("save"));
    layout->addWidget(button);
    // Takes the spare width of the 400-pixel window, leaving the button at its size hint.
    layout->addStretch(1);
    window.resize(400, 80);
    show(window);
    const int before = button->width();
    const QImage drawnBefore = button->grab().toImage();
    EXPECT_EQ(before, button->sizeHint().width());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Save config"));

    button->setLabel(QStringLiteral("Saving..."));
    // Lays out at once instead of waiting for a posted layout request. activate() does nothing on
    // a layout that hasn't been invalidated, so the width shrinks only if setLabel() made the
    // layout ask for the size hint again.
    layout->activate();
    EXPECT_EQ(button->label(), QStringLiteral("Saving..."));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Saving..."));
    EXPECT_LT(button->width(), before);
    EXPECT_EQ(button->width(), button->sizeHint().width());
    EXPECT_NE(button->grab().toImage(), drawnBefore);

    button->setLabel(QStringLiteral("Save config"));
    layout->activate();
    EXPECT_EQ(button->width(), before);
}

TEST(Button, paintsTheContainerOfItsKindAndTheDisabledLook)
{
    const Theme theme = Theme::build(Brightness::light);
    const QColor onSurface = Theme::rgba(theme.colors.onSurface);
    struct Case {
        const char* name;
        Button::Kind kind;
        bool enabled;
        QColor container;  // laid over the backdrop
    };
    // The expected values go through over(): a transparent container has alpha 0 and leaves the
    // backdrop's red of 128 as it is, while a disabled one at 0.12 keeps 128 * 0.88 = 112.6 of
    // that red and adds 0.12 of onSurface's.
    const Case cases[] = {
        {"filled", Button::Kind::filled, true, Theme::rgba(theme.colors.primary)},
        {"tonal", Button::Kind::tonal, true, Theme::rgba(theme.colors.secondaryContainer)},
        {"text", Button::Kind::text, true, Qt::transparent},
        {"disabled filled", Button::Kind::filled, false, withAlpha(onSurface, 0.12)},
        {"disabled tonal", Button::Kind::tonal, false, withAlpha(onSurface, 0.12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Button button(QStringLiteral("Apply"), c.kind);
        button.setEnabled(c.enabled);
        button.resize(button.sizeHint());
        // In the padding after the label, inside the rounded end.
        const QPoint inside(button.width() - 10, button.height() / 2);
        EXPECT_TRUE(near(paintedAt(button, inside), over(c.container)));
        // Outside the stadium nothing is painted.
        EXPECT_TRUE(near(paintedAt(button, QPoint(1, 1)), backdrop));
    }
}
