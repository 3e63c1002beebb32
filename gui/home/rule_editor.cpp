#include "home/rule_editor.h"

#include "home/rule_form.h"

#include "base/text.h"
#include "config/config_fields.h"
#include "controls/control_support.h"
#include "controls/drop_down.h"
#include "controls/flow_layout.h"
#include "controls/label.h"
#include "controls/status_chip.h"
#include "controls/text_field.h"
#include "theme/theme_context.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <span>

namespace wendrel::gui {

namespace {

// The readiness type's drop-down has no label of its own: this is its name.
constexpr const char* readinessLabel = "Readiness check";

// The readiness drop-down's items, in order: each type by its text in the file.
constexpr ReadinessType readinessTypes[] = {ReadinessType::healthUrl, ReadinessType::stdoutRegex};

// A number of `digits` digits as wide as any: each digit the widest.
QStringList widestNumbers(int digits)
{
    QStringList numbers;
    for (char digit = '0'; digit <= '9'; ++digit)
        numbers << QString(digits, QLatin1Char(digit));
    return numbers;
}

// The five status chips: each one's label, its value for the rule's status entry
// or for none, and the values it keeps room for, so that the status changing by
// itself moves nothing (the largest process id Linux gives has seven digits).
struct Chip {
    const char* label;
    QString (*value)(const RuleStatus* status);
    QStringList (*roomFor)();
};
const Chip chipRows[] = {
    {"listener", [](const RuleStatus* s) { return QString(s && s->listenerBound ? "bound" : "down"); },
     [] { return QStringList{"bound", "down"}; }},
    {"process", [](const RuleStatus* s) { return QString(s && s->processRunning ? "running" : "stopped"); },
     [] { return QStringList{"running", "stopped"}; }},
    {"ready", [](const RuleStatus* s) { return QString(s && s->ready ? "yes" : "no"); },
     [] { return QStringList{"yes", "no"}; }},
    {"active", [](const RuleStatus* s) { return QString::number(s ? s->activeConnections : 0); },
     [] { return widestNumbers(4); }},
    {"pid", [](const RuleStatus* s) { return s && s->pid ? QString::number(*s->pid) : QString("-"); },
     [] { return widestNumbers(7); }},
};

// How a text control shows a field of each kind, and what its text makes of it. A
// number field keeps the rule's present value for text that is not a number.
QString shownAs(const std::string& value) { return QString::fromStdString(value); }
QString shownAs(const std::optional<std::string>& value)
{
    return value ? QString::fromStdString(*value) : QString();
}
QString shownAs(std::int64_t value) { return QString::number(value); }
QString shownAs(const ImmutableList<std::string>& args)
{
    QStringList lines;
    for (const std::string& arg : args)
        lines << QString::fromStdString(arg);
    return lines.join('\n');
}

void typedInto(std::string& value, const QString& typed) { value = typed.toStdString(); }
void typedInto(std::optional<std::string>& value, const QString& typed)
{
    value = typed.isEmpty() ? std::nullopt : std::optional<std::string>(typed.toStdString());
}
void typedInto(std::int64_t& value, const QString& typed) { value = RuleEditor::readNumber(typed).value_or(value); }
void typedInto(ImmutableList<std::string>& args, const QString& typed) { args = RuleEditor::readArgs(typed); }

} // namespace

// A text control of the form, ready to show a rule's field and to make a rule of what
// is typed into it.
struct RuleEditor::FormControl {
    template <typename... Path>
    explicit FormControl(const rule_form::TextControl<Path...>& control)
        : label(QString::fromUtf8(control.label.data(), static_cast<qsizetype>(control.label.size())))
        , lines(control.lines)
        , key(keyPathOf(control.path).text())
        , shown([path = control.path](const PortRule& rule) {
            return std::apply([&](auto... member) { return shownAs((rule .* ... .* member)); }, path);
        })
        , edited([path = control.path](const PortRule& rule, const QString& typed) {
            PortRule copy = rule;
            std::apply([&](auto... member) { typedInto((copy .* ... .* member), typed); }, path);
            return copy;
        })
    {
    }

