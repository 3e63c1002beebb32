#pragma once

#include "home/home_services.h"

#include "controls/dialog.h"

#include <QCoro/QCoroTask>

namespace wendrel::gui {

// The question asked when the window is to close while edits are not saved:
// "Cancel" keeps the window, "Close without saving" lets it close, "Save" (the
// filled default, with the focus when it opens) saves first. Escape and a click on
// the scrim cancel, as closing any dialog without an answer does. It is an alert
// for assistive technology, which reads its title and text as it opens.
class UnsavedChangesDialog : public Dialog {
    Q_OBJECT

public:
    UnsavedChangesDialog(const QString& text, QWidget* parent = nullptr);

    Button* cancelButton() const { return m_cancel; }
    Button* closeWithoutSavingButton() const { return m_closeWithoutSaving; }
    Button* saveButton() const { return m_save; }

    // Wide enough for the title on one line and the file's path unbroken, where
    // the window has the room.
    QSize sizeHint() const override;

    // Shows a dialog over `parent` and waits for the answer. When the parent goes
    // first, taking the dialog with it, the answer is cancel.
    static QCoro::Task<CloseAnswer> ask(QString text, QWidget* parent);

private:
    Button* m_cancel;
    Button* m_closeWithoutSaving;
    Button* m_save;
};

} // namespace wendrel::gui
