#pragma once

#include "config/wendrel_config.h"
#include "status/status_models.h"

#include "controls/panel.h"
#include "controls/text_field.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>
#include <span>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace wendrel::gui {

class DropDown;
class FlowLayout;
class Label;
class StatusChip;

// The editor panel of the selected rule: its name, the control API's address, the
// rule's live state as five chips, and a form with one control per editable field.
// Every change of a control hands a complete new rule to the callback at once; the
// page then presents the editor again with that rule.
//
// What survives a presentation is decided by identities. The page keeps an editor
// only while the rule's id (source host and port) stays the same, and builds a new
// one otherwise. Each text or number control is identified by its label and the
// value it shows: while that stays the same the control keeps its own text (a
// number field showing "80a" keeps it while the rule keeps its number); when it
// changes, the control starts again from the new value.
class RuleEditor : public Panel {
    Q_OBJECT

public:
    using ChangeCallback = std::function<void(PortRule)>;

    explicit RuleEditor(ChangeCallback onChanged, QWidget* parent = nullptr);
    ~RuleEditor() override;

    // The daemon whose control API the editor names above the chips.
    struct Daemon {
        std::string host;
        std::int64_t port;
        // The file it runs, when that is not the one edited here.
        std::optional<std::string> runsOtherFile;
    };

    void present(const PortRule& rule, const std::optional<RuleStatus>& status, const Daemon& daemon);

    const PortRule& rule() const { return *m_rule; }
    // The control labelled `label`, for moving focus into a fresh editor and for tests.
    TextField* field(const QString& label) const;
    DropDown* readinessDropDown() const { return m_readiness; }
    // The status chips, one stop of the keyboard named by statusName().
    QWidget* statusChips() const { return m_chipRow; }
    // What a screen reader hears of the chips: "Status: " and their texts.
    static QString statusName(const QStringList& chipTexts);
    // The label of the control that has keyboard focus, if any.
    std::optional<QString> focusedFieldLabel() const;
    void focusField(const QString& label);
    // Scrolls the form so that the whole control holding `focused` (a text field
    // whose inner editor has the focus, say) shows, as far as the form's visible
    // part can hold it; returns that control.
    QWidget* keepInView(QWidget* focused);

    // The control the user is typing in while the change it made goes round the
    // page, with its text and caret: a control restarted by that change, here or in
    // an editor that replaces this one, takes the caret over. A change from
    // elsewhere restarts controls with the caret at the end.
    struct Typing {
        QString label;
        QString text;
        TextField::Caret caret;
    };
    std::optional<Typing> typing() const;
    // Puts the caret of `typing` into this editor's control of the same label.
    void continueTyping(const Typing& typing);

    // The label of the control that edits the field at `keyPath` ("readiness.url"
    // is "Health URL"); empty for a field the form does not edit.
    static QString labelOf(std::string_view keyPath);

    // Reads a number field's text: white space around, an optional sign, decimal or
    // 0x hexadecimal digits, within 64 bits.
    static std::optional<std::int64_t> readNumber(const QString& text);
    // Reads the arguments box: one argument per line, trimmed, blank lines dropped.
    static ImmutableList<std::string> readArgs(const QString& text);

signals:
    // The form moved under its controls: a control's place in the window changed.
    void formScrolled();

protected:
    bool event(QEvent* event) override;

private:
    struct FormControl;
    using FormRow = std::vector<FormControl>;
    struct Field;
    template <typename Rows>
    static std::vector<FormRow> formRowsOf(const Rows& rows);
    static std::span<const FormRow> ruleRows();
    static std::span<const FormRow> readinessRows();
    void applyTheme();
    QVBoxLayout* addScrollingColumn();
    void addHeading(QVBoxLayout* form);
    void addRow(QVBoxLayout* form, const FormRow& controls);
    void addReadinessType(QVBoxLayout* form);
    void hand(PortRule rule);

    ChangeCallback m_onChanged;
    std::optional<PortRule> m_rule;
    std::vector<std::unique_ptr<Field>> m_fields;
    const Field* m_typing = nullptr;
    QScrollArea* m_scroll = nullptr;
    Label* m_heading;
    Label* m_controlApi;
    Label* m_daemonFile;
    QWidget* m_chipRow;
    std::vector<StatusChip*> m_chips;
    DropDown* m_readiness;
};

} // namespace wendrel::gui
