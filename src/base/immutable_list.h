#pragma once

#include "base/precondition.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace wendrel {

// An ordered list that is never changed once built. Copies share the storage, and
// a list with one element replaced shares nearly all of it with the list it came
// from: the editor replaces the whole configuration on every keystroke, and the
// undo history keeps a thousand such configurations, so neither may copy
// thousands of rules, nor thousands of pointers to them.
//
// Every element is held by its own shared pointer, in blocks of up to 64 that are
// shared pointers themselves; every block but the last is full. Replacing one
// element copies one block and the list of blocks: for 10,000 elements about 3 KB
// instead of the 160 KB of a flat list of pointers. Appending and removing copy
// what follows them, which is rare.
template <typename T>
class ImmutableList {
    using Cell = std::shared_ptr<const T>;
    static constexpr std::size_t blockShift = 6;
    static constexpr std::size_t blockSize = std::size_t{1} << blockShift;
    using Block = std::vector<Cell>;
    using BlockPtr = std::shared_ptr<const Block>;
    struct Storage {
        std::vector<BlockPtr> blocks;
        std::size_t size = 0;
    };

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return *cell(m_index); }
        pointer operator->() const { return cell(m_index).get(); }
        reference operator[](difference_type n) const { return *cell(m_index + static_cast<std::size_t>(n)); }
        const_iterator& operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { auto old = *this; ++m_index; return old; }
        const_iterator& operator--() { --m_index; return *this; }
        const_iterator operator--(int) { auto old = *this; --m_index; return old; }
        const_iterator& operator+=(difference_type n) { m_index += static_cast<std::size_t>(n); return *this; }
        const_iterator& operator-=(difference_type n) { m_index -= static_cast<std::size_t>(n); return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_index <=> b.m_index; }

    private:
        friend class ImmutableList;
        const_iterator(const Storage* storage, std::size_t index) : m_storage(storage), m_index(index) {}
        const Cell& cell(std::size_t i) const { return (*m_storage->blocks[i >> blockShift])[i & (blockSize - 1)]; }
        const Storage* m_storage = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = T;
    using size_type = std::size_t;

    ImmutableList() = default;
    ImmutableList(std::initializer_list<T> items)
    {
        Builder builder;
        builder.reserve(items.size());
        for (const T& item : items)
            builder.append(item);
        *this = std::move(builder).build();
    }
    explicit ImmutableList(std::vector<T> items)
    {
        Builder builder;
        builder.reserve(items.size());
        for (T& item : items)
            builder.append(std::move(item));
        *this = std::move(builder).build();
    }

    // Collects elements one by one and then freezes them into a list.
    class Builder {
    public:
        void reserve(std::size_t n) { m_cells.reserve(n); }
        void append(T item) { m_cells.push_back(std::make_shared<const T>(std::move(item))); }
        [[nodiscard]] ImmutableList build() && { return fromCells(m_cells.begin(), m_cells.end()); }

    private:
        std::vector<Cell> m_cells;
    };

    [[nodiscard]] std::size_t size() const { return m_storage ? m_storage->size : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] const T& operator[](std::size_t i) const
    {
        WENDREL_ASSERT(i < size());
        return *cellAt(i);
    }
    [[nodiscard]] const T& front() const
    {
        WENDREL_ASSERT(!empty());
        return *cellAt(0);
    }
    [[nodiscard]] const T& back() const
    {
        WENDREL_ASSERT(!empty());
        return *cellAt(size() - 1);
    }
    const_iterator begin() const { return const_iterator(m_storage.get(), 0); }
    const_iterator end() const { return const_iterator(m_storage.get(), size()); }

    // A new list with the element at `index` replaced; the other elements, and the
    // blocks of 64 that do not hold `index`, are shared.
    [[nodiscard]] ImmutableList replaced(std::size_t index, T item) const
    {
        WENDREL_ASSERT(index < size());
        const std::size_t at = index >> blockShift;
        auto storage = std::make_shared<Storage>(*m_storage); // the list of blocks
        auto block = std::make_shared<Block>(*storage->blocks.at(at));
        (*block)[index & (blockSize - 1)] = std::make_shared<const T>(std::move(item));
        storage->blocks[at] = std::move(block);
        return ImmutableList(std::move(storage));
    }
    [[nodiscard]] ImmutableList appended(T item) const
    {
        std::vector<Cell> cells = cellsFrom(blockStart(size()));
        cells.push_back(std::make_shared<const T>(std::move(item)));
        return withCellsFrom(blockStart(size()), std::move(cells));
    }
    [[nodiscard]] ImmutableList removed(std::size_t index) const
    {
        WENDREL_ASSERT(index < size());
        std::vector<Cell> cells = cellsFrom(blockStart(index));
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(index - blockStart(index)));
        return withCellsFrom(blockStart(index), std::move(cells));
    }

    [[nodiscard]] std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // True when both lists are the very same storage (not just equal contents).
    [[nodiscard]] bool sharesStorageWith(const ImmutableList& other) const { return m_storage == other.m_storage; }
    // True when the element at `index` is the very same object in both lists.
    [[nodiscard]] bool sharesElementWith(const ImmutableList& other, std::size_t index) const
    {
        WENDREL_ASSERT(index < size() && index < other.size());
        return cellAt(index) == other.cellAt(index);
    }
    // The positions, in order, at which the two lists of equal size do not hold the
    // very same objects; blocks that both share are passed over whole.
    [[nodiscard]] std::vector<std::size_t> positionsNotSharedWith(const ImmutableList& other) const
    {
        WENDREL_ASSERT(size() == other.size());
        std::vector<std::size_t> positions;
        for (std::size_t b = 0; b * blockSize < size(); ++b) {
            if (m_storage->blocks[b] == other.m_storage->blocks[b])
                continue;
            const std::size_t end = std::min(size(), (b + 1) * blockSize);
            for (std::size_t i = b * blockSize; i < end; ++i) {
                if (cellAt(i) != other.cellAt(i))
                    positions.push_back(i);
            }
        }
        return positions;
    }

    friend bool operator==(const ImmutableList& a, const ImmutableList& b)
    {
        if (a.m_storage == b.m_storage)
            return true;
        if (a.size() != b.size())
            return false;
        for (std::size_t block = 0; block < a.m_storage->blocks.size(); ++block) {
            const BlockPtr& x = a.m_storage->blocks[block];
            const BlockPtr& y = b.m_storage->blocks[block];
            if (x == y)
                continue;
            for (std::size_t i = 0; i < x->size(); ++i) {
                if ((*x)[i] != (*y)[i] && !(*(*x)[i] == *(*y)[i]))
                    return false;
            }
        }
        return true;
    }

