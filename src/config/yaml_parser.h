#pragma once

#include <yaml.h>

#include <string_view>

namespace wendrel::yaml {

// A libyaml parser, deleted on every path, that reads one text given whole. For
// the readers in this folder only: libyaml stays out of every public header.
class Parser {
public:
    // Reads `text`, which must outlive the parser: libyaml does not copy it. The
    // text is a ParserInput's, checked UTF-8 without a leading byte-order mark:
    // libyaml tells the encoding by such a mark and steps over it, and one it were
    // told to expect would count as a column and shift the first line.
    explicit Parser(std::string_view text) : m_ready(yaml_parser_initialize(&m_parser) != 0)
    {
        if (m_ready) {
            // It also wants a pointer even for nothing.
            yaml_parser_set_input_string(&m_parser,
                                         reinterpret_cast<const unsigned char*>(text.empty() ? "" : text.data()),
                                         text.size());
        }
    }
    ~Parser() { yaml_parser_delete(&m_parser); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // False when libyaml had no memory for it.
    bool isReady() const { return m_ready; }
    yaml_parser_t* get() { return &m_parser; }

private:
    yaml_parser_t m_parser{};
    bool m_ready;
};

} // namespace wendrel::yaml
