/*
 * Presents a line edit to assistive technology as editable text. The factory at the end makes the
 * interface for line edits directly inside a TextField. Queries are answered from the live
 * QLineEdit, with no copy of the text held here, and changes go through the edit's selection and
 * cursor. Offsets count QString's UTF-16 units, and an end offset is one past the last character.
 */
#include "controls/line_edit_accessible.h"

#include "controls/text_field.h"

#include <QAccessibleWidget>
#include <QLineEdit>

namespace wendrel::gui {
namespace {

class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }

    // The result is a void pointer, so each cast must first go to the exact interface: with
    // several base classes, their parts lie at different addresses within the object.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& text) override
    {
        // Goes through replaceText(), so a read-only field keeps its value.
        if (t == QAccessible::Value)
            replaceText(0, characterCount(), text);
        else
            QAccessibleWidget::setText(t, text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = edit()->isReadOnly();
        state.editable = !state.readOnly;
        state.selectableText = true;
        return state;
    }

    // Selection and cursor.
    void selection(int index, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // A line edit has at most one selection, so index 0 is the only one that exists; any other
        // reports an empty range.
        if (index == 0 && edit()->hasSelectedText()) {
            *startOffset = edit()->selectionStart();
            *endOffset = edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override
    {
        if (index == 0)
            edit()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        // QLineEdit takes a start and a length: offsets 2 to 5 select three characters.
        if (index == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }

    // Text.
    QString text(int startOffset, int endOffset) const override
    {
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(edit()->text().size()); }

    QRect characterRect(int offset) const override
    {
        // Where the cursor stands is all a line edit tells of its scrolling: other
        // characters lie as far from it as the text between them is wide.
        const QString text = edit()->text();
        if (offset < 0 || offset >= text.size())
            return {};
        const QFontMetrics metrics(edit()->font());
        const QRect cursor = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // Steps from the cursor by the difference of two text widths. With characters 7 wide and
        // the cursor at x 50 before offset 5, offset 2 lies at 50 + 14 - 35 = 29.
        const int x = cursor.x() + metrics.horizontalAdvance(text.left(offset))
            - metrics.horizontalAdvance(text.left(edit()->cursorPosition()));
        const QRect local(x, cursor.y(), metrics.horizontalAdvance(text.at(offset)), cursor.height());
        return {edit()->mapToGlobal(local.topLeft()), local.size()};
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = edit()->mapFromGlobal(point);
        // cursorPositionAt() gives the nearest position even for a point outside, so the bounds
        // are checked first and -1 reports a miss.
        return edit()->rect().contains(local) ? edit()->cursorPositionAt(local) : -1;
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // A line edit scrolls to keep its cursor visible. Visiting the end first and the start
        // last lets the start win when both do not fit; the cursor stays at the start.
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // One run over the whole text: a line edit has no formats.
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // Editing, as the user edits: through the selection, so that textEdited() is
    // emitted and the field hands the change on.
    void deleteText(int startOffset, int endOffset) override
    {
        // An empty range must stop here: with nothing selected, del() would remove the character
        // after the cursor.
        if (edit()->isReadOnly() || endOffset <= startOffset)
            return;
        edit()->setSelection(startOffset, endOffset - startOffset);
        edit()->del();
    }
    void insertText(int offset, const QString& text) override
    {
        if (edit()->isReadOnly())
            return;
        // Moving the cursor also drops any selection, which insert() would otherwise replace.
        edit()->setCursorPosition(offset);
        edit()->insert(text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        if (edit()->isReadOnly())
            return;
        // insert() replaces what is selected, so an empty text deletes the range and an empty
        // range just inserts.
        edit()->setSelection(startOffset, endOffset - startOffset);
        edit()->insert(text);
    }
};

} // namespace

QAccessibleInterface* lineEditAccessible(const QString&, QObject* object)
{
    auto* edit = qobject_cast<QLineEdit*>(object);
    // Only a direct child of a TextField qualifies. For any other object the null result lets Qt
    // go on to its other factories.
    if (edit && qobject_cast<TextField*>(edit->parent()))
        return new LineEditAccessible(edit);
    return nullptr;
}

} // namespace wendrel::gui
