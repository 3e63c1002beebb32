#include "controls/text_field.h"

#include "controls/control_support.h"
#include "controls/line_edit_accessible.h"
#include "theme/theme_context.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <utility>

namespace wendrel::gui {

namespace {

// Room above the outline for the upper half of the floating label.
constexpr int labelNotch = 8;
constexpr int paddingX = 16;
constexpr int paddingY = 16;
// The gap cut into the top outline reaches this far beyond the floating label.
constexpr int notchGap = 4;
constexpr int multiLineCount = 4;
constexpr int preferredTextWidth = 168;

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// The length of the line break at `i`: a carriage return and a line feed together
// are one, as a text document reads them.
int unitLength(const QString& text, int i)
{
    return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
}

// The text as a text document holds it: each line break as one paragraph separator.
QString documentForm(const QString& text)
{
    QString form;
    form.reserve(text.size());
    for (int i = 0; i < text.size(); i += unitLength(text, i))
        form += isBreak(text[i]) ? QChar(QChar::ParagraphSeparator) : text[i];
    return form;
}

// Where the document's character at `position` lies in `text`.
int textIndexOf(const QString& text, int position)
{
    int i = 0;
    for (int p = 0; p < position && i < text.size(); ++p)
        i += unitLength(text, i);
    return i;
}

struct Difference {
    int prefix; // characters equal at the start
    int suffix; // characters equal at the end, not overlapping the prefix
};

Difference differenceOf(const QString& a, const QString& b)
{
    const int shorter = static_cast<int>(std::min(a.size(), b.size()));
    int prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    return {prefix, suffix};
}

bool isUndoOrRedo(const QKeyEvent& key)
{
    const QKeyCombination combination = key.keyCombination();
    return key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo)
        || combination == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z)
        || combination == QKeyCombination(Qt::CTRL, Qt::Key_Y);
}

// The focus reasons for which a line edit selects its whole text.
bool selectsAllOnFocus(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

int movedPosition(int position, const QString& from, const QString& to)
{
    const Difference d = differenceOf(from, to);
    if (position <= d.prefix)
        return position;
    if (position >= from.size() - d.suffix)
        return static_cast<int>(to.size() - (from.size() - position));
    return static_cast<int>(to.size()) - d.suffix;
}

} // namespace

