#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendrel {

// A map from text to text that keeps the order in which its entries were added
// and is never changed once built; copies share the entries.
class TextMap {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    TextMap() = default;
    TextMap(std::initializer_list<Entry> entries);

    // Builds a map from entries in order. A key given twice keeps the place of its
    // first entry and takes the value of its last one.
    [[nodiscard]] static TextMap fromEntries(std::vector<Entry> entries);

    [[nodiscard]] std::size_t size() const { return m_entries ? m_entries->size() : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    const_iterator begin() const { return entries().begin(); }
    const_iterator end() const { return entries().end(); }
    [[nodiscard]] const std::string* find(std::string_view key) const;

    [[nodiscard]] bool sharesStorageWith(const TextMap& other) const { return m_entries == other.m_entries; }

    // Equal when both hold the same entries in the same order.
    friend bool operator==(const TextMap& a, const TextMap& b)
    {
        return a.m_entries == b.m_entries || a.entries() == b.entries();
    }

private:
    const std::vector<Entry>& entries() const;

    std::shared_ptr<const std::vector<Entry>> m_entries;
};

} // namespace wendrel
