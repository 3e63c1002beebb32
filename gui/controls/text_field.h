#pragma once

#include "app_export.h"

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
class WENDREL_APP_EXPORT TextField : public QWidget {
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

    bool isMultiLine() const { return m_plain != nullptr; }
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
    bool labelFloats() const;
    int editorHeight() const;
    QRect editorRect() const;

    QString m_label;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    QString m_lastText;
    bool m_settingText = false;
    bool m_inEditor = false;
};

} // namespace wendrel::gui
