// The painted controls on Qt's offscreen platform: what they report, how they
// lay out and what they paint.
#include "controls/button.h"
#include "controls/dialog.h"
#include "controls/drop_down.h"
#include "controls/drop_down_popup.h"
#include "controls/flow_layout.h"
#include "controls/icon_button.h"
#include "controls/icons.h"
#include "controls/label.h"
#include "controls/panel.h"
#include "controls/scroll_bar_style.h"
#include "controls/segmented_button.h"
#include "controls/status_chip.h"
#include "controls/text_field.h"
#include "theme/theme_context.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace wendrel::gui;

namespace {

// The three channels differ from one another, so a mixed-up or unpainted channel shows in a
// comparison. The colour is opaque, which keeps the pixels read back from it opaque too.
const QColor backdrop(0x80, 0x40, 0x20);

// What `widget` paints at `point` over an opaque backdrop.
QColor paintedAt(QWidget& widget, QPoint point)
{
    // The image has one pixel per widget unit, so `point` in widget coordinates addresses the
    // pixel directly.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(backdrop);
    // Passing DrawChildren alone leaves out DrawWindowBackground. With that flag Qt would first
    // fill the image with the widget's window colour, and the backdrop would no longer show where
    // the widget paints nothing. Rendering this way also works for a widget that was never shown.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(point);
}

// `color` laid over the backdrop.
QColor over(const QColor& color)
{
    // Plain source-over blending per channel. Black at alpha 0.12 over the backdrop's red of 128
    // gives 128 * 0.88 = 112.64, rounded to 113. At alpha 0 the result is the backdrop itself,
    // which is how a transparent container is expected to look.
    const qreal a = color.alphaF();
    const auto channel = [a](int top, int bottom) { return qRound(top * a + bottom * (1 - a)); };
    return QColor(channel(color.red(), backdrop.red()), channel(color.green(), backdrop.green()),
                  channel(color.blue(), backdrop.blue()));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    // The largest difference of the three channels decides, so one channel that is off cannot be
    // averaged away. Alpha is not compared. The default tolerance of 2 leaves room for the
    // rounding of alpha and of the blend to 8 bits.
    const int off = std::max({std::abs(actual.red() - expected.red()),
                              std::abs(actual.green() - expected.green()),
                              std::abs(actual.blue() - expected.blue())});
    if (off <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not "
                                         << expected.name().toStdString();
}

QColor withAlpha(QColor color, qreal alpha)
{
    // In Qt 6 setAlphaF takes a float, so the cast spells out the narrowing. The colour came in by
    // value, and the caller's copy keeps its alpha.
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// ASSERT_TRUE returns from this helper only: if the window is not exposed in time the failure is
// recorded, but the calling test runs on. The macro also forces the helper to return void.
void show(QWidget& widget)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

void showActive(QWidget& widget)
{
    widget.show();
    // Qt reports keyboard focus only inside the active window, so tests that check hasFocus() need
    // this helper rather than show().
    QApplication::setActiveWindow(&widget);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
}

// Collects the first argument of each recorded emission in order, so that one comparison of
// vectors checks number, order and values together. The watched signal must have at least one
// argument, of a type a QVariant can turn into T.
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
    // The minimum width of 30 lies below the preferred one, so a layout may squeeze a box to 60 in
    // the "narrower than an item" case. The height has no such slack and stays at the hint.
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
    // Counts first and then hands the event to QWidget, which ignores it, so the key carries on to
    // any parent as it would without the counter. A press that a child accepts does not get here.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == m_key)
            ++presses;
        QWidget::keyPressEvent(event);
    }

private:
    Qt::Key m_key;
};

} // namespace

// --- Button ---------------------------------------------------------------

TEST(Button, activatesOnClickSpaceReturnAndEnterOnlyWhileEnabled)
{
    struct Case {
        const char* name;
        std::function<void(QWidget*)> trigger;
    };
    // Enter is sent with the keypad modifier because Qt tells the keypad's Key_Enter from the main
    // Key_Return. Both have to activate the button.
    const Case cases[] = {
        {"click", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }},
        {"space", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }},
        {"return", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }},
        {"enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier); }},
    };
    for (const Case& c : cases) {
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (enabled ? " enabled" : " disabled"));
            // Each combination gets a fresh button, so no pressed or focused state carries over
            // from the case before.
            Button button(QStringLiteral("Refresh"), Button::Kind::tonal);
            button.setIconName(QStringLiteral("refresh"));
            button.setEnabled(enabled);
            show(button);
            // The spy is attached after the button is shown and before the trigger, so it counts
            // what the trigger causes and nothing earlier. Exactly 1 is expected, which also
            // catches a button that fires on both press and release.
            QSignalSpy clicked(&button, &Button::clicked);
            c.trigger(&button);
            EXPECT_EQ(clicked.count(), enabled ? 1 : 0);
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
    // The stretch takes up the spare part of the 400 pixels. Without it the row would have no
    // other place for that space, and the button's width could not be compared with its size hint.
    layout->addStretch(1);
    window.resize(400, 80);
    show(window);
    const int before = button->width();
    const QImage drawnBefore = button->grab().toImage();
    EXPECT_EQ(before, button->sizeHint().width());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Save config"));

    button->setLabel(QStringLiteral("Saving..."));
    // activate() lays out again only if the layout was invalidated, and does it at once instead of
    // waiting for the event loop. The narrower width below therefore also shows that setLabel told
    // the layout about the changed size hint.
    layout->activate();
    EXPECT_EQ(button->label(), QStringLiteral("Saving..."));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Saving..."));
    EXPECT_LT(button->width(), before);
    EXPECT_EQ(button->width(), button->sizeHint().width());
    EXPECT_NE(button->grab().toImage(), drawnBefore);

    // Going back to the first text has to give back exactly the first width, so nothing of the
    // shorter label may linger in the size.
    button->setLabel(QStringLiteral("Save config"));
    layout->activate();
    EXPECT_EQ(button->width(), before);
}