TextField::TextField(const QString& label, Lines lines, QWidget* parent)
    : QWidget(parent)
{
    static const bool accessible = (QAccessible::installFactory(&lineEditAccessible), true);
    Q_UNUSED(accessible);
    QWidget* editorWidget = nullptr;
    if (lines == Lines::multi) {
        m_plain = new QPlainTextEdit(this);
        m_plain->setFrameShape(QFrame::NoFrame);
        m_plain->setTabChangesFocus(true);
        m_plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_plain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_plain->document()->setDocumentMargin(0);
        m_plain->viewport()->setAutoFillBackground(false);
        connect(m_plain, &QPlainTextEdit::textChanged, this, &TextField::onEditorChanged);
        // Its pointer input arrives at the viewport: see pasteSelection().
        m_plain->viewport()->installEventFilter(this);
        // A scroll area makes its viewport a focus proxy of itself, and assistive
        // technology then finds a child without a name that has the focus, where a
        // screen reader lands on Tab. The editor itself takes the focus, with its
        // name; a click on the viewport still gives it to the editor.
        m_plain->viewport()->setFocusProxy(nullptr);
        editorWidget = m_plain;
    } else {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        m_line->setTextMargins(0, 0, 0, 0);
        connect(m_line, &QLineEdit::textEdited, this, &TextField::onEditorChanged);
        connect(m_line, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
        editorWidget = m_line;
    }
    editorWidget->setObjectName(QStringLiteral("editor"));
    editorWidget->setAutoFillBackground(false);
    editorWidget->installEventFilter(this);
    setFocusProxy(editorWidget);
    setFocusPolicy(editorWidget->focusPolicy());
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setLabel(label);
    applyTheme();
}

void TextField::setLabel(const QString& label)
{
    m_label = label;
    m_drawnLabel = {};
    setAccessibleName(label);
    editor()->setAccessibleName(label);
    updateGeometry();
    update();
}

QString TextField::text() const
{
    return m_plain ? m_exact : m_line->text();
}

void TextField::setText(const QString& text)
{
    if (text == this->text())
        return;
    m_settingText = true;
    if (m_plain) {
        m_plain->setPlainText(text);
        m_exact = text;
        m_documentText = m_plain->document()->toRawText();
        // Should the document hold some character otherwise than we expect, its own
        // text is the truth: better a changed character than edits in wrong places.
        if (documentForm(text) != m_documentText)
            m_exact = QString(m_documentText).replace(QChar::ParagraphSeparator, u'\n');
        // As a line edit does: typing after a replacement continues the text. A box
        // nobody types in shows its first lines all the same.
        m_plain->moveCursor(QTextCursor::End);
        if (m_plain->window()->focusWidget() != m_plain) // also while the window is inactive
            m_plain->verticalScrollBar()->setValue(0);
    } else {
        m_line->setText(text);
    }
    m_lastText = this->text();
    m_settingText = false;
    update();
}

TextField::Caret TextField::caret() const
{
    if (m_plain) {
        const QTextCursor cursor = m_plain->textCursor();
        return {cursor.position(), cursor.anchor()};
    }
    const int position = m_line->cursorPosition();
    if (!m_line->hasSelectedText())
        return {position, position};
    const int start = m_line->selectionStart();
    const int end = m_line->selectionEnd();
    return {position, position == start ? end : start};
}

void TextField::setCaret(Caret caret)
{
    const int length = static_cast<int>(m_plain ? m_documentText.size() : m_line->text().size());
    const int position = std::clamp(caret.position, 0, length);
    const int anchor = std::clamp(caret.anchor, 0, length);
    if (m_plain) {
        QTextCursor cursor = m_plain->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        m_plain->setTextCursor(cursor);
        m_plain->ensureCursorVisible();
    } else if (position == anchor) {
        m_line->setCursorPosition(position);
    } else {
        m_line->setSelection(anchor, position - anchor);
    }
}

TextField::Caret TextField::caretMovedFrom(const QString& previousText, Caret caret) const
{
    // In the editor's own characters: the document's for a multi-line field.
    const QString from = m_plain ? documentForm(previousText) : previousText;
    const QString to = m_plain ? m_documentText : m_line->text();
    return {movedPosition(caret.position, from, to), movedPosition(caret.anchor, from, to)};
}

QWidget* TextField::editor() const
{
    if (m_plain)
        return m_plain;
    return m_line;
}

void TextField::onEditorChanged()
{
    update();  // the label may float or rest now
    if (m_settingText)
        return;
    if (m_plain) {
        // Apply the user's edit to our copy: what lies between the first and the
        // last difference from the document as it was. Formats changing alone give
        // no difference; a break typed or pasted (also as U+2028) is a line feed.
        const QString now = m_plain->document()->toRawText();
        const Difference d = differenceOf(m_documentText, now);
        const int from = textIndexOf(m_exact, d.prefix);
        const int to = textIndexOf(m_exact, static_cast<int>(m_documentText.size()) - d.suffix);
        QString inserted = now.mid(d.prefix, now.size() - d.prefix - d.suffix);
        inserted.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
        m_exact.replace(from, to - from, inserted);
        m_documentText = now;
    }
    // QPlainTextEdit reports programmatic changes and some changes of format too:
    // only a different text is an edit.
    const QString current = text();
    if (current == m_lastText)
        return;
    m_lastText = current;
    emit textEdited(current);
}

bool TextField::labelFloats() const
{
    return editor()->hasFocus() || !text().isEmpty();
}

int TextField::editorHeight() const
{
    const QFontMetrics metrics(editor()->font());
    if (m_plain)
        return metrics.lineSpacing() * multiLineCount;
    return std::max(24, metrics.height() + 4);
}

QRect TextField::editorRect() const
{
    return {paddingX, labelNotch + paddingY, std::max(0, width() - 2 * paddingX),
            editorHeight()};
}

QSize TextField::sizeHint() const
{
    const QFontMetrics labelMetrics(ThemeContext::of(this).text.bodyLarge);
    const int textWidth = std::max(preferredTextWidth, labelMetrics.horizontalAdvance(m_label));
    return {2 * paddingX + textWidth, labelNotch + 2 * paddingY + editorHeight()};
}

QSize TextField::minimumSizeHint() const
{
    return {2 * paddingX + 32, sizeHint().height()};
}

void TextField::applyTheme()
{
    const Theme& theme = ThemeContext::of(this);
    QWidget* editorWidget = editor();
    // Fonts are the same in every theme: only a new font (the first time) changes
    // the field's size, so an animated change of colours does not relayout the page.
    if (editorWidget->font() != theme.text.bodyLarge) {
        editorWidget->setFont(theme.text.bodyLarge);
        layoutEditor();
        updateGeometry();
    }
    QPalette palette = editorWidget->palette();
    const QColor text = Theme::rgba(theme.colors.onSurface);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Highlight, Theme::rgba(theme.colors.primary));
    palette.setColor(QPalette::HighlightedText, Theme::rgba(theme.colors.onPrimary));
    if (palette != editorWidget->palette()) {
        editorWidget->setPalette(palette);
        if (m_plain)
            m_plain->viewport()->setPalette(palette);
    }
    if (m_plain)
        support::applyScrollBarTheme(m_plain, theme);
}

