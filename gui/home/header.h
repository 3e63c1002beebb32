#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace wendrel::gui {

class Button;

// The header's text block: title, tag line, the configuration file's path and,
// only while there is one, the error text in red.
class HeaderText : public QWidget {
    Q_OBJECT

public:
    explicit HeaderText(QWidget* parent = nullptr);
    void present(const QString& configPath, const std::optional<QString>& error);

    QLabel* pathLabel() const { return m_path; }
    QLabel* errorLabel() const { return m_error; }

protected:
    bool event(QEvent* event) override;

private:
    void applyTheme();

    QLabel* m_title;
    QLabel* m_tagLine;
    QLabel* m_path;
    QLabel* m_error;
};

// The header card: the text block and the four actions. At a window width of 980
// or more the buttons stand in one line to the right of the text; below that they
// flow under it, wrapping as needed.
class Header : public QWidget {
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

signals:
    void settingsPressed();
    void addRulePressed();
    void refreshPressed();
    void savePressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HeaderText* m_text;
    Button* m_settings;
    Button* m_addRule;
    Button* m_refresh;
    Button* m_save;
    bool m_rowForm = true;
};

// Stands in the editor's place while no rule is selected.
class EmptyPanel : public QWidget {
    Q_OBJECT

public:
    explicit EmptyPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyTheme();
    QLabel* m_text;
};

} // namespace wendrel::gui