private:
    explicit ImmutableList(std::shared_ptr<const Storage> storage) : m_storage(std::move(storage)) {}

    static std::size_t blockStart(std::size_t index) { return index & ~(blockSize - 1); }
    const Cell& cellAt(std::size_t i) const { return (*m_storage->blocks[i >> blockShift])[i & (blockSize - 1)]; }

    template <typename It>
    static ImmutableList fromCells(It first, It last)
    {
        ImmutableList list;
        list.appendBlocks(std::make_shared<Storage>(), first, last);
        return list;
    }

    // The cells from `start` (a block's first position) to the end.
    std::vector<Cell> cellsFrom(std::size_t start) const
    {
        std::vector<Cell> cells;
        cells.reserve(size() - start + 1);
        for (std::size_t i = start; i < size(); ++i)
            cells.push_back(cellAt(i));
        return cells;
    }

    // This list's blocks before `start`, shared, followed by `cells`.
    ImmutableList withCellsFrom(std::size_t start, std::vector<Cell> cells) const
    {
        auto storage = std::make_shared<Storage>();
        if (m_storage)
            storage->blocks.assign(m_storage->blocks.begin(), m_storage->blocks.begin()
                                                                  + static_cast<std::ptrdiff_t>(start >> blockShift));
        storage->size = start;
        ImmutableList list;
        list.appendBlocks(std::move(storage), cells.begin(), cells.end());
        return list;
    }

    template <typename It>
    void appendBlocks(std::shared_ptr<Storage> storage, It first, It last)
    {
        while (first != last) {
            const auto count = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(blockSize), last - first);
            storage->blocks.push_back(std::make_shared<const Block>(first, first + count));
            storage->size += static_cast<std::size_t>(count);
            first += count;
        }
        if (storage->size > 0)
            m_storage = std::move(storage);
    }

    std::shared_ptr<const Storage> m_storage;
};

} // namespace wendrel