    QString label;
    int lines;
    std::string key; // "readiness.url": the path of keys of the field it edits
    std::function<QString(const PortRule&)> shown;
    std::function<PortRule(const PortRule&, const QString&)> edited;
};

template <typename Rows>
std::vector<RuleEditor::FormRow> RuleEditor::formRowsOf(const Rows& rows)
{
    std::vector<FormRow> made;
    forEachField(rows, [&](const auto& row) {
        FormRow& controls = made.emplace_back();
        forEachField(row, [&](const auto& control) { controls.emplace_back(control); });
    });
    return made;
}

std::span<const RuleEditor::FormRow> RuleEditor::ruleRows()
{
    static const std::vector<FormRow> rows = formRowsOf(rule_form::ruleRows);
    return rows;
}

std::span<const RuleEditor::FormRow> RuleEditor::readinessRows()
{
    static const std::vector<FormRow> rows = formRowsOf(rule_form::readinessRows);
    return rows;
}

namespace {

// The status chips as one stop of the keyboard: they take no input, but a screen
// reader reaches only where the focus goes, and hears all five at once there.
class ChipRow : public QWidget {
public:
    static constexpr int ringRoom = 4;

    ChipRow()
    {
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void paintEvent(QPaintEvent*) override
    {
        if (!support::focusVisible(this))
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        support::paintFocusRing(painter, rect(), Shape::chipRowRingRadius, Theme::rgba(ThemeContext::of(this).colors.primary));
    }
};

} // namespace

struct RuleEditor::Field {
    QString label;
    TextField* control;
    QString identity; // label, "-", and the value the control was last started from
    const FormControl* binding;
};

RuleEditor::RuleEditor(ChangeCallback onChanged, QWidget* parent)
    : Panel(parent)
    , m_onChanged(std::move(onChanged))
    , m_heading(new Label(QString(), &TextStyles::headlineSmall))
    , m_controlApi(new Label(QString(), &TextStyles::bodySmall))
    , m_daemonFile(new Label(QString(), &TextStyles::bodySmall))
    , m_readiness(new DropDown)
{
    setObjectName("ruleEditor");
    setAccessibleName("Rule editor");
    setFill([](const Theme& theme) { return theme.page.panel; });
    setRadius(Shape::panelRadius);

    QVBoxLayout* form = addScrollingColumn();
    addHeading(form);
    for (const FormRow& row : ruleRows())
        addRow(form, row);
    addReadinessType(form);
    for (const FormRow& row : readinessRows())
        addRow(form, row);
    form->addStretch(1);
    applyTheme();
}

// The form scrolls within the panel's padding; returns the column it is laid out in.
QVBoxLayout* RuleEditor::addScrollingColumn()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(Spacing::panelPadding, Spacing::panelPadding, Spacing::panelPadding,
                              Spacing::panelPadding);
    auto* scroll = m_scroll = new QScrollArea;
    scroll->setObjectName("ruleEditorScroll");
    // Not a stop of the keyboard: the controls in it are, and it scrolls to each.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &RuleEditor::formScrolled);
    outer->addWidget(scroll);

