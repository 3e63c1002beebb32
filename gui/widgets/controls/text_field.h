#pragma once

#include <QStaticText>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace wendrel::gui {

// A Material outlined text field with a floating label, filled with the theme's
// input fill and outlined on all four sides with the input radius (the outline
// turns primary and 2 wide while the field has the focus). The label rests inside
// while the field is empty and unfocused, and otherwise floats in a gap of the top
// outline.
//
// Single-line fields edit with a QLineEdit; multi-line ones with a QPlainTextEdit
// four lines high, in which Return starts a new line and longer text scrolls. The
// inner editor is the field's focus proxy, and keys sent to the field itself go to
// it as well.
//
// textEdited() reports every change the user makes (typing, pasting, deleting,
// undoing), once per change; setText() reports nothing, so a screen that shows new
// data does not hear its own update as an edit.
//
// text() is exactly what setText() was given, with the user's edits: a text
// document keeps carriage returns, U+2029 and line feeds all as paragraph breaks
// and its plain-text form turns U+2028 into a line feed and a no-break space into
// a space, so the multi-line field keeps its own copy of the text and applies each
// edit to it. A line break the user types or pastes is a line feed.
class TextField : public QWidget {
    Q_OBJECT

public:
    enum class Lines { single, multi };

    explicit TextField(const QString& label, Lines lines = Lines::single,
                       QWidget* parent = nullptr);

    QString label() const { return m_label; }
    // Also the accessible name of the field and of its editor.
    void setLabel(const QString& label);

    QString text() const;
    // Replaces the text without emitting textEdited(). The same text again leaves
    // the editor (and its cursor) alone.
    void setText(const QString& text);

    // Where the text cursor stands and where the selection began (equal when nothing
    // is selected), in characters of the editor. A field that another one replaces
    // while the user types takes these over.
    struct Caret {
        int position = 0;
        int anchor = 0;
        friend bool operator==(const Caret&, const Caret&) = default;
    };
    Caret caret() const;
    void setCaret(Caret caret);
    // Where a caret that stood at `caret` in `previousText` stands in the present
    // text: in the same place before the first difference between the two, as far
    // from the end after the last one, and at the end of the changed part inside it.
    Caret caretMovedFrom(const QString& previousText, Caret caret) const;

    bool isMultiLine() const { return m_plain != nullptr; }

    // Leaves Ctrl+Z and the redo keys (Ctrl+Shift+Z, Ctrl+Y) to the window's own
    // actions instead of the editor's undo, and the editor keeps no history of its
    // own: for fields that their screen replaces as the user types, whose own undo
    // would know only the last keystroke.
    void setLeavesUndoToWindow(bool leaves);
    // The widget that takes the keys: a QLineEdit or a QPlainTextEdit.
    QWidget* editor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textEdited(const QString& text);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void applyTheme();
    void layoutEditor();
    void onEditorChanged();
    void deliverKey(QEvent* event);
    void showContextMenu(const QPoint& globalPos);
    void pasteSelection(QPoint viewportPos);
    bool labelFloats() const;
    int editorHeight() const;
    QRect editorRect() const;

    QString m_label;
    // The label as last drawn. Shaping it again on every paint was a good part of
    // drawing a form, and of every frame while the window is resized.
    struct DrawnLabel {
        QFont font;
        qreal advance = 0; // its whole width in that font
        qreal room = -1;   // the width it was elided to; negative: not yet
        QStaticText shown;
    };
    DrawnLabel m_drawnLabel;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    // The multi-line field's text as given and edited, and the document's own text
    // (paragraph breaks as U+2029) when the two were last in step.
    QString m_exact;
    QString m_documentText;
    QString m_lastText;
    bool m_settingText = false;
    bool m_inEditor = false;
    bool m_leavesUndoToWindow = false;
};

} // namespace wendrel::gui
