/*
 * Checks TextField, a labelled field around an inner editor: a QLineEdit for a single line, a
 * QPlainTextEdit for several. Most tests drive the field by key events, the clipboard, the context
 * menu or the accessibility interface, and compare its text with what textEdited reported. The
 * rule behind them is that a user's edit is reported and the program's own setText is not. Others
 * check height, label painting, theme colours and focus, where the field has to stay in step with
 * its editor, its window and the ThemeContext.
 */
#include "control_test_support.h"

#include "controls/button.h"
#include "controls/text_field.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QAction>
#include <QBoxLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace wendrel::gui;
using namespace wendrel::test;

TEST(TextField, reportsEachUserEditOnceAndNeverItsOwnSetText)
{
    struct Case {
        const char* name;
        QString start;
        std::function<void(TextField&)> edit;
        std::vector<QString> reported;
    };
    // Each report carries the whole text after that edit: typing c and d after "ab" gives "abc",
    // then "abcd". The cases rely on setText leaving the cursor at the end, so that keys append
    // and Backspace removes the b.
    const Case cases[] = {
        {"typing", QStringLiteral("ab"),
         [](TextField& f) { QTest::keyClicks(&f, QStringLiteral("cd")); },
         {QStringLiteral("abc"), QStringLiteral("abcd")}},
        {"deleting", QStringLiteral("ab"),
         [](TextField& f) { QTest::keyClick(&f, Qt::Key_Backspace); }, {QStringLiteral("a")}},
        {"pasting", QString(),
         [](TextField& f) {
             // The clipboard is shared by the whole process, so the case sets it itself just
             // before pasting.
             QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
             QTest::keyClick(&f, Qt::Key_V, Qt::ControlModifier);
         },
         {QStringLiteral("pasted")}},
        {"a key that changes nothing", QStringLiteral("ab"),
         [](TextField& f) { QTest::keyClick(&f, Qt::Key_Left); }, {}},
    };
    // The two kinds have different editor classes, yet the reports must be the same for both.
    for (const TextField::Lines lines : {TextField::Lines::single, TextField::Lines::multi}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lines == TextField::Lines::multi ? " multi" : " single"));
            TextField field(QStringLiteral("Name"), lines);
            // Connected before the first setText, so a report of it would be counted.
            QSignalSpy edited(&field, &TextField::textEdited);
            field.setText(c.start);
            EXPECT_EQ(edited.count(), 0);
            c.edit(field);
            EXPECT_EQ(arguments<QString>(edited), c.reported);
            // With nothing reported, the text must still be the one the case started with.
            const QString last = c.reported.empty() ? c.start : c.reported.back();
            EXPECT_EQ(field.text(), last);

            edited.clear();
            field.setText(QStringLiteral("replaced"));
            // Emptying the field is tried on its own, since clearing could easily take another
            // path than replacing.
            field.setText(QString());
            EXPECT_EQ(edited.count(), 0);
        }
    }
}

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
        KeyCounter window(Qt::Key_Return);
        auto* layout = new QVBoxLayout(&window);
        // A second widget that can hold the focus, so that in the first case the field really is
        // without it.
        auto* other = new Button(QStringLiteral("Other"), Button::Kind::text, &window);
        auto* field = new TextField(QStringLiteral("Command"), TextField::Lines::single, &window);
        layout->addWidget(other);
        layout->addWidget(field);
        // Focus is only given to a widget in the active window, so the window has to be active
        // before setFocus can be checked.
        showActive(window);
        if (c.focused)
            field->setFocus();
        else
            other->setFocus();
        // The cases mean nothing unless the focus is where they say, hence an assertion that ends
        // the test.
        ASSERT_EQ(field->editor()->hasFocus(), c.focused);
        QSignalSpy edited(field, &TextField::textEdited);
        QWidget* target = c.toEditor ? field->editor() : field;

        // A key delivered twice, once by forwarding and once by focus, would show here as "aabb"
        // with four reports.
        QTest::keyClicks(target, QStringLiteral("ab"));
        EXPECT_EQ(field->text(), QStringLiteral("ab"));
        EXPECT_EQ(edited.count(), 2);
        // Return reaches the editor once, which leaves it to the parents, once.
        auto* lineEdit = qobject_cast<QLineEdit*>(field->editor());
        ASSERT_NE(lineEdit, nullptr);
        QSignalSpy returned(lineEdit, &QLineEdit::returnPressed);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(returned.count(), 1);
        // The window must see the key once. A field that passed Return to the editor and also let
        // its own copy travel up would make it two.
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
        int edits;
    };
    // In the multi-line field a, Return and b are three edits. In the single-line field Return
    // changes no text, so only a and b are reported.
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
    // Taken while the field is empty, for comparison once it holds twelve lines.
    const int height = field.sizeHint().height();
    const int lineSpacing = QFontMetrics(field.editor()->font()).lineSpacing();
    // At least four lines and less than five: there is room for the editor's own margins but not
    // for a fifth line.
    EXPECT_GE(field.editor()->height(), 4 * lineSpacing);
    EXPECT_LT(field.editor()->height(), 5 * lineSpacing);

    QStringList lines;
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("--arg-%1").arg(i);
    field.setText(lines.join(u'\n'));
    EXPECT_EQ(field.sizeHint().height(), height);
    auto* editor = qobject_cast<QPlainTextEdit*>(field.editor());
    ASSERT_NE(editor, nullptr);
    // A maximum above zero means that some lines lie outside the visible part and can be scrolled
    // to.
    EXPECT_GT(editor->verticalScrollBar()->maximum(), 0);
}

