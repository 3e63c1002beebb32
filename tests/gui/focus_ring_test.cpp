// What shows a sighted keyboard user where the focus is: every focus ring of the
// page and its dialogs stands out at least 3:1 from what lies on either side of it,
// in both brightnesses, from the moment the focus arrives.
#include "contrast.h"
#include "fake_home_services.h"

#include "controls/button.h"
#include "controls/segmented_button.h"
#include "home/header.h"
#include "home/home_page.h"
#include "home/settings_dialog.h"
#include "home/unsaved_changes_dialog.h"
#include "theme/theme_context.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace wendrel;
using namespace wendrel::gui;
using wendrel::test::contrastRatio;

namespace {

// The ring's colour and what lies just outside and just inside it, across the
// middle of the widget's left side (`fromLeft` pixels in) or of its top side.
struct Ring {
    QColor outside;
    QColor ring;
    QColor inside;
};

Ring ringAcross(const QImage& picture, const QWidget& root, const QWidget& widget, int ringAt, bool top = false)
{
    const QPoint origin = widget.mapTo(&root, QPoint(0, 0));
    const auto pixel = [&](int offset) {
        return top ? picture.pixelColor(origin.x() + widget.width() / 2, origin.y() + offset)
                   : picture.pixelColor(origin.x() + offset, origin.y() + widget.height() / 2);
    };
    return {pixel(ringAt - 3), pixel(ringAt), pixel(ringAt + 3)};
}

void expectStandsOut(const Ring& ring, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_GE(contrastRatio(ring.ring, ring.outside), 3.0)
        << ring.ring.name().toStdString() << " beside " << ring.outside.name().toStdString();
    EXPECT_GE(contrastRatio(ring.ring, ring.inside), 3.0)
        << ring.ring.name().toStdString() << " around " << ring.inside.name().toStdString();
}

// Where a button's ring runs: inside a container, three pixels in, or at the edge.
int ringOf(const Button& button)
{
    return button.kind() == Button::Kind::text ? 1 : 4;
}

class RealDialogServices : public test::FakeHomeServices {
public:
    QCoro::Task<std::optional<AppThemeMode>> chooseThemeMode(AppThemeMode initial, QWidget* parent) override
    {
        return SettingsDialog::ask(initial, parent);
    }
};

} // namespace

TEST(FocusRings, standOutFromWhatLiesAroundThemInBothBrightnessesFromTheStart)
{
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::light ? "light" : "dark");
        ThemeContext context;
        context.setTheme(Theme::build(brightness), false);
        auto services = std::make_shared<RealDialogServices>();
        services->fileContent = test::configWithRules({"a", "b"});
        HomePage page(services);
        context.install(&page);
        page.resize(1280, 820);
        page.show();
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));

        // The header's buttons, reached with Tab as a keyboard user reaches them.
        page.header().settingsButton()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(&page, Qt::Key_Tab, Qt::ShiftModifier);
        for (int step = 0; step < 5; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (auto* button = qobject_cast<Button*>(QApplication::focusWidget())) {
                const QImage picture = page.grab().toImage();
                expectStandsOut(ringAcross(picture, page, *button, ringOf(*button)), qPrintable(button->label()));
            }
        }

        // A dialog opened with the pointer shows where its focus starts at once.
        page.setAttribute(Qt::WA_KeyboardFocusChange, false); // as after a click
        auto settings = page.state().openSettings();
        auto* dialog = page.findChild<SettingsDialog*>();
        ASSERT_NE(dialog, nullptr);
        QCoreApplication::processEvents();
        QWidget* segment = dialog->segments()->segment(dialog->segments()->selected());
        ASSERT_TRUE(segment->hasFocus());
        expectStandsOut(ringAcross(page.grab().toImage(), page, *segment, 1, true), "the chosen segment, at once");
        for (int step = 0; step < 4 && QApplication::focusWidget() != dialog->applyButton(); ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Button* apply = dialog->applyButton();
        ASSERT_TRUE(apply->hasFocus());
        expectStandsOut(ringAcross(page.grab().toImage(), page, *apply, ringOf(*apply)), "Apply");
        dialog->reject();
        QCoro::waitFor(settings);

        page.setAttribute(Qt::WA_KeyboardFocusChange, false);
        auto asking = UnsavedChangesDialog::ask(QStringLiteral("Your edits are not saved."), &page);
        QCoreApplication::processEvents();
        auto* question = page.findChild<UnsavedChangesDialog*>();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(question->saveButton()->hasFocus());
        expectStandsOut(ringAcross(page.grab().toImage(), page, *question->saveButton(), 4),
                        "the question's Save, at once");
        question->reject();
        QCoro::waitFor(asking);
    }
}
