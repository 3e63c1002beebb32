/*
 * Checks that a Label follows the theme in font and colour, and that making it selectable by mouse
 * neither shifts its text nor loses the first press.
 */
#include "control_test_support.h"

#include "controls/label.h"
#include "theme/theme_context.h"

#include <gtest/gtest.h>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(Label, takesTheFontAndColourOfItsStyleFromTheTheme)
{
    // Declared before the page, so it is destroyed after the page it is installed on.
    ThemeContext context;
    QWidget page;
    auto* label = new Label(QStringLiteral("wendrel"), &TextStyles::headlineMedium, &page);
    label->setColor([](const Theme& t) { return Theme::rgba(t.colors.primary); });
    context.install(&page);
    // With both brightnesses tried in turn, at least one pass switches the theme, whichever the
    // context starts with.
    for (const Brightness brightness : {Brightness::dark, Brightness::light}) {
        context.setTheme(Theme::build(brightness), false);
        EXPECT_EQ(label->font(), context.theme().text.headlineMedium);
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  Theme::rgba(context.theme().colors.primary));
    }
}

TEST(Label, selectableByMouseDrawsTheSameAndSelectsFromTheFirstPress)
{
    ThemeContext context;
    QWidget page;
    auto* label = new Label(QString(), &TextStyles::bodyLarge, &page);
    label->setWordWrap(true);
    label->setSelectableByMouse();
    label->setText(QStringLiteral("Lazy local process launcher for source ports that wake target ports on demand."));
    context.install(&page);
    // The height is asked for at the same width, so the wrapped text has room for its lines.
    label->setGeometry(0, 0, 240, label->heightForWidth(240));
    page.resize(240, 120);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // Selectable or not yet, the text lies exactly where it did.
    const QImage before = label->grab().toImage();
    // The event is sent by hand, so the test does not depend on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(label, &enter);
    EXPECT_EQ(label->textInteractionFlags(), Qt::TextSelectableByMouse);
    EXPECT_EQ(label->grab().toImage(), before);

    // A press without the pointer having entered first (a touch, a test) selects too.
    auto* other = new Label(QStringLiteral("wendrel"), &TextStyles::headlineMedium, &page);
    other->setSelectableByMouse();
    other->setGeometry(0, 80, 200, 40);
    // A child added to a page already on screen stays hidden until it is shown itself.
    other->show();
    // Press, move and release stay within the 200 x 40 label, dragging from its left edge across
    // the text.
    QTest::mousePress(other, Qt::LeftButton, {}, QPoint(2, 20));
    QTest::mouseMove(other, QPoint(150, 20));
    QTest::mouseRelease(other, Qt::LeftButton, {}, QPoint(150, 20));
    EXPECT_TRUE(other->hasSelectedText());
}