void TextField::layoutEditor()
{
    editor()->setGeometry(editorRect());
}

void TextField::resizeEvent(QResizeEvent*)
{
    layoutEditor();
}

bool TextField::event(QEvent* event)
{
    if (support::takesThemeAgain(event))
        applyTheme();
    return QWidget::event(event);
}

void TextField::setLeavesUndoToWindow(bool leaves)
{
    m_leavesUndoToWindow = leaves;
    if (m_plain)
        m_plain->setUndoRedoEnabled(!leaves);
}

bool TextField::eventFilter(QObject* watched, QEvent* event)
{
    if (m_plain && watched == m_plain->viewport()) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
             || type == QEvent::MouseButtonDblClick)
            && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            if (type == QEvent::MouseButtonRelease)
                pasteSelection(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != editor())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Not claimed by the editor, these keys reach the window's shortcuts.
        if (m_leavesUndoToWindow && isUndoOrRedo(*static_cast<QKeyEvent*>(event))) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::FocusIn:
        update();
        if (m_line && selectsAllOnFocus(static_cast<QFocusEvent*>(event)->reason())) {
            // Qt tells assistive technology of the focus only after the editor
            // has handled it, and a line edit reached by the keyboard selects its
            // text in there: a screen reader then follows the selection into the
            // field without a word, and takes the focus for one it already has
            // (an empty field was never heard). So the editor takes the focus as
            // from anywhere else, and selects its text once the focus is told.
            QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(m_line, &plain);
            QMetaObject::invokeMethod(
                m_line,
                [line = m_line] {
                    if (line->hasFocus() && !line->hasSelectedText())
                        line->selectAll();
                },
                Qt::QueuedConnection);
            return true;
        }
        break;
    case QEvent::FocusOut:
        update();
        break;
    case QEvent::ContextMenu:
        showContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!m_inEditor) {
            deliverKey(event);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// A middle click pastes the primary selection where it lands, as everywhere on
// X11. The plain text editor's own paste takes the selection as MIME data, which
// with no program owning the selection crashes Qt 6.4 inside
// QWidgetTextControl::insertFromMimeData; its text, which a line edit pastes,
// is read safely, and empty when nothing is selected.
void TextField::pasteSelection(QPoint viewportPos)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || m_plain->isReadOnly())
        return;
    const QString selection = clipboard->text(QClipboard::Selection);
    m_plain->setFocus(Qt::MouseFocusReason);
    m_plain->setTextCursor(m_plain->cursorForPosition(viewportPos));
    if (!selection.isEmpty())
        m_plain->insertPlainText(selection);
}

// The editor's menu, built here rather than taken from Qt: in the theme's colours,
// and where the window keeps the history (setLeavesUndoToWindow), with the
// window's Undo and Redo, since the editor's own would stay greyed out while
// Ctrl+Z works.
void TextField::showContextMenu(const QPoint& globalPos)
{
    QMenu menu;
    const auto add = [&menu](const QString& text, const char* name, QKeySequence::StandardKey key, bool enabled,
                             auto&& act) {
        QAction* action = menu.addAction(text);
        action->setObjectName(QLatin1String(name));
        // Shown beside the text; the window's and the editor's shortcuts stay theirs.
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, &menu, act);
    };
    const auto history = [&](const QString& text, const char* name, QKeySequence::StandardKey key,
                             bool editorCan, auto editorDoes) {
        if (!m_leavesUndoToWindow) {
            add(text, name, key, editorCan, editorDoes);
            return;
        }
        QAction* windows = support::ancestorAction(this, key);
        add(text, name, key, windows && windows->isEnabled(), [windows] {
            if (windows)
                windows->trigger();
        });
    };
    const bool selected = m_line ? m_line->hasSelectedText() : m_plain->textCursor().hasSelection();
    const bool empty = text().isEmpty();
    const bool canPaste = !QGuiApplication::clipboard()->text().isEmpty();
    if (m_line) {
        history(tr("Undo"), "edit-undo", QKeySequence::Undo, m_line->isUndoAvailable(), [this] { m_line->undo(); });
        history(tr("Redo"), "edit-redo", QKeySequence::Redo, m_line->isRedoAvailable(), [this] { m_line->redo(); });
    } else {
        const QTextDocument* document = m_plain->document();
        history(tr("Undo"), "edit-undo", QKeySequence::Undo, document->isUndoAvailable(), [this] { m_plain->undo(); });
        history(tr("Redo"), "edit-redo", QKeySequence::Redo, document->isRedoAvailable(), [this] { m_plain->redo(); });
    }
    menu.addSeparator();
    add(tr("Cut"), "edit-cut", QKeySequence::Cut, selected, [this] { m_line ? m_line->cut() : m_plain->cut(); });
    add(tr("Copy"), "edit-copy", QKeySequence::Copy, selected, [this] { m_line ? m_line->copy() : m_plain->copy(); });
    add(tr("Paste"), "edit-paste", QKeySequence::Paste, canPaste,
        [this] { m_line ? m_line->paste() : m_plain->paste(); });
    add(tr("Delete"), "edit-delete", QKeySequence::Delete, selected, [this] {
        if (m_line)
            m_line->del();
        else
            m_plain->textCursor().removeSelectedText();
    });
    menu.addSeparator();
    add(tr("Select All"), "select-all", QKeySequence::SelectAll, !empty,
        [this] { m_line ? m_line->selectAll() : m_plain->selectAll(); });
    support::applyMenuTheme(&menu, ThemeContext::of(this));
    menu.exec(globalPos);
}

