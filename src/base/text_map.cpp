/*
 * Builds the immutable entry vector that copies of a map share, and finds keys in it by linear
 * scan; an empty map holds no vector.
 */
#include "text_map.h"

#include <unordered_map>

namespace wendrel {

TextMap::TextMap(std::initializer_list<Entry> entries)
    : TextMap(fromEntries(std::vector<Entry>(entries)))
{
}

TextMap TextMap::fromEntries(std::vector<Entry> entries)
{
    TextMap map;
    if (entries.empty())
        return map;
    std::vector<Entry> unique;
    unique.reserve(entries.size());
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(entries.size());
    for (Entry& entry : entries) {
        // `unique` is reserved up front, so views into its keys stay valid.
        if (const auto it = position.find(entry.first); it != position.end()) {
            // For a=1, b=2, a=3 the second a finds position 0, giving a=3, b=2.
            unique[it->second].second = std::move(entry.second);
            continue;
        }
        unique.push_back(std::move(entry));
        // The view has to come from the stored key, because entry.first has just been moved from.
        position.emplace(unique.back().first, unique.size() - 1);
    }
    map.m_entries = std::make_shared<const std::vector<Entry>>(std::move(unique));
    return map;
}

const std::string* TextMap::find(std::string_view key) const
{
    for (const Entry& entry : entries()) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

const std::vector<TextMap::Entry>& TextMap::entries() const
{
    // Stands in for a null m_entries; static, so the returned reference outlives the call.
    static const std::vector<Entry> none;
    return m_entries ? *m_entries : none;
}

} // namespace wendrel
