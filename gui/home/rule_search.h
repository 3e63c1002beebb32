#pragma once

#include "config/wendrel_config.h"

#include <QString>

#include <string>
#include <string_view>

namespace wendrel::gui {

// What the rule list's search finds: the rules whose name, source or target host,
// source or target port (as decimal text: "432" finds 43210), command or one of
// whose arguments contains the text, letter case ignored. An empty text finds
// every rule.
//
// Made once per text and asked of every rule: with 10,000 rules it runs on each
// keystroke, so the rules' own UTF-8 texts are searched as they are, without
// making a QString of each; only a text with letters beyond ASCII is compared
// through Qt's case folding.
class RuleSearch {
public:
    explicit RuleSearch(const QString& text = {});

    bool isEmpty() const { return m_text.isEmpty(); }
    const QString& text() const { return m_text; }
    bool matches(const PortRule& rule) const;

private:
    bool contains(std::string_view field) const;

    QString m_text;
    // The text in UTF-8, ASCII letters lowered, when it is ASCII throughout.
    std::string m_lowered;
    bool m_ascii = true;
};

} // namespace wendrel::gui