void TextField::deliverKey(QEvent* event)
{
    // Qt offers a key the editor leaves to its parents, this field first. A key
    // addressed to the field itself (QTest, or an owner passing keys on) must go
    // down to the editor, but one coming up from the editor must not go back down.
    // So every key is delivered here, knowing when the editor has it.
    m_inEditor = true;
    QCoreApplication::sendEvent(editor(), event);  // and up through the parents if left
    m_inEditor = false;
    // Our parents have been offered it already, inside that delivery.
    event->accept();
}

void TextField::keyPressEvent(QKeyEvent* event)
{
    if (m_inEditor)
        event->ignore();
    else
        deliverKey(event);
}

void TextField::keyReleaseEvent(QKeyEvent* event)
{
    if (m_inEditor)
        event->ignore();
    else
        deliverKey(event);
}

void TextField::inputMethodEvent(QInputMethodEvent* event)
{
    QCoreApplication::sendEvent(editor(), event);
}

void TextField::paintEvent(QPaintEvent*)
{
    const Theme& theme = ThemeContext::of(this);
    const ColorScheme& c = theme.colors;
    const bool focused = editor()->hasFocus();
    const bool floats = labelFloats();
    const qreal penWidth = focused ? 2 : 1;
    QColor outline = Theme::rgba(focused ? c.primary : (underMouse() ? c.onSurface : c.outline));
    QColor labelColor = Theme::rgba(focused ? c.primary : c.onSurfaceVariant);
    if (!isEnabled()) {
        outline = support::withAlpha(Theme::rgba(c.onSurface), support::disabledContainerOpacity);
        labelColor = support::withAlpha(Theme::rgba(c.onSurface), support::disabledContentOpacity);
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(penWidth / 2, labelNotch + penWidth / 2,
                                               -penWidth / 2, -penWidth / 2);
    const QPainterPath shape = support::roundedRect(box, theme.inputRadius);
    painter.fillPath(shape, theme.inputFill);

    const QFont& labelFont = floats ? theme.text.bodySmall : theme.text.bodyLarge;
    const QFontMetricsF labelMetrics(labelFont);
    DrawnLabel& drawn = m_drawnLabel;
    if (drawn.room < 0 || drawn.font != labelFont)
        drawn = {.font = labelFont, .advance = labelMetrics.horizontalAdvance(m_label), .room = -1, .shown = {}};
    const qreal labelWidth = drawn.advance;
    painter.save();
    if (floats && !m_label.isEmpty()) {
        const QRectF gap(paddingX - notchGap, 0, labelWidth + 2 * notchGap, 2 * labelNotch + 2);
        painter.setClipRegion(QRegion(rect()) - QRegion(gap.toAlignedRect()));
    }
    painter.fillPath(support::roundedOutline(box, theme.inputRadius, penWidth), outline);
    painter.restore();

    if (m_label.isEmpty())
        return;
    QRectF labelRect;
    if (floats) {
        labelRect = QRectF(paddingX, labelNotch - labelMetrics.height() / 2, labelWidth + 1,
                           labelMetrics.height());
    } else {
        const QRect editorArea = editorRect();
        const qreal lineHeight = m_plain ? QFontMetricsF(editor()->font()).lineSpacing()
                                         : editorArea.height();
        labelRect = QRectF(paddingX, editorArea.top() + (lineHeight - labelMetrics.height()) / 2,
                           std::max<qreal>(0, width() - 2 * paddingX), labelMetrics.height());
    }
    if (drawn.room != labelRect.width()) {
        drawn.room = labelRect.width();
        drawn.shown = QStaticText(labelMetrics.elidedText(m_label, Qt::ElideRight, drawn.room));
        drawn.shown.setTextFormat(Qt::PlainText);
    }
    painter.setFont(labelFont);
    painter.setPen(labelColor);
    // The rectangle is one line high: the text's top is the rectangle's.
    painter.drawStaticText(labelRect.topLeft(), drawn.shown);
}

} // namespace wendrel::gui
