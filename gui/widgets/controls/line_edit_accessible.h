#pragma once

#include <QAccessibleInterface>

namespace wendrel::gui {

// The accessible interface of the line edit inside a single-line TextField, for
// QAccessible::installFactory().
//
// Qt 6.4's own one reports an empty run of text attributes at every offset, and a
// screen reader that reads a field's text run by run (Orca does, to find the
// language of each part) then leaves out the last character: "ComfyU" for
// "ComfyUI". This one is the same editable text, with the whole text as one run.
// Edits made through it are the user's edits (the field reports them), as typing is.
QAccessibleInterface* lineEditAccessible(const QString& className, QObject* object);

} // namespace wendrel::gui
