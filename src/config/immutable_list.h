#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace wendrel {

// An ordered list that is never changed once built. Copies share the storage, and
// every element is held by its own shared pointer, so a list with one element
// replaced shares all the others: the editor replaces the whole configuration on
// every keystroke, and that must not deep-copy thousands of rules.
template <typename T>
class ImmutableList {
    using Slot = std::shared_ptr<const T>;
    using Slots = std::vector<Slot>;

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return **m_it; }
        pointer operator->() const { return m_it->get(); }
        reference operator[](difference_type n) const { return *m_it[n]; }
        const_iterator& operator++() { ++m_it; return *this; }
        const_iterator operator++(int) { auto old = *this; ++m_it; return old; }
        const_iterator& operator--() { --m_it; return *this; }
        const_iterator operator--(int) { auto old = *this; --m_it; return old; }
        const_iterator& operator+=(difference_type n) { m_it += n; return *this; }
        const_iterator& operator-=(difference_type n) { m_it -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_it - b.m_it; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
        friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

    private:
        friend class ImmutableList;
        explicit const_iterator(typename Slots::const_iterator it) : m_it(it) {}
        typename Slots::const_iterator m_it;
    };
    using iterator = const_iterator;
    using value_type = T;
    using size_type = std::size_t;

    ImmutableList() = default;
    ImmutableList(std::initializer_list<T> items)
    {
        Slots slots;
        slots.reserve(items.size());
        for (const T& item : items)
            slots.push_back(std::make_shared<const T>(item));
        adopt(std::move(slots));
    }
    explicit ImmutableList(std::vector<T> items)
    {
        Slots slots;
        slots.reserve(items.size());
        for (T& item : items)
            slots.push_back(std::make_shared<const T>(std::move(item)));
        adopt(std::move(slots));
    }

    // Collects elements one by one and then freezes them into a list.
    class Builder {
    public:
        void reserve(std::size_t n) { m_slots.reserve(n); }
        void append(T item) { m_slots.push_back(std::make_shared<const T>(std::move(item))); }
        ImmutableList build() && { ImmutableList list; list.adopt(std::move(m_slots)); return list; }

    private:
        Slots m_slots;
    };

    std::size_t size() const { return m_slots ? m_slots->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t i) const { return *(*m_slots)[i]; }
    const T& front() const { return *m_slots->front(); }
    const T& back() const { return *m_slots->back(); }
    const_iterator begin() const { return const_iterator(slots().begin()); }
    const_iterator end() const { return const_iterator(slots().end()); }

    // A new list with the element at `index` replaced; the others are shared.
    ImmutableList replaced(std::size_t index, T item) const
    {
        Slots copy = slots();
        copy.at(index) = std::make_shared<const T>(std::move(item));
        return fromSlots(std::move(copy));
    }
    ImmutableList appended(T item) const
    {
        Slots copy;
        copy.reserve(size() + 1);
        copy.insert(copy.end(), slots().begin(), slots().end());
        copy.push_back(std::make_shared<const T>(std::move(item)));
        return fromSlots(std::move(copy));
    }
    ImmutableList removed(std::size_t index) const
    {
        Slots copy = slots();
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(index));
        return fromSlots(std::move(copy));
    }

    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // True when both lists are the very same storage (not just equal contents).
    bool sharesStorageWith(const ImmutableList& other) const { return m_slots == other.m_slots; }
    // True when the element at `index` is the very same object in both lists.
    bool sharesElementWith(const ImmutableList& other, std::size_t index) const
    {
        return (*m_slots)[index] == (*other.m_slots)[index];
    }

    friend bool operator==(const ImmutableList& a, const ImmutableList& b)
    {
        if (a.m_slots == b.m_slots)
            return true;
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Slot& x = (*a.m_slots)[i];
            const Slot& y = (*b.m_slots)[i];
            if (x != y && !(*x == *y))
                return false;
        }
        return true;
    }

private:
    static const Slots& emptySlots()
    {
        static const Slots none;
        return none;
    }
    const Slots& slots() const { return m_slots ? *m_slots : emptySlots(); }
    void adopt(Slots slots)
    {
        if (!slots.empty())
            m_slots = std::make_shared<const Slots>(std::move(slots));
    }
    static ImmutableList fromSlots(Slots slots)
    {
        ImmutableList list;
        list.adopt(std::move(slots));
        return list;
    }

    std::shared_ptr<const Slots> m_slots;
};

} // namespace wendrel
