/*
 * Holds a list as a shared pointer to a constant vector, whose cells are themselves shared
 * pointers to constant elements. Constructors and Builder wrap each element in a cell and pass the
 * finished vector to adopt(), which stores it. Changing methods copy the cells, alter the copy and
 * freeze it through fromSlots(), so earlier lists and their iterators see no change. An empty list
 * has no storage at all, and cells() stands in an empty vector for it.
 */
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
    using Cell = std::shared_ptr<const T>;
    using Cells = std::vector<Cell>;

public:
    // Wraps an iterator over the cells and dereferences twice, so callers see the elements and not
    // their pointers. It owns nothing: some list sharing the storage must outlive it.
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
        explicit const_iterator(typename Cells::const_iterator it) : m_it(it) {}
        typename Cells::const_iterator m_it;
    };
    using iterator = const_iterator;
    using value_type = T;
    using size_type = std::size_t;

    ImmutableList() = default;
    ImmutableList(std::initializer_list<T> items)
    {
        Cells cells;
        cells.reserve(items.size());
        // An initializer list gives out constant elements, so each one is copied; the vector
        // constructor below can move them instead.
        for (const T& item : items)
            cells.push_back(std::make_shared<const T>(item));
        adopt(std::move(cells));
    }
    explicit ImmutableList(std::vector<T> items)
    {
        Cells cells;
        cells.reserve(items.size());
        for (T& item : items)
            cells.push_back(std::make_shared<const T>(std::move(item)));
        adopt(std::move(cells));
    }

    // Collects elements one by one and then freezes them into a list.
    class Builder {
    public:
        void reserve(std::size_t n) { m_cells.reserve(n); }
        void append(T item) { m_cells.push_back(std::make_shared<const T>(std::move(item))); }
        // Callable on an rvalue alone, as in std::move(builder).build(), because the collected
        // cells are moved out into the list.
        ImmutableList build() && { ImmutableList list; list.adopt(std::move(m_cells)); return list; }

    private:
        Cells m_cells;
    };

    std::size_t size() const { return m_cells ? m_cells->size() : 0; }
    bool empty() const { return size() == 0; }
    // Unchecked, like front() and back(): the index must be below size(), and an empty list has no
    // vector to look into.
    const T& operator[](std::size_t i) const { return *(*m_cells)[i]; }
    const T& front() const { return *m_cells->front(); }
    const T& back() const { return *m_cells->back(); }
    // Going through cells() gives begin() and end() of an empty list iterators into the same
    // static vector, so they compare equal and a loop ends at once.
    const_iterator begin() const { return const_iterator(cells().begin()); }
    const_iterator end() const { return const_iterator(cells().end()); }

    // A new list with the element at `index` replaced; the others are shared.
    ImmutableList replaced(std::size_t index, T item) const
    {
        Cells copy = cells();
        // at() throws std::out_of_range for a bad index, also on an empty list. Replacing index 1
        // of three elements makes one new cell and shares cells 0 and 2.
        copy.at(index) = std::make_shared<const T>(std::move(item));
        return fromSlots(std::move(copy));
    }
    ImmutableList appended(T item) const
    {
        Cells copy;
        // Reserving size() + 1 first lets the old cells and the new one fit in a single
        // allocation.
        copy.reserve(size() + 1);
        copy.insert(copy.end(), cells().begin(), cells().end());
        copy.push_back(std::make_shared<const T>(std::move(item)));
        return fromSlots(std::move(copy));
    }
    ImmutableList removed(std::size_t index) const
    {
        Cells copy = cells();
        // The index must be below size(), as erase() does not check it. Removing the sole element
        // leaves no cells, so the result has no storage, just like a default list.
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(index));
        return fromSlots(std::move(copy));
    }

    // Copies every element, unlike copying the list itself.
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // True when both lists are the very same storage (not just equal contents).
    bool sharesStorageWith(const ImmutableList& other) const { return m_cells == other.m_cells; }
    // True when the element at `index` is the very same object in both lists.
    bool sharesElementWith(const ImmutableList& other, std::size_t index) const
    {
        // Unchecked: the index must be valid in both lists.
        return (*m_cells)[index] == (*other.m_cells)[index];
    }

    friend bool operator==(const ImmutableList& a, const ImmutableList& b)
    {
        // Settles copies of one list without looking at elements, and two empty lists as well,
        // since both pointers are null. Past the size check both lists therefore have storage.
        if (a.m_cells == b.m_cells)
            return true;
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Cell& x = (*a.m_cells)[i];
            const Cell& y = (*b.m_cells)[i];
            // Elements are compared by value just where the cells differ, so comparing a list with
            // its edited copy costs little more than a pointer check for each shared element.
            if (x != y && !(*x == *y))
                return false;
        }
        return true;
    }

private:
    static const Cells& emptyCells()
    {
        static const Cells none;
        return none;
    }
    const Cells& cells() const { return m_cells ? *m_cells : emptyCells(); }
    void adopt(Cells cells)
    {
        // Keeps the rule that an empty list has a null pointer, which operator== and
        // sharesStorageWith() rely on to treat all empty lists alike.
        if (!cells.empty())
            m_cells = std::make_shared<const Cells>(std::move(cells));
    }
    static ImmutableList fromSlots(Cells cells)
    {
        ImmutableList list;
        list.adopt(std::move(cells));
        return list;
    }

    std::shared_ptr<const Cells> m_cells;
};

} // namespace wendrel
