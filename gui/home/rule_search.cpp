/*
 * Prepares a search text once and tests rules against it. The constructor picks the comparison: an
 * ASCII text is lowered into m_lowered and searched for in the raw bytes, any other goes through
 * QString. matches() then offers the rule's fields to contains(), ports as digits, stopping at the
 * first hit.
 */
#include "home/rule_search.h"

#include <algorithm>
#include <charconv>
#include <ranges>

namespace wendrel::gui {
namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

RuleSearch::RuleSearch(const QString& text)
    : m_text(text)
{
    m_ascii = std::ranges::all_of(text, [](QChar c) { return c.unicode() < 0x80; });
    if (m_ascii) {
        m_lowered = text.toStdString();
        std::ranges::transform(m_lowered, m_lowered.begin(), asciiLower);
    }
}

bool RuleSearch::contains(std::string_view field) const
{
    if (!m_ascii)
        return QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())).contains(m_text, Qt::CaseInsensitive);
    // Bytes beyond ASCII never equal an ASCII byte of the text: comparing UTF-8
    // byte by byte finds just what comparing characters would.
    return !std::ranges::search(field, m_lowered, [](char a, char b) { return asciiLower(a) == b; }).empty();
}

bool RuleSearch::matches(const PortRule& rule) const
{
    if (isEmpty())
        return true;
    const auto port = [this](std::int64_t value) {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot
        // run out of room; it writes no terminator, hence the view ends at its pointer.
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
        return contains(std::string_view(digits, end));
    };
    return contains(rule.name) || contains(rule.sourceHost) || contains(rule.targetHost) || port(rule.sourcePort)
        || port(rule.targetPort) || contains(rule.command)
        || std::ranges::any_of(rule.args, [this](const std::string& arg) { return contains(arg); });
}

} // namespace wendrel::gui