    auto* column = new QWidget;
    column->setObjectName("ruleEditorColumn");
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    scroll->setWidget(column);
    // The panel shows through: no style sheets here, they would override the
    // palettes the controls set for themselves.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    return form;
}

// The rule's name above the form, where it stays while the form scrolls: on a
// small screen the list's cards above may be other rules'. Then, at the top of the
// form, the control API's address and the status chips.
void RuleEditor::addHeading(QVBoxLayout* form)
{
    m_heading->setObjectName("ruleHeading");
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    auto* outer = static_cast<QVBoxLayout*>(layout());
    outer->insertWidget(0, m_heading);
    outer->insertSpacing(1, Spacing::belowHeading);
    m_controlApi->setObjectName("controlApi");
    m_controlApi->setTextFormat(Qt::PlainText);
    form->addWidget(m_controlApi);
    m_daemonFile->setObjectName("daemonFile");
    m_daemonFile->setTextFormat(Qt::PlainText);
    m_daemonFile->setWordWrap(true);
    m_daemonFile->setColor([](const Theme& theme) { return theme.page.errorText; });
    m_daemonFile->hide();
    form->addWidget(m_daemonFile);
    form->addSpacing(Spacing::betweenControls - ChipRow::ringRoom);

    auto* chips = m_chipRow = new ChipRow;
    chips->setObjectName("statusChips");
    auto* chipFlow = new FlowLayout(Spacing::betweenChips, Spacing::betweenChips, chips);
    // Room for the focus ring around the chips, taken from the gaps around them.
    chipFlow->setContentsMargins(ChipRow::ringRoom, ChipRow::ringRoom, ChipRow::ringRoom, ChipRow::ringRoom);
    for (const Chip& row : chipRows) {
        auto* chip = new StatusChip(row.label, QString());
        chip->setRoomFor(row.roomFor());
        chip->setObjectName(QString("chip_") + row.label);
        chip->setFill([](const Theme& theme) { return theme.page.statusChip; });
        chipFlow->addWidget(chip);
        m_chips.push_back(chip);
    }
    form->addWidget(chips);
    form->addSpacing(Spacing::betweenSections - ChipRow::ringRoom);
}

void RuleEditor::addReadinessType(QVBoxLayout* form)
{
    m_readiness->setObjectName("readinessType");
    m_readiness->setAccessibleName(readinessLabel);
    QStringList types;
    for (const ReadinessType type : readinessTypes)
        types << QString::fromUtf8(wireName(type).data(), static_cast<qsizetype>(wireName(type).size()));
    m_readiness->setItems(types);
    connect(m_readiness, &DropDown::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(std::size(readinessTypes)) || !m_rule)
            return; // no type chosen: nothing happens
        PortRule copy = *m_rule;
        std::apply([&](auto... member) { (copy .* ... .* member) = readinessTypes[index]; }, rule_form::readinessType);
        hand(std::move(copy));
    });
    form->addWidget(m_readiness);
    form->addSpacing(Spacing::betweenControls);
}

bool RuleEditor::event(QEvent* event)
{
    if (event->type() == ThemeContext::changeEventType())
        applyTheme();
    return Panel::event(event);
}

void RuleEditor::applyTheme()
{
    support::applyScrollBarTheme(m_scroll, ThemeContext::of(this));
}

RuleEditor::~RuleEditor() = default;

QString RuleEditor::statusName(const QStringList& chipTexts)
{
    return QStringLiteral("Status: ") + chipTexts.join(QStringLiteral(", "));
}

void RuleEditor::addRow(QVBoxLayout* form, const FormRow& controls)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::betweenControls);
    form->addWidget(row);
    form->addSpacing(Spacing::betweenControls);
    for (const FormControl& binding : controls) {
        const QString& label = binding.label;
        auto* control = new TextField(label, binding.lines > 1 ? TextField::Lines::multi : TextField::Lines::single);
        control->setObjectName(label);
        // Every keystroke may restart the control: the page's undo takes back typing.
        control->setLeavesUndoToWindow(true);
        layout->addWidget(control, 0, Qt::AlignTop);
        auto field = std::make_unique<Field>(Field{label, control, QString(), &binding});
        Field* raw = field.get();
        connect(control, &TextField::textEdited, this, [this, raw](const QString& typed) {
            if (!m_rule)
                return;
            m_typing = raw;
            hand(raw->binding->edited(*m_rule, typed));
            m_typing = nullptr; // the page deletes a replaced editor later, not in hand()
        });
        m_fields.push_back(std::move(field));
    }
}

