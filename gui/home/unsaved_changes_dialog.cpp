/*
 * Asks what to do with unsaved edits and turns the clicked button into a CloseAnswer. Each button
 * carries a result code, which closing the dialog passes to the awaiting ask(). ask() creates the
 * dialog, waits for that code, schedules the deletion and maps the code, with cancel for whatever
 * is not one of the two other answers.
 */
#include "home/unsaved_changes_dialog.h"

#include "controls/label.h"
#include "theme/theme.h"

#include <QVBoxLayout>

#include <algorithm>

namespace wendrel::gui {
namespace {

// The dialog's own result for "Close without saving"; Accepted is "Save".
constexpr int closeWithoutSavingResult = 2;
// A minimum for the hint's width: sizeHint() turns a hint 350 wide into 480 and leaves one of 600
// as it is.
constexpr int preferredWidth = 480;

} // namespace

UnsavedChangesDialog::UnsavedChangesDialog(const QString& text, QWidget* parent)
    : Dialog(QStringLiteral("Save changes before closing?"), parent)
{
    setObjectName(QStringLiteral("unsavedChangesDialog"));
    auto* message = new Label(text, &TextStyles::bodyMedium);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    contentLayout()->addWidget(message);
    setAlert(text);

    m_cancel = addAction(QStringLiteral("Cancel"), Button::Kind::text, QDialog::Rejected);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_closeWithoutSaving =
        addAction(QStringLiteral("Close without saving"), Button::Kind::text, closeWithoutSavingResult);
    m_closeWithoutSaving->setObjectName(QStringLiteral("closeWithoutSavingButton"));
    m_save = addAction(QStringLiteral("Save"), Button::Kind::filled, QDialog::Accepted);
    m_save->setObjectName(QStringLiteral("saveButton"));
    // The letters desktop dialogs give these answers; Escape cancels any dialog.
    for (auto [button, keys] : {std::pair{m_closeWithoutSaving, QKeySequence(Qt::ALT | Qt::Key_W)},
                                std::pair{m_save, QKeySequence(Qt::ALT | Qt::Key_S)}}) {
        button->setShortcut(keys);
        button->setShortcutHint(keys);
    }
    // Display only: no shortcut is set on this button here.
    m_cancel->setShortcutHint(QKeySequence(Qt::Key_Escape));
    setFocusOnOpen(m_save);
}

QSize UnsavedChangesDialog::sizeHint() const
{
    const QSize hint = Dialog::sizeHint();
    return {std::max(hint.width(), preferredWidth), hint.height()};
}

// Takes the text by value, so the coroutine frame holds its own copy however long the wait lasts.
QCoro::Task<CloseAnswer> UnsavedChangesDialog::ask(QString text, QWidget* parent)
{
    auto* dialog = new UnsavedChangesDialog(text, parent);
    dialog->open();
    const std::optional<int> result = co_await DialogClosing(dialog);
    if (!result)
        co_return CloseAnswer::cancel; // the dialog is gone
    // Only reached while the dialog still exists.
    dialog->deleteLater();
    switch (*result) {
    case QDialog::Accepted: co_return CloseAnswer::save;
    case closeWithoutSavingResult: co_return CloseAnswer::closeWithoutSaving;
    default: co_return CloseAnswer::cancel;
    }
}

} // namespace wendrel::gui