TEST(TextField, isNamedByItsLabelAndFollowsTheTheme)
{
    ThemeContext context;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Made without a parent, so that no theme context reaches it before it is added to the window.
    auto* field = new TextField(QStringLiteral("Source host"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Source host"));
    EXPECT_EQ(field->editor()->accessibleName(), QStringLiteral("Source host"));
    field->setLabel(QStringLiteral("Target host"));
    // The editor is what holds the focus and is read out, so a new label has to reach its name
    // too.
    EXPECT_EQ(field->editor()->accessibleName(), QStringLiteral("Target host"));

    context.setTheme(Theme::build(Brightness::dark), false);
    context.install(&window);
    // Added after the context: it takes the theme when shown.
    layout->addWidget(field);
    show(window);
    // Reads the palette on each call, so the second check sees the colour after the change.
    const auto textColor = [&] { return field->editor()->palette().color(QPalette::Text); };
    EXPECT_EQ(textColor(), Theme::rgba(context.theme().colors.onSurface));

    // The window is already showing, so this change has to reach the editor without another show.
    context.setTheme(Theme::build(Brightness::light), false);
    EXPECT_EQ(textColor(), Theme::rgba(context.theme().colors.onSurface));
}

// A field draws the label it has now, at the width it has now, resting or floating:
// after any change it paints what a field made that way paints.
TEST(TextField, paintsItsLabelAsItIsNowAfterEveryChange)
{
    ThemeContext context;
    // Draws the field over a fixed backdrop. With only DrawChildren set, the window background is
    // left out, so the pictures differ only by what the field and its children paint. An empty
    // region stands for the whole widget.
    const auto picture = [](TextField& field) {
        QImage image(field.size(), QImage::Format_ARGB32);
        image.fill(backdrop);
        field.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Builds a field directly in a given state, always in the same order: theme, text, then width
    // with the height the field asks for. Both the field to be changed and the one it is compared
    // with come from here.
    const auto made = [&](const QString& label, const QString& text, int width) {
        auto field = std::make_unique<TextField>(label);
        context.install(field.get());
        field->setText(text);
        field->resize(width, field->sizeHint().height());
        return field;
    };
    const QString longLabel = QStringLiteral("Graceful shutdown (sec), the time a process has to end");
    struct Case {
        const char* name;
        QString label, text;
        int width;
        std::function<void(TextField&)> change;
        QString labelAfter, textAfter;
        int widthAfter;
    };
    const Case cases[] = {
        {"resting, another label", "Name", "", 300, [](TextField& f) { f.setLabel("Working dir"); },
         "Working dir", "", 300},
        {"floating, another label", "Name", "api", 300, [](TextField& f) { f.setLabel("Working dir"); },
         "Working dir", "api", 300},
        {"resting label elided, then room for it", longLabel, "", 160, [](TextField& f) { f.resize(520, f.height()); },
         longLabel, "", 520},
        {"resting, then floating once text comes", longLabel, "", 520, [](TextField& f) { f.setText("x"); },
         longLabel, "x", 520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = made(c.label, c.text, c.width);
        // Painting before the change matters as well: whatever the field keeps from its first
        // painting is then in place and has to be renewed.
        const QImage before = picture(*field);
        c.change(*field);
        const QImage after = picture(*field);
        auto fresh = made(c.labelAfter, c.textAfter, c.widthAfter);
        // Shows that the change is visible at all. Without it, a case whose change paints nothing
        // new would pass the comparison below.
        EXPECT_NE(after, before);
        EXPECT_EQ(after, picture(*fresh));
    }
}

// The editor's context menu is drawn in the theme, and where the window keeps the
// history, its Undo and Redo are the window's: enabled as those are, and doing
// what Ctrl+Z and Ctrl+Y do.
TEST(TextField, theContextMenuFollowsTheThemeAndUndoesThroughTheWindow)
{
    struct Case {
        const char* name;
        Brightness brightness;
        TextField::Lines lines;
    };
    const Case cases[] = {
        {"light, one line", Brightness::light, TextField::Lines::single},
        {"dark, several lines", Brightness::dark, TextField::Lines::multi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemeContext context;
        context.setTheme(Theme::build(c.brightness), false);
        QWidget window;
        context.install(&window);
        QAction undo(QStringLiteral("Undo"), &window);
        undo.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
        QAction redo(QStringLiteral("Redo"), &window);
        redo.setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
        // Undo stays enabled and Redo does not, so the menu can only match both by following the
        // window's actions.
        redo.setEnabled(false);
        window.addActions({&undo, &redo});
        QSignalSpy undone(&undo, &QAction::triggered);
        auto* inside = new QWidget(&window); // the field need not be the window's child
        auto* field = new TextField(QStringLiteral("Name"), c.lines, inside);
        // The field is handed no action. It is only told that the window keeps the history.
        field->setLeavesUndoToWindow(true);
        field->setText(QStringLiteral("typed"));
        show(window);

        // The two flags start as the opposite of what is expected, and the colours start invalid,
        // so a menu that never opened cannot pass for a right one.
        struct Seen {
            bool shown = false;
            bool undoEnabled = false;
            bool redoEnabled = true;
            QColor background;
            QColor text;
        } seen;
        // Queued before the menu is asked for. The results are checked directly after sendEvent,
        // so this has to run while sendEvent is still busy, inside the menu's own event loop.
        // Closing the menu at the end lets sendEvent return.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            seen.shown = true;
            QAction* menuUndo = menu->findChild<QAction*>(QStringLiteral("edit-undo"));
            QAction* menuRedo = menu->findChild<QAction*>(QStringLiteral("edit-redo"));
            // Being a child of the menu is not enough: the action must also be among those the
            // menu lists.
            seen.undoEnabled = menuUndo && menuUndo->isEnabled() && menu->actions().contains(menuUndo);
            seen.redoEnabled = menuRedo && menuRedo->isEnabled();
            seen.background = menu->palette().color(QPalette::Window);
            seen.text = menu->palette().color(QPalette::WindowText);
            // Triggered while the menu is open, as a user would do it. The spy on the window's
            // action then tells whether it got there.
            if (menuUndo)
                menuUndo->trigger();
            menu->close();
        });
        // The position is given twice, in the editor's coordinates and on the screen, and both
        // must mean the same point.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(4, 4), field->editor()->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(field->editor(), &request);

        ASSERT_TRUE(seen.shown) << "no context menu";
        const Theme theme = Theme::build(c.brightness);
        EXPECT_EQ(seen.background, Theme::rgba(theme.colors.surfaceContainer));
        EXPECT_EQ(seen.text, Theme::rgba(theme.colors.onSurface));
        EXPECT_TRUE(seen.undoEnabled) << "the window can undo";
        EXPECT_FALSE(seen.redoEnabled) << "the window cannot redo";
        EXPECT_EQ(undone.count(), 1) << "the menu's Undo is the window's";
    }
}

TEST(TextField, aLineReadsAsOneRunOfEditableTextAndTakesEditsAsTheUsers)
{
    TextField field("Name");
    field.setText("ComfXYyUI");
    show(field);
    QSignalSpy edited(&field, &TextField::textEdited);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field.editor());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Name), "Name");
    EXPECT_EQ(iface->text(QAccessible::Value), "ComfXYyUI");
    EXPECT_TRUE(iface->state().editable);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->characterCount(), 9);
    // Screen readers read a text run by run: every offset is in the one run of
    // the whole text.
    for (const int offset : {0, 4, 8}) {
        // Starting at -1 shows a call that leaves them unset.
        int start = -1, end = -1;
        text->attributes(offset, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(0, 9)) << offset;
    }
    EXPECT_EQ(text->text(0, 9), "ComfXYyUI");

    struct Case {
        const char* name;
        std::function<void(QAccessibleEditableTextInterface&)> edit;
        QString text;
    };
    // The cases share one field and build on each other, so their order matters. Ends are
    // exclusive: replacing 4 to 7 of "ComfXYyUI" swaps "XYy" for "y". Inserting at 7 then appends
    // to the seven characters of "ComfyUI", and deleting 0 to 5 takes "Comfy" away and leaves "UI
    // 2".
    const Case cases[] = {
        {"a replacement", [](auto& e) { e.replaceText(4, 7, "y"); }, "ComfyUI"},
        {"an insertion", [](auto& e) { e.insertText(7, " 2"); }, "ComfyUI 2"},
        {"a deletion", [](auto& e) { e.deleteText(0, 5); }, "UI 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit(*iface->editableTextInterface());
        EXPECT_EQ(field.text(), c.text);
        // Ends the test if nothing was reported, since takeLast needs an entry to take.
        ASSERT_FALSE(edited.isEmpty()) << "not reported as an edit";
        // Only the newest report is compared, so a replacement may be reported in more than one
        // step as long as the last one has the final text.
        EXPECT_EQ(edited.takeLast().at(0).toString(), c.text);
    }
}

TEST(TextField, aLineReachedByTheKeyboardStillSelectsItsWholeText)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* field = new TextField("Name");
    layout->addWidget(before);
    layout->addWidget(field);
    field->setText("ComfyUI");
    showActive(window);
    before->setFocus();
    // The focus has to arrive by a real Tab press, because QLineEdit selects its text for that
    // reason of focus and not for a plain setFocus.
    QTest::keyClick(before, Qt::Key_Tab);
    auto* line = static_cast<QLineEdit*>(field->editor());
    ASSERT_TRUE(line->hasFocus());
    // Tries again for a while, so the selection may also come shortly after the focus.
    QTRY_COMPARE(line->selectedText(), QStringLiteral("ComfyUI"));
}
