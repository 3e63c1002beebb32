#pragma once

#include "controls/panel.h"

#include <QWidget>

#include <optional>

namespace wendrel::gui {

class Announcer;
class Button;
class Label;

// The header's text block: title, tag line, the configuration file's path and,
// only while there is one, the error text in the theme's error colour.
class HeaderText : public QWidget {
    Q_OBJECT

public:
    explicit HeaderText(QWidget* parent = nullptr);
    void present(const QString& configPath, const std::optional<QString>& error);

    Label* pathLabel() const { return m_path; }
    Label* errorLabel() const { return m_error; }

private:
    Label* m_title;
    Label* m_tagLine;
    Label* m_path;
    Label* m_error;
};

// The header card: the text block and the four actions. In its row form (the page
// chooses it for wide windows) the buttons stand in one line to the right of the
// text; otherwise they flow under it, wrapping as needed.
//
// Screen readers are told of each error as it appears or changes; that a save ended
// well, the page tells everyone.
class Header : public Panel {
    Q_OBJECT

public:
    explicit Header(QWidget* parent = nullptr);

    void present(const QString& configPath, bool saving, const std::optional<QString>& error);
    // Places the parts for a card `width` wide in the given form; returns its height.
    int arrange(int width, bool rowForm);
    bool isRowForm() const { return m_rowForm; }

    HeaderText* text() const { return m_text; }
    Button* settingsButton() const { return m_settings; }
    Button* addRuleButton() const { return m_addRule; }
    Button* refreshButton() const { return m_refresh; }
    Button* saveButton() const { return m_save; }
    Announcer* announcer() const { return m_announcer; }

signals:
    void settingsPressed();
    void addRulePressed();
    void refreshPressed();
    void savePressed();

private:
    HeaderText* m_text;
    QWidget* m_actions; // the four buttons, in a flow
    Button* m_settings;
    Button* m_addRule;
    Button* m_refresh;
    Button* m_save;
    Announcer* m_announcer;
    std::optional<QString> m_error;
    bool m_rowForm = true;
};

// Stands in the editor's place while no rule is selected.
class EmptyPanel : public Panel {
    Q_OBJECT

public:
    explicit EmptyPanel(QWidget* parent = nullptr);

private:
    Label* m_text;
};

} // namespace wendrel::gui