TEST(Button, paintsTheContainerOfItsKindAndTheDisabledLook)
{
    // No ThemeContext is installed in this test, so the expected colours rely on the light theme
    // being the one a widget falls back to.
    const Theme theme = Theme::build(Brightness::light);
    const QColor onSurface = Theme::rgba(theme.colors.onSurface);
    struct Case {
        const char* name;
        Button::Kind kind;
        bool enabled;
        QColor container;  // laid over the backdrop
    };
    // The text kind has no container: its transparent colour blends to the plain backdrop.
    // Disabled filled and tonal buttons share one look, onSurface at 12 %, whatever their enabled
    // colours are.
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
        // The button is neither shown nor in a layout, so it has to be given its size here. Both
        // sample points below depend on that size.
        button.resize(button.sizeHint());
        // In the padding after the label, inside the rounded end.
        const QPoint inside(button.width() - 10, button.height() / 2);
        EXPECT_TRUE(near(paintedAt(button, inside), over(c.container)));
        // Outside the stadium nothing is painted.
        EXPECT_TRUE(near(paintedAt(button, QPoint(1, 1)), backdrop));
    }
}

// --- IconButton -----------------------------------------------------------

TEST(IconButton, clicksAndIsNamedByItsLabel)
{
    IconButton button(QStringLiteral("delete_outline"), QStringLiteral("Remove rule"));
    show(button);
    QSignalSpy clicked(&button, &IconButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Space);
    // One activation comes from the mouse and one from the space key. A total of 2 rules out a
    // miss as well as a double report.
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Remove rule"));
    EXPECT_EQ(button.sizeHint(), QSize(IconButton::diameter, IconButton::diameter));
}

TEST(IconButton, thePaintHelperDrawsTheIconInTheGivenColourAndTheStateLayer)
{
    const QColor red(Qt::red);
    struct Case {
        const char* name;
        IconButton::State state;
        int layerAlpha;  // at a point of the circle the icon leaves free
    };
    // The expected alphas are 255 * 0.08 = 20.4, rounded to 20, for hover and 255 * 0.10 = 25.5,
    // rounded to 26, for press. The check below allows 1 either way, so a painter that rounds down
    // to 25 passes too.
    const Case cases[] = {
        {"idle", {}, 0},
        {"hovered", {.hovered = true}, qRound(255 * 0.08)},
        {"pressed", {.pressed = true}, qRound(255 * 0.10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(60, 60, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The painter lives in a block of its own so that it has ended before the pixels are
            // read.
            QPainter painter(&image);
            // The circle has its centre at (30, 30) and a radius of 20. The point (14, 30) sampled
            // below is 16 left of the centre, still inside the circle, while (2, 2) is outside the
            // rectangle and must stay untouched.
            IconButton::paint(painter, QRectF(10, 10, 40, 40), QStringLiteral("check"), red, c.state);
        }
        bool iconDrawn = false;
        for (int y = 0; y < image.height() && !iconDrawn; ++y) {
            for (int x = 0; x < image.width() && !iconDrawn; ++x) {
                const QColor p = image.pixelColor(x, y);
                // Only pure, fully opaque red counts, so neither smoothed icon edges nor the
                // translucent state layer can pass for the icon. One such pixel is enough and ends
                // both loops.
                iconDrawn = p.alpha() == 255 && p.red() == 255 && p.green() == 0 && p.blue() == 0;
            }
        }
        EXPECT_TRUE(iconDrawn);
        EXPECT_NEAR(image.pixelColor(14, 30).alpha(), c.layerAlpha, 1);
        EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    }
}

// --- TextField ------------------------------------------------------------

TEST(TextField, reportsEachUserEditOnceAndNeverItsOwnSetText)
{
    struct Case {
        const char* name;
        QString start;
        std::function<void(TextField&)> edit;
        // The texts that textEdited must carry, one entry per edit. Typing "cd" after "ab" is two
        // edits and gives "abc" and then "abcd"; pasting six characters is a single edit.
        std::vector<QString> reported;
    };
    const Case cases[] = {
        {"typing", QStringLiteral("ab"),
         [](TextField& f) { QTest::keyClicks(&f, QStringLiteral("cd")); },
         {QStringLiteral("abc"), QStringLiteral("abcd")}},
        {"deleting", QStringLiteral("ab"),
         [](TextField& f) { QTest::keyClick(&f, Qt::Key_Backspace); }, {QStringLiteral("a")}},
        {"pasting", QString(),
         [](TextField& f) {
             // The clipboard belongs to the whole application, so the case fills it right before
             // pasting and does not depend on what an earlier test left there.
             QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
             QTest::keyClick(&f, Qt::Key_V, Qt::ControlModifier);
         },
         {QStringLiteral("pasted")}},
        {"a key that changes nothing", QStringLiteral("ab"),
         [](TextField& f) { QTest::keyClick(&f, Qt::Key_Left); }, {}},
    };
    for (const TextField::Lines lines : {TextField::Lines::single, TextField::Lines::multi}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lines == TextField::Lines::multi ? " multi" : " single"));
            TextField field(QStringLiteral("Name"), lines);
            QSignalSpy edited(&field, &TextField::textEdited);
            // The spy is already listening, so an emission from setText would be caught by the
            // next line. The cases also need the cursor to be at the end afterwards: typing has to
            // append to "ab" and Backspace has to remove the "b". A plain
            // QPlainTextEdit::setPlainText would leave it at the start.
            field.setText(c.start);
            EXPECT_EQ(edited.count(), 0);
            c.edit(field);
            EXPECT_EQ(arguments<QString>(edited), c.reported);
            // If no edit is expected the field must still hold its starting text; otherwise it
            // must hold the text reported last.
            const QString last = c.reported.empty() ? c.start : c.reported.back();
            EXPECT_EQ(field.text(), last);

            // Forgets the user's edits so that the count starts from zero again. The two setText
            // calls that follow both change the text, once to something and once to nothing, and
            // neither may be reported.
            edited.clear();
            field.setText(QStringLiteral("replaced"));
            field.setText(QString());
            EXPECT_EQ(edited.count(), 0);
        }
    }
}

