/*
 * Tests a list whose editing calls return a new list and leave the source as it was. Edits are
 * compared with a std::vector given the same change, and the sharing of elements between old and
 * new list is checked by address or through positionsNotSharedWith(). Further tests cover equality
 * by contents and, in builds without NDEBUG, the preconditions on positions.
 */
#include "base/immutable_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

using namespace wendrel;

namespace {

// Each element equals its own position, so one that ends up in the wrong place shows as a wrong
// value.
std::vector<int> numbers(std::size_t count)
{
    std::vector<int> v(count);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

} // namespace

// The list is stored in blocks of 64: sizes and positions on both sides of a block's
// edge are where a slip would show.
TEST(ImmutableList, editsGiveTheRightElementsAndShareTheUntouchedOnes)
{
    for (const std::size_t size : {1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
        SCOPED_TRACE(size);
        const std::vector<int> model = numbers(size);
        const ImmutableList<int> list(model);
        ASSERT_EQ(list.toVector(), model);
        // No size here is 0, so size - 1 cannot wrap. Positions may repeat, which does no harm:
        // size 65 gives 0, 32, 64 and 64.
        for (const std::size_t at : {std::size_t{0}, size / 2, size - 1, std::min<std::size_t>(64, size - 1)}) {
            SCOPED_TRACE(at);
            std::vector<int> replaced = model;
            replaced[at] = -1;
            const ImmutableList<int> edited = list.replaced(at, -1);
            EXPECT_EQ(edited.toVector(), replaced);
            EXPECT_EQ(edited.positionsNotSharedWith(list), std::vector<std::size_t>{at});
            EXPECT_EQ(list.toVector(), model) << "the source list is unchanged";

            std::vector<int> removed = model;
            removed.erase(removed.begin() + static_cast<std::ptrdiff_t>(at));
            const ImmutableList<int> shorter = list.removed(at);
            EXPECT_EQ(shorter.toVector(), removed);
            EXPECT_EQ(shorter.size(), size - 1);
            // Removing at 0 leaves no earlier element to compare, and with size 1 no element at
            // all, so shorter[0] must not be read then.
            if (at > 0) {
                EXPECT_EQ(&shorter[0], &list[0]) << "elements before the removed one are shared";
            }
        }
        std::vector<int> appended = model;
        appended.push_back(-2);
        const ImmutableList<int> longer = list.appended(-2);
        EXPECT_EQ(longer.toVector(), appended);
        // Compares addresses: the former last element must be the same object in both lists, also
        // at size 64, where the new one starts another block.
        EXPECT_EQ(&longer[size - 1], &list[size - 1]);
        EXPECT_EQ(longer.back(), -2);
        EXPECT_EQ(longer.end() - longer.begin(), static_cast<std::ptrdiff_t>(size + 1));
    }
}

TEST(ImmutableList, equalityLooksAtContentsNotStorage)
{
    // Built from separate vectors, so that a comparison of addresses alone would find them
    // different.
    const ImmutableList<int> a(numbers(200));
    const ImmutableList<int> b(numbers(200));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.replaced(150, 150), a) << "the same value again";
    EXPECT_NE(a.replaced(150, -1), a);
    EXPECT_NE(a.removed(199), a);
    EXPECT_EQ(ImmutableList<int>().appended(1).removed(0), ImmutableList<int>());
}

// A position past the end is the caller's bug: debug builds stop at it, naming the
// broken condition, rather than hand out another element or read past the storage.
TEST(ImmutableListDeathTest, aPositionPastTheEndStopsTheProgram)
{
#ifdef NDEBUG
    GTEST_SKIP() << "preconditions are checked in debug builds only";
#else
    const ImmutableList<int> list(numbers(65)); // the end inside the second block
    const ImmutableList<int> none;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string condition;
    };
    const Case cases[] = {
        {"reading at the size", [&] { static_cast<void>(list[65]); }, "i < size()"},
        {"replacing at the size", [&] { static_cast<void>(list.replaced(65, 0)); }, "index < size()"},
        {"removing at the size", [&] { static_cast<void>(list.removed(65)); }, "index < size()"},
        {"removing from none", [&] { static_cast<void>(none.removed(0)); }, "index < size()"},
        {"the first of none", [&] { static_cast<void>(none.front()); }, "!empty()"},
        {"the last of none", [&] { static_cast<void>(none.back()); }, "!empty()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call runs in a child process, so its end does not stop the remaining cases.
        // HasSubstr takes the condition literally; a plain string would be read as a regular
        // expression, in which the parentheses of "size()" are special.
        EXPECT_DEATH(c.call(), ::testing::HasSubstr("precondition failed: " + c.condition));
    }
#endif
}
