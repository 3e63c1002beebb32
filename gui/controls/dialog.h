#pragma once

#include "app_export.h"
#include "controls/button.h"

#include <QDialog>

class QHBoxLayout;
class QVBoxLayout;

namespace wendrel::gui {

class Label;

// A modal Material dialog: a card in surfaceContainerHigh with corner radius 28,
// the title in the small headline style, the content below it and the actions in
// a row at the bottom right. Frameless: the card is the whole window. Escape
// rejects it, as any QDialog. The title is also its window title and accessible
// name.
class WENDREL_APP_EXPORT Dialog : public QDialog {
    Q_OBJECT

public:
    explicit Dialog(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);

    // Where the content goes, between the title and the actions.
    QVBoxLayout* contentLayout() const { return m_content; }

    // Appends an action button on the right; a click closes the dialog with
    // `result` (QDialog::done). The dialog owns the button.
    Button* addAction(const QString& label, Button::Kind kind, int result);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Label* m_title;
    QVBoxLayout* m_content;
    QHBoxLayout* m_actions;
};

} // namespace wendrel::gui