void RuleEditor::present(const PortRule& rule, const std::optional<RuleStatus>& status, const Daemon& daemon)
{
    m_rule = rule;
    m_heading->setText(shownAs(rule.name));
    m_controlApi->setText("Control API: " + shownAs(daemon.host) + ":" + QString::number(daemon.port));
    // Edits saved here would change nothing the daemon does: said where the
    // daemon is named.
    if (daemon.runsOtherFile)
        m_daemonFile->setText("The daemon runs " + shownAs(*daemon.runsOtherFile) + ", not this file.");
    m_daemonFile->setVisible(daemon.runsOtherFile.has_value());

    QStringList chipTexts;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setValue(chipRows[i].value(status ? &*status : nullptr));
        chipTexts << m_chips[i]->text();
    }
    const QString statusText = statusName(chipTexts);
    if (m_chipRow->accessibleName() != statusText)
        m_chipRow->setAccessibleName(statusText);

    for (const auto& field : m_fields) {
        const QString value = field->binding->shown(rule);
        QString identity = field->label + "-" + value;
        if (identity == field->identity)
            continue;
        TextField* control = field->control;
        if (field.get() == m_typing) {
            const QString typed = control->text();
            const TextField::Caret caret = control->caret();
            control->setText(value);
            control->setCaret(control->caretMovedFrom(typed, caret));
        } else {
            control->setText(value);
        }
        field->identity = std::move(identity);
    }
    const ReadinessType type = std::apply([&](auto... member) { return (rule .* ... .* member); }, rule_form::readinessType);
    m_readiness->setCurrentIndex(static_cast<int>(std::ranges::find(readinessTypes, type) - std::begin(readinessTypes)));
}

void RuleEditor::hand(PortRule rule)
{
    if (m_onChanged)
        m_onChanged(std::move(rule));
}

QString RuleEditor::labelOf(std::string_view keyPath)
{
    static const std::string readinessTypeKey = keyPathOf(rule_form::readinessType).text();
    if (keyPath == readinessTypeKey)
        return QString::fromUtf8(readinessLabel);
    for (const auto rows : {ruleRows(), readinessRows()}) {
        for (const FormRow& row : rows) {
            for (const FormControl& control : row) {
                if (control.key == keyPath)
                    return control.label;
            }
        }
    }
    return {};
}

TextField* RuleEditor::field(const QString& label) const
{
    for (const auto& field : m_fields) {
        if (field->label == label)
            return field->control;
    }
    return nullptr;
}

std::optional<QString> RuleEditor::focusedFieldLabel() const
{
    const QWidget* focused = QApplication::focusWidget();
    for (const auto& field : m_fields) {
        if (focused && (focused == field->control || field->control->isAncestorOf(focused)))
            return field->label;
    }
    return std::nullopt;
}

void RuleEditor::focusField(const QString& label)
{
    if (TextField* control = field(label))
        control->setFocus(Qt::OtherFocusReason);
}

QWidget* RuleEditor::keepInView(QWidget* focused)
{
    // A text field hands the keyboard to its inner editor, its focus proxy; what
    // the user sees focused is the field with its outline and label.
    QWidget* control = focused;
    while (control->parentWidget() && control->parentWidget()->focusProxy() == control)
        control = control->parentWidget();
    QWidget* column = m_scroll->widget();
    if (!column->isAncestorOf(control))
        return control;
    const QRect rect(control->mapTo(column, QPoint(0, 0)), control->size());
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int shown = m_scroll->viewport()->height();
    int value = bar->value();
    if (rect.bottom() >= value + shown)
        value = rect.bottom() + 1 - shown;
    if (rect.top() < value)
        value = rect.top();
    bar->setValue(value);
    return control;
}

std::optional<RuleEditor::Typing> RuleEditor::typing() const
{
    if (!m_typing)
        return std::nullopt;
    return Typing{m_typing->label, m_typing->control->text(), m_typing->control->caret()};
}

void RuleEditor::continueTyping(const Typing& typing)
{
    if (TextField* control = field(typing.label))
        control->setCaret(control->caretMovedFrom(typing.text, typing.caret));
}

std::optional<std::int64_t> RuleEditor::readNumber(const QString& typed)
{
    return text::parseInteger(typed.toStdString());
}

ImmutableList<std::string> RuleEditor::readArgs(const QString& typed)
{
    ImmutableList<std::string>::Builder args;
    for (const QString& line : typed.split('\n')) {
        const QString piece = line.trimmed();
        if (!piece.isEmpty())
            args.append(piece.toStdString());
    }
    return std::move(args).build();
}

} // namespace wendrel::gui