// A field wraps an inner editor and passes keys on to it, while keys the editor does not accept
// travel back up through the field to the window. This test guards against that round trip
// handling a key twice or losing it.
TEST(TextField, keysReachTheEditorOnceWhetherSentToTheFieldOrTheEditor)
{
    struct Case {
        const char* name;
        bool focused;
        bool toEditor;
    };
    const Case cases[] = {
        {"to the field, unfocused", false, false},
        {"to the field, focused", true, false},
        {"to the editor, focused", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window itself counts Return presses, so it sees a press only if the editor and the
        // field both leave it unaccepted.
        KeyCounter window(Qt::Key_Return);
        auto* layout = new QVBoxLayout(&window);
        auto* other = new Button(QStringLiteral("Other"), Button::Kind::text, &window);
        auto* field = new TextField(QStringLiteral("Command"), TextField::Lines::single, &window);
        layout->addWidget(other);
        layout->addWidget(field);
        showActive(window);
        if (c.focused)
            field->setFocus();
        else
            other->setFocus();
        // The starting focus is asserted because a wrong one would turn the case into a copy of
        // another one. It depends on the window being active, hence showActive above.
        ASSERT_EQ(field->editor()->hasFocus(), c.focused);
        QSignalSpy edited(field, &TextField::textEdited);
        QWidget* target = c.toEditor ? field->editor() : field;

        // Two letters must give two edits and the text "ab". A field that both forwarded a key and
        // received it back from the editor would show up here as doubled letters.
        QTest::keyClicks(target, QStringLiteral("ab"));
        EXPECT_EQ(field->text(), QStringLiteral("ab"));
        EXPECT_EQ(edited.count(), 2);
        // Return reaches the editor once, which leaves it to the parents, once.
        auto* lineEdit = qobject_cast<QLineEdit*>(field->editor());
        ASSERT_NE(lineEdit, nullptr);
        // QLineEdit emits returnPressed and leaves the event unaccepted, so it moves on to the
        // parents. One emission and one press in the window mean the field neither swallowed the
        // key nor sent it down a second time.
        QSignalSpy returned(lineEdit, &QLineEdit::returnPressed);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(returned.count(), 1);
        EXPECT_EQ(window.presses, 1);
        EXPECT_EQ(field->text(), QStringLiteral("ab"));
    }
}

TEST(TextField, onlyAMultiLineFieldTakesReturnAsANewLine)
{
    struct Case {
        const char* name;
        TextField::Lines lines;
        QString text;
        // The same three keys go to both fields. The multi-line one counts "a", the line break and
        // "b" as 3 edits; the single-line one leaves Return out and counts 2.
        int edits;
    };
    const Case cases[] = {
        {"multi-line", TextField::Lines::multi, QStringLiteral("a\nb"), 3},
        {"single-line", TextField::Lines::single, QStringLiteral("ab"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextField field(QStringLiteral("Args (newline separated)"), c.lines);
        QSignalSpy edited(&field, &TextField::textEdited);
        QTest::keyClick(&field, Qt::Key_A);
        QTest::keyClick(&field, Qt::Key_Return);
        QTest::keyClick(&field, Qt::Key_B);
        EXPECT_EQ(field.text(), c.text);
        EXPECT_EQ(edited.count(), c.edits);
    }
}

TEST(TextField, aMultiLineFieldStaysFourLinesHighAndScrollsLongerText)
{
    TextField field(QStringLiteral("Args (newline separated)"), TextField::Lines::multi);
    field.resize(320, field.sizeHint().height());
    show(field);
    const int height = field.sizeHint().height();
    // The line height is measured with the editor's own font, so the limits below follow whatever
    // font the field uses. The editor must hold four whole lines, and its extra space must stay
    // below a fifth.
    const int lineSpacing = QFontMetrics(field.editor()->font()).lineSpacing();
    EXPECT_GE(field.editor()->height(), 4 * lineSpacing);
    EXPECT_LT(field.editor()->height(), 5 * lineSpacing);

    QStringList lines;
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("--arg-%1").arg(i);
    field.setText(lines.join(u'\n'));
    // Twelve lines do not fit into four, yet the size hint may not grow with the text. The surplus
    // has to appear as scroll range instead, which is why the scroll bar's maximum is checked for
    // being above 0.
    EXPECT_EQ(field.sizeHint().height(), height);
    auto* editor = qobject_cast<QPlainTextEdit*>(field.editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_GT(editor->verticalScrollBar()->maximum(), 0);
}

TEST(TextField, isNamedByItsLabelAndFollowsTheTheme)
{
    // Declared before the window, the context is destroyed after it, so the widgets never outlive
    // the theme source they were attached to.
    ThemeContext context;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Created without a parent on purpose, so that it joins the window only after the context is
    // installed. addWidget then makes the window its parent and owner.
    auto* field = new TextField(QStringLiteral("Source host"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Source host"));
    EXPECT_EQ(field->editor()->accessibleName(), QStringLiteral("Source host"));
    field->setLabel(QStringLiteral("Target host"));
    EXPECT_EQ(field->editor()->accessibleName(), QStringLiteral("Target host"));

    context.setTheme(Theme::build(Brightness::dark), false);
    context.install(&window);
    // Added after the context: it takes the theme when shown.
    layout->addWidget(field);
    show(window);
    // A lambda rather than a stored colour, because the palette has to be read again after each
    // change of theme.
    const auto textColor = [&] { return field->editor()->palette().color(QPalette::Text); };
    EXPECT_EQ(textColor(), Theme::rgba(context.theme().colors.onSurface));

    // The field is already on screen now, so this covers the other path: a theme change has to
    // reach widgets that are visible, not just those being shown.
    context.setTheme(Theme::build(Brightness::light), false);
    EXPECT_EQ(textColor(), Theme::rgba(context.theme().colors.onSurface));
}

// --- DropDown -------------------------------------------------------------

TEST(DropDown, reportsTheItemTheUserChooses)
{
    // The popup exists only while the list is open, so it is fetched anew for each click, and
    // itemRect gives the item's place in the popup's own coordinates. A failed ASSERT leaves this
    // lambda, not the test.
    const auto clickItem = [](DropDown& d, int index) {
        DropDownPopup* popup = d.popup();
        ASSERT_NE(popup, nullptr);
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->itemRect(index).center());
    };
    struct Case {
        const char* name;
        std::function<void(DropDown&)> act;
        // Choosing the item that is already current is still reported, as {0}. In this the
        // drop-down differs from SegmentedButton, which reports changes only.
        std::vector<int> activated;
        int current;
    };
    const Case cases[] = {
        {"a click on another item",
         [&](DropDown& d) {
             QTest::mouseClick(&d, Qt::LeftButton);
             clickItem(d, 1);
         },
         {1}, 1},
        {"a click on the current item",
         [&](DropDown& d) {
             QTest::mouseClick(&d, Qt::LeftButton);
             clickItem(d, 0);
         },
         {0}, 0},
        {"keys",
         [](DropDown& d) {
             // The first Down only opens the list, with item 0 highlighted. The second one, sent
             // to the popup, moves to item 1, and Return chooses it. Had opening moved the
             // highlight as well, the result would not be 1.
             QTest::keyClick(&d, Qt::Key_Down);
             ASSERT_NE(d.popup(), nullptr);
             QTest::keyClick(d.popup(), Qt::Key_Down);
             QTest::keyClick(d.popup(), Qt::Key_Return);
         },
         {1}, 1},
        {"escape",
         [](DropDown& d) {
             QTest::keyClick(&d, Qt::Key_Space);
             ASSERT_NE(d.popup(), nullptr);
             // Moves the highlight to item 1 before Escape, so the case shows that a highlight
             // alone is not a choice: the current index stays 0 and nothing is reported.
             QTest::keyClick(d.popup(), Qt::Key_Down);
             QTest::keyClick(d.popup(), Qt::Key_Escape);
         },
         {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* dropDown = new DropDown(&window);
        dropDown->setItems({QStringLiteral("health_url"), QStringLiteral("stdout_regex")});
        layout->addWidget(dropDown);
        window.resize(300, 120);
        show(window);
        QSignalSpy activated(dropDown, &DropDown::activated);
        c.act(*dropDown);
        EXPECT_EQ(arguments<int>(activated), c.activated);
        EXPECT_EQ(dropDown->currentIndex(), c.current);
        // After a choice as well as after Escape the popup must be gone, and popup() must say so
        // with a null pointer. Code that keeps the pointer across a choice would hold a stale one.
        EXPECT_EQ(dropDown->popup(), nullptr);
        EXPECT_EQ(dropDown->accessibleName(), dropDown->currentText());
    }
}

TEST(DropDown, programmaticChangesReportNothing)
{
    DropDown dropDown;
    QSignalSpy activated(&dropDown, &DropDown::activated);
    // An empty drop-down has no current item, shown as -1. Filling it selects the first item
    // without a report.
    EXPECT_EQ(dropDown.currentIndex(), -1);
    dropDown.setItems({QStringLiteral("health_url"), QStringLiteral("stdout_regex")});
    EXPECT_EQ(dropDown.currentIndex(), 0);
    dropDown.setCurrentIndex(1);
    EXPECT_EQ(dropDown.currentIndex(), 1);
    EXPECT_EQ(dropDown.currentText(), QStringLiteral("stdout_regex"));
    // With two items the valid indexes are 0 and 1. Both 2 and -1 are ignored rather than clamped
    // or taken as "none", so the index stays 1.
    dropDown.setCurrentIndex(2);
    dropDown.setCurrentIndex(-1);
    EXPECT_EQ(dropDown.currentIndex(), 1);
    // New items start again at the first one. Keeping the old index 1 would point past the end of
    // a list with a single entry.
    dropDown.setItems({QStringLiteral("only")});
    EXPECT_EQ(dropDown.currentIndex(), 0);
    EXPECT_EQ(activated.count(), 0);
}

// --- SegmentedButton ------------------------------------------------------

TEST(SegmentedButton, alwaysHasExactlyOneSelectedAndReportsOnlyRealChanges)
{
    struct Case {
        const char* name;
        std::vector<int> clicks;
        std::vector<int> reported;
        int selected;
    };
    // The third case starts at 0: 2 is a change, the second 2 is not, 1 and 0 are changes, the
    // last 0 is not. Five clicks therefore give the three reports {2, 1, 0}.
    const Case cases[] = {
        {"another segment", {2}, {2}, 2},
        {"the selected segment", {0}, {}, 0},
        {"there and back", {2, 2, 1, 0, 0}, {2, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentedButton segmented;
        segmented.setSegments({QStringLiteral("System"), QStringLiteral("Light"),
                               QStringLiteral("Dark")});
        show(segmented);
        QSignalSpy changed(&segmented, &SegmentedButton::selectionChanged);
        for (const int index : c.clicks) {
            QTest::mouseClick(segmented.segment(index), Qt::LeftButton);
            // Counted after each single click and not just at the end, so a moment with no segment
            // or two segments checked is noticed. The next check ties the checked segment to the
            // index that selected() returns.
            int checked = 0;
            for (int i = 0; i < segmented.count(); ++i)
                checked += segmented.segment(i)->isChecked() ? 1 : 0;
            EXPECT_EQ(checked, 1);
            EXPECT_TRUE(segmented.segment(segmented.selected())->isChecked());
        }
        EXPECT_EQ(arguments<int>(changed), c.reported);
        EXPECT_EQ(segmented.selected(), c.selected);
    }
}

TEST(SegmentedButton, segmentsAreNamedAndChosenByKeyboard)
{
    SegmentedButton segmented;
    segmented.setSegments({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    segmented.setSelected(2);
    show(segmented);
    // The object name carries the zero-based index, so "segment-1" is the second segment. Tests
    // and style code can find a segment by that name.
    EXPECT_EQ(segmented.findChild<QAbstractButton*>(QStringLiteral("segment-1")), segmented.segment(1));
    EXPECT_EQ(segmented.segment(1)->accessibleName(), QStringLiteral("Light"));
    // Equal widths, side by side.
    EXPECT_EQ(segmented.segment(0)->width(), segmented.segment(2)->width());
    // QRect::right() is x + width - 1, the last pixel column inside the rectangle. Adding 1 gives
    // the column where the neighbour has to start if there is no gap and no overlap.
    EXPECT_EQ(segmented.segment(1)->x(), segmented.segment(0)->geometry().right() + 1);

    QSignalSpy changed(&segmented, &SegmentedButton::selectionChanged);
    // Segment 2 is selected at this point, so Space on 0 and the first Return on 1 are changes,
    // while the second Return on 1 is not. That leaves {0, 1}.
    QTest::keyClick(segmented.segment(0), Qt::Key_Space);
    QTest::keyClick(segmented.segment(1), Qt::Key_Return);
    QTest::keyClick(segmented.segment(1), Qt::Key_Return);
    EXPECT_EQ(arguments<int>(changed), (std::vector<int>{0, 1}));
}

TEST(SegmentedButton, programmaticSelectionReportsNothingAndIgnoresUnknownSegments)
{
    SegmentedButton segmented;
    segmented.setSegments({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    QSignalSpy changed(&segmented, &SegmentedButton::selectionChanged);
    EXPECT_EQ(segmented.selected(), 0);
    segmented.setSelected(1);
    // Three segments have the indexes 0 to 2, so 3 is the first one past the end. It and -1 must
    // leave the selection at 1 instead of clearing it.
    segmented.setSelected(3);
    segmented.setSelected(-1);
    EXPECT_EQ(segmented.selected(), 1);
    EXPECT_TRUE(segmented.segment(1)->isChecked());
    EXPECT_FALSE(segmented.segment(0)->isChecked());
    EXPECT_EQ(changed.count(), 0);
}

// --- FlowLayout -----------------------------------------------------------

TEST(FlowLayout, wrapsItemsOntoNewLinesAtTheWidth)
{
    // Three items 100 x 40, 12 apart across and 10 between lines.
    struct Case {
        const char* name;
        int width;
        bool middleHidden;
        std::vector<QRect> expected;  // of the shown items
        int height;
    };
    // Three items need 3 * 100 + 2 * 12 = 324, so 323 sends the third to y = 40 + 10 = 50 and the
    // height becomes 2 * 40 + 10 = 90. Two need 212, so 211 leaves one a line: 3 * 40 + 2 * 10 =
    // 140. With the middle item hidden, 212 is enough, as its spacing goes too.
    const Case cases[] = {
        {"room for all", 400, false, {{0, 0, 100, 40}, {112, 0, 100, 40}, {224, 0, 100, 40}}, 40},
        {"exactly room for all", 324, false, {{0, 0, 100, 40}, {112, 0, 100, 40}, {224, 0, 100, 40}}, 40},
        {"one short", 323, false, {{0, 0, 100, 40}, {112, 0, 100, 40}, {0, 50, 100, 40}}, 90},
        {"one a line", 211, false, {{0, 0, 100, 40}, {0, 50, 100, 40}, {0, 100, 100, 40}}, 140},
        {"narrower than an item", 60, false, {{0, 0, 60, 40}, {0, 50, 60, 40}, {0, 100, 60, 40}}, 140},
        {"a hidden item takes no room", 212, true, {{0, 0, 100, 40}, {112, 0, 100, 40}}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget container;
        auto* flow = new FlowLayout(12, 10, &container);
        std::vector<Box*> boxes;
        for (int i = 0; i < 3; ++i) {
            boxes.push_back(new Box(QSize(100, 40), &container));
            flow->addWidget(boxes.back());
        }
        boxes[1]->setVisible(!c.middleHidden);
        // The height is asked before anything is placed and must agree with the lines that
        // setGeometry produces below. If measuring and placing broke lines differently, a parent
        // layout would reserve the wrong height.
        EXPECT_EQ(flow->heightForWidth(c.width), c.height);
        flow->setGeometry(QRect(0, 0, c.width, c.height));
        std::vector<QRect> placed;
        for (Box* box : boxes) {
            // isHidden() is right here and isVisible() would not be: the container is never shown,
            // so no box is visible, but only the one hidden explicitly counts as hidden.
            if (!box->isHidden())
                placed.push_back(box->geometry());
        }
        EXPECT_EQ(placed, c.expected);
    }
}

TEST(FlowLayout, aParentLayoutGivesTheFlowTheHeightOfItsLines)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // Without margins the chips get the full width of the window, which the sums below rely on.
    column->setContentsMargins(0, 0, 0, 0);
    auto* chips = new QWidget(&window);
    auto* flow = new FlowLayout(10, 10, chips);
    for (int i = 0; i < 5; ++i)
        flow->addWidget(new Box(QSize(100, 30), chips));
    column->addWidget(chips);
    // Takes the height the flow does not ask for, so that chips->height() is the height of the
    // lines and not that of the window.
    column->addStretch(1);
    window.resize(250, 400);
    show(window);
    // At 250 wide two boxes take 210 and a third would need 320, so five boxes make lines of 2, 2
    // and 1: 3 * 30 + 2 * 10 = 110. At 600 all five fit in 5 * 100 + 4 * 10 = 540, leaving one
    // line of 30.
    EXPECT_EQ(chips->height(), 3 * 30 + 2 * 10);
    window.resize(600, 400);
    column->activate();
    EXPECT_EQ(chips->height(), 30);
}

// --- Scroll bars ----------------------------------------------------------

TEST(ScrollBarStyle, aThinBarWithoutArrowsWhoseThumbShowsTheVisibleShare)
{
    QScrollBar bar(Qt::Vertical);
    // QWidget::setStyle does not take ownership of the style, so the shared instance may serve
    // many bars and has to outlive them.
    bar.setStyle(ScrollBarStyle::instance());
    bar.resize(bar.sizeHint().width(), 400);
    EXPECT_EQ(bar.sizeHint().width(), 10);

    struct Case {
        const char* name;
        int maximum;
        int pageStep;
        int value;
        int thumbTop;
        int thumbHeight;
    };
    // The thumb's height is 400 * page / (maximum + page), for a quarter 400 * 100 / 400 = 100.
    // Its top is the free length times value / maximum, (400 - 100) * 150 / 300 = 150. In the last
    // case the share would be well under one pixel, so the lower limit of 32 applies.
    const Case cases[] = {
        {"half the content visible, at the top", 100, 100, 0, 0, 200},
        {"half the content visible, at the bottom", 100, 100, 100, 200, 200},
        {"a quarter visible, halfway", 300, 100, 150, 150, 100},
        {"a tiny share still leaves a thumb to grab", 100000, 10, 0, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar.setRange(0, c.maximum);
        bar.setPageStep(c.pageStep);
        bar.setValue(c.value);
        // The option is filled in by hand because the scroll bar's own initStyleOption is
        // protected. The range, page step and slider position set here are what the thumb's place
        // is worked out from.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.pageStep = bar.pageStep();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        const QStyle* style = bar.style();
        const QRect thumb = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        EXPECT_EQ(thumb.top(), c.thumbTop);
        EXPECT_EQ(thumb.height(), c.thumbHeight);
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
    }

    // A click below the thumb moves one page down.
    bar.setRange(0, 300);
    bar.setPageStep(100);
    bar.setValue(0);
    bar.show();
    // With range 300 and page 100 the thumb covers y 0 to 99, so y = 390 is in the free track. As
    // there is no arrow at the end to catch the click, it adds one page: 0 + 100.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 390));
    EXPECT_EQ(bar.value(), 100);
}

// --- Panel ----------------------------------------------------------------

TEST(Panel, blursItsShadowOnceAndReusesItAcrossThemesAndSizes)
{
    QWidget page;
    page.resize(400, 300);
    auto* panel = new Panel(&page);
    panel->setRadius(24);
    panel->setShadow(Shadow{.color = QColor(0, 0, 0, 26), .offset = {0, 10}, .blurRadius = 24});
    panel->setGeometry(40, 40, 300, 200);
    show(page);

    // grab() makes the page and its children paint, and that is when the shadow is needed. The
    // tile's cacheKey then serves as its identity: it stays the same as long as the pixmap is
    // reused and differs once a new one is made.
    page.grab();
    const qint64 first = panel->shadowTile().cacheKey();
    page.grab();
    page.grab();
    EXPECT_EQ(panel->shadowTile().cacheKey(), first);

    ThemeContext context;
    context.install(&page);
    // The shadow's colour and blur were set on the panel and do not come from the theme, so a
    // change of theme is no reason to blur again.
    context.setTheme(Theme::build(Brightness::dark), false);
    page.grab();
    EXPECT_EQ(panel->shadowTile().cacheKey(), first);

    // A larger panel stretches the same blur.
    panel->resize(340, 240);
    page.grab();
    EXPECT_EQ(panel->shadowTile().cacheKey(), first);

    // The radius shapes the corners of the blurred tile, so here reuse would be wrong and a new
    // tile is required.
    panel->setRadius(12);
    page.grab();
    EXPECT_NE(panel->shadowTile().cacheKey(), first);
}

TEST(Panel, itsShadowLiesBelowThePanelReachingBeyondIt)
{
    QWidget page;
    page.resize(400, 300);
    auto* before = new QWidget(&page);
    auto* panel = new Panel(&page);
    panel->setShadow(Shadow{.color = QColor(0, 0, 0, 26), .offset = {0, 10}, .blurRadius = 24});
    panel->setGeometry(60, 60, 200, 100);
    show(page);

    // The shadow is a separate widget, a sibling of the panel and found by its object name. A
    // widget is clipped to its own rectangle, so the panel could not paint beyond its edges
    // itself.
    auto* shadow = page.findChild<QWidget*>(QStringLiteral("shadow"));
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_EQ(shadow->geometry(), panel->shadowGeometry());
    // The shadow has to cover the panel's rectangle moved down by the offset of 10, and by the
    // next check reach further still, since the blur spreads past it.
    EXPECT_TRUE(shadow->geometry().contains(panel->geometry().translated(0, 10)));
    EXPECT_GT(shadow->geometry().bottom(), panel->geometry().bottom() + 10);
    // Qt stacks sibling widgets in the order of children(), later ones on top. The shadow must
    // come directly before its panel, and above anything that was on the page earlier, or it would
    // be covered or would darken the wrong widgets.
    const QObjectList order = page.children();
    EXPECT_EQ(order.indexOf(shadow) + 1, order.indexOf(panel));
    EXPECT_LT(order.indexOf(before), order.indexOf(shadow));

    // Moving and hiding the panel must carry the shadow along at once; no event loop runs between
    // the call and the check.
    panel->move(80, 70);
    EXPECT_EQ(shadow->geometry(), panel->shadowGeometry());
    panel->hide();
    EXPECT_FALSE(shadow->isVisible());
}

// The shadow as painted, on transparent pixels.
QImage paintedShadow(const Panel& panel)
{
    // The image is as large as the shadow, not the panel, so its origin is the shadow's top left
    // corner and the panel starts further in.
    QImage image(panel.shadowGeometry().size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    panel.paintShadow(painter);
    return image;
}

TEST(Panel, theShadowFadesAcrossThePanelEdgesAndIsTheSameAllAlongThem)
{
    // Small panels are blurred whole; large ones are stretched from a blur of a
    // smaller one. Both must look like one blurred rounded rectangle.
    for (const QSize size : {QSize(60, 40), QSize(200, 120), QSize(900, 500)}) {
        // The size is added to the failure message because all three sizes share the same checks,
        // and a fault in just one of the two ways of drawing has to be recognisable.
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        Panel panel;
        panel.setRadius(20);
        panel.resize(size);
        // A zero offset keeps the shadow centred on the panel, which the mirrored comparisons
        // below need. The high alpha of 200 leaves enough steps to measure the fade.
        panel.setShadow(Shadow{.color = QColor(0, 0, 0, 200), .offset = {}, .blurRadius = 12});
        const QImage image = paintedShadow(panel);
        ASSERT_FALSE(image.isNull());
        // What the shadow extends beyond the panel on each side. Column `reach` of the image is
        // therefore the panel's left edge, and row `reach` its top edge.
        const int reach = (image.width() - panel.width()) / 2;
        ASSERT_GT(reach, 0);
        const int middleX = image.width() / 2;
        const int middleY = image.height() / 2;
        const auto alpha = [&](int x, int y) { return image.pixelColor(x, y).alpha(); };

        EXPECT_NEAR(alpha(middleX, middleY), 200, 2);
        EXPECT_EQ(alpha(0, 0), 0);
        // On the edge of a blurred shape about half the full strength is left, here near 100 of
        // 200. The limits of 60 and 140 bracket that without fixing the exact blur curve.
        const int atEdge = alpha(reach, middleY);
        EXPECT_GT(atEdge, 60);
        EXPECT_LT(atEdge, 140);
        // Falling off steadily outwards, alike on all four sides.
        EXPECT_LT(alpha(reach / 2, middleY), atEdge);
        EXPECT_GT(alpha(reach + reach / 2, middleY), atEdge);
        // Pixel x has its mirror image at width - 1 - x, so this is the same distance in from the
        // right. Equality is exact, because both sides should come from the same symmetric blur.
        EXPECT_EQ(alpha(image.width() - 1 - reach, middleY), atEdge);
        EXPECT_EQ(alpha(middleX, reach), alpha(middleX, image.height() - 1 - reach));
        // Along a straight edge, away from the corners, nothing changes.
        for (int x = reach + 40; x < image.width() - reach - 40; x += 7)
            ASSERT_EQ(alpha(x, reach / 2), alpha(middleX, reach / 2)) << "at x " << x;
        // The corners are round: the shadow is fainter at the corner than along an edge.
        EXPECT_LT(alpha(reach, reach), atEdge);
    }
}

TEST(Panel, fillsWithTheThemeColourItWasGiven)
{
    ThemeContext context;
    QWidget page;
    auto* panel = new Panel(&page);
    panel->setRadius(24);
    // The fill is given as a function of the theme and not as a colour, so it can be worked out
    // again for each theme. The loop below depends on that: it switches brightness without setting
    // the fill again.
    panel->setFill([](const Theme& t) {
        QColor surface = Theme::rgba(t.colors.surface);
        surface.setAlphaF(0.88f);
        return surface;
    });
    panel->setGeometry(0, 0, 120, 80);
    context.install(&page);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        context.setTheme(Theme::build(brightness), false);
        const QColor surface = withAlpha(Theme::rgba(context.theme().colors.surface), 0.88);
        EXPECT_TRUE(near(paintedAt(*panel, QPoint(60, 40)), over(surface)));
        // With a radius of 24 the corner's arc is centred on (24, 24). The point (1, 1) is about
        // 32 away from it, outside the arc, so the backdrop must show there.
        EXPECT_TRUE(near(paintedAt(*panel, QPoint(1, 1)), backdrop));
    }
}

// --- StatusChip -----------------------------------------------------------

TEST(StatusChip, showsLabelAndValueAndGrowsWithThem)
{
    StatusChip chip(QStringLiteral("listener"), QStringLiteral("down"));
    EXPECT_EQ(chip.text(), QStringLiteral("listener: down"));
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("listener: down"));
    const QSize before = chip.sizeHint();
    // A longer value may widen the chip but not make it higher, so chips in a row keep one height
    // while their values change.
    chip.setValue(QStringLiteral("bound and busy"));
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("listener: bound and busy"));
    EXPECT_GT(chip.sizeHint().width(), before.width());
    EXPECT_EQ(chip.sizeHint().height(), before.height());
}

TEST(StatusChip, paintsAPillInTheChipColourOfTheBrightness)
{
    struct Case {
        const char* name;
        Brightness brightness;
        QColor background;
    };
    // The values are read as alpha, red, green, blue, and the leading FF makes both colours
    // opaque. That is why they are compared directly, without being laid over the backdrop first.
    const Case cases[] = {
        {"light", Brightness::light, QColor::fromRgba(0xFFE6F2F4)},
        {"dark", Brightness::dark, QColor::fromRgba(0xFF183036)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemeContext context;
        context.setTheme(Theme::build(c.brightness), false);
        StatusChip chip(QStringLiteral("pid"), QStringLiteral("-"));
        context.install(&chip);
        // The chip is not shown or laid out, so it is sized by hand; the sample point takes its
        // vertical middle from this height.
        chip.resize(chip.sizeHint());
        // Inside the rounded end, before the text; the corner lies outside.
        EXPECT_TRUE(near(paintedAt(chip, QPoint(6, chip.height() / 2)), c.background));
        EXPECT_TRUE(near(paintedAt(chip, QPoint(1, 1)), backdrop));
    }
}

// --- Dialog ---------------------------------------------------------------

TEST(Dialog, closesWithTheResultOfTheActionChosen)
{
    struct Case {
        const char* name;
        std::function<void(Dialog&, Button* cancel, Button* apply)> act;
        int result;
    };
    const Case cases[] = {
        {"apply", [](Dialog&, Button*, Button* apply) { QTest::mouseClick(apply, Qt::LeftButton); },
         QDialog::Accepted},
        {"cancel", [](Dialog&, Button* cancel, Button*) { QTest::mouseClick(cancel, Qt::LeftButton); },
         QDialog::Rejected},
        {"escape", [](Dialog& d, Button*, Button*) { QTest::keyClick(&d, Qt::Key_Escape); },
         QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog dialog(QStringLiteral("Settings"));
        Button* cancel = dialog.addAction(QStringLiteral("Cancel"), Button::Kind::text, QDialog::Rejected);
        Button* apply = dialog.addAction(QStringLiteral("Apply"), Button::Kind::filled, QDialog::Accepted);
        dialog.setResult(-1);
        // open() returns at once, while exec() would run its own event loop and keep the test from
        // sending the click or key.
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        c.act(dialog, cancel, apply);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(Dialog, laysOutTitleContentAndActionsFromTopToBottom)
{
    Dialog dialog(QStringLiteral("Settings"));
    auto* content = new Label(QStringLiteral("Theme"));
    dialog.contentLayout()->addWidget(content);
    Button* cancel = dialog.addAction(QStringLiteral("Cancel"), Button::Kind::text, QDialog::Rejected);
    Button* apply = dialog.addAction(QStringLiteral("Apply"), Button::Kind::filled, QDialog::Accepted);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Settings"));
    EXPECT_EQ(dialog.accessibleName(), QStringLiteral("Settings"));
    // geometry() is relative to the parent widget, so these comparisons need the title, the
    // content and the buttons to share one parent.
    EXPECT_LT(title->geometry().bottom(), content->geometry().top());
    EXPECT_LT(content->geometry().bottom(), apply->geometry().top());
    // Actions in the order added, ending at the right.
    EXPECT_LT(cancel->geometry().right(), apply->geometry().left());
    // right() is the last column inside the button, and width() - 1 the last one of the dialog, so
    // the difference is exactly the 24 pixels of margin.
    EXPECT_EQ(apply->geometry().right(), dialog.width() - 1 - 24);
    dialog.reject();
}

// Over a page the dialog is part of the page's window: its card's corners are drawn
// over the dimmed page (no black squares without a compositor), and while it is
// open the page takes no input.
TEST(Dialog, overAPageDimsItAndKeepsEveryInputToItself)
{
    ThemeContext context;
    QWidget page;
    page.resize(800, 600);
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    // A white page gives the scrim a known colour to darken, from which the expected grey below is
    // derived.
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    auto* behind = new QPushButton(QStringLiteral("Behind"), &page);
    behind->setGeometry(10, 10, 120, 40);
    int shortcuts = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &page);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    context.install(&page);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    behind->setFocus();

    auto* dialog = new Dialog(QStringLiteral("Settings"), &page);
    // Gives the dialog something that can take the focus ahead of its actions, so the focus
    // landing on Apply is due to setFocusOnOpen and not to the order of the widgets.
    auto* first = new QPushButton(QStringLiteral("First"));
    dialog->contentLayout()->addWidget(first);
    dialog->addAction(QStringLiteral("Cancel"), Button::Kind::text, QDialog::Rejected);
    Button* apply = dialog->addAction(QStringLiteral("Apply"), Button::Kind::filled, QDialog::Accepted);
    dialog->setFocusOnOpen(apply);
    dialog->open();
    // Lets the events posted by opening, such as those for layout, run before focus and pixels are
    // checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isEmbedded());
    EXPECT_EQ(dialog->window(), &page) << "no window of its own";
    EXPECT_TRUE(apply->hasFocus()) << "the focus starts where the dialog says";

    const QImage shot = page.grab().toImage();
    // The dialog's rectangle in the page's coordinates, since the screenshot is taken of the page.
    const QRect card(dialog->mapTo(&page, QPoint(0, 0)), dialog->size());
    const QColor dimmed = shot.pixelColor(400, 590);
    // Black at 32 % leaves 68 % of the white: 255 * 0.68 = 173.4. The sample lies near the bottom
    // edge of the page, clear of the card.
    EXPECT_NEAR(dimmed.red(), 173, 3) << "white under Material's scrim";
    EXPECT_EQ(shot.pixelColor(card.topLeft()), dimmed) << "outside the rounded corner the page shows, dimmed";
    EXPECT_EQ(shot.pixelColor(card.left() + 12, card.center().y()),
              Theme::rgba(ThemeContext::of(dialog).colors.surfaceContainerHigh))
        << "the card itself, in its margin";

    QSignalSpy pressed(behind, &QPushButton::clicked);
    // The click goes to the window and not to the button, so Qt itself picks the widget under the
    // pointer. Sent straight to `behind`, it would bypass the scrim and prove nothing.
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, behind->geometry().center());
    EXPECT_EQ(pressed.count(), 0) << "the scrim takes the press";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 0) << "the page's shortcuts wait for the dialog";
    // Five tabs are more than the three buttons added, so the focus has to wrap round inside the
    // dialog instead of leaving it at the end. The Backtab afterwards covers the other direction.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << "tab " << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(behind->hasFocus()) << "the focus goes back where it was";
    // The same key and click as before now have an effect. This also shows that the zeros above
    // came from the open dialog and not from a shortcut or button that never worked.
    QTest::keyClick(behind, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 1) << "and the page takes input again";
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, behind->geometry().center());
    EXPECT_EQ(pressed.count(), 1);
    delete dialog;
    // Objects released with deleteLater() are normally destroyed by the event loop. Sending the
    // deferred deletions here makes sure they are done before the scrim is looked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("dialogScrim")), nullptr) << "the scrim goes with its dialog";
}

// --- Label ----------------------------------------------------------------

TEST(Label, takesTheFontAndColourOfItsStyleFromTheTheme)
{
    ThemeContext context;
    QWidget page;
    // The style is passed as a pointer to a member of TextStyles, so the label keeps which style
    // it uses rather than a font, and can look it up in each new theme.
    auto* label = new Label(QStringLiteral("wendrel"), &TextStyles::headlineMedium, &page);
    label->setColor([](const Theme& t) { return Theme::rgba(t.colors.primary); });
    context.install(&page);
    for (const Brightness brightness : {Brightness::dark, Brightness::light}) {
        context.setTheme(Theme::build(brightness), false);
        EXPECT_EQ(label->font(), context.theme().text.headlineMedium);
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  Theme::rgba(context.theme().colors.primary));
    }
}

// --- Icons ----------------------------------------------------------------

TEST(Icons, theScreensIconsAreEmbedded)
{
    for (const char* name : {"palette", "add_circle_outline", "refresh", "save", "delete_outline",
                             "arrow_drop_down", "check"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(icons::has(QString::fromLatin1(name)));
    }
    EXPECT_FALSE(icons::has(QStringLiteral("no_such_icon")));
    // An unknown name gives a null pixmap, so callers can test for it with isNull().
    EXPECT_TRUE(icons::pixmap(QStringLiteral("no_such_icon"), Qt::red, 24, 1).isNull());
}

TEST(Icons, everyIconRendersInTheAskedColourSizeAndRatioOnce)
{
    // The three channels differ, so a swap of red and blue while colouring would be noticed.
    const QColor color(0x17, 0x6B, 0x87);
    const QStringList names = icons::names();
    // Without this an empty list of names would skip the loop and let the test pass with nothing
    // checked.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QPixmap pixmap = icons::pixmap(name, color, 24, 2);
        ASSERT_FALSE(pixmap.isNull());
        // The size asked for is in logical units: 24 at a ratio of 2 makes 48 device pixels a
        // side.
        EXPECT_EQ(pixmap.size(), QSize(48, 48));
        EXPECT_EQ(pixmap.devicePixelRatio(), 2);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon must have fully covered pixels in the asked colour and fully clear ones, but no
        // opaque pixel of another colour. Half-transparent edge pixels set none of the flags, as
        // their colour can be off through rounding.
        bool solid = false;
        bool clear = false;
        bool otherColour = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (p.alpha() == 0)
                    clear = true;
                else if (p.alpha() == 255 && p.rgb() == color.rgb())
                    solid = true;
                else if (p.alpha() == 255)
                    otherColour = true;
            }
        }
        EXPECT_TRUE(solid);
        EXPECT_TRUE(clear);
        EXPECT_FALSE(otherColour);
        // Asking again with the same name, colour, size and ratio must return the same pixmap,
        // recognised by its cacheKey, and not render the icon a second time.
        EXPECT_EQ(icons::pixmap(name, color, 24, 2).cacheKey(), pixmap.cacheKey());
    }
}
