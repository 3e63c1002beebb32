/*
 * Tests that a map built from entries keeps their order, merges a repeated key and counts order
 * when compared.
 */
#include "base/text_map.h"

#include <gtest/gtest.h>

using namespace wendrel;

TEST(TextMap, keepsTheFirstPlaceAndTheLastValueOfARepeatedKey)
{
    const TextMap map = TextMap::fromEntries({{"a", "1"}, {"b", "2"}, {"a", "3"}});
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, "a");
    EXPECT_EQ(*map.find("a"), "3");
    EXPECT_EQ(map.find("c"), nullptr);
    EXPECT_NE(map, (TextMap{{"b", "2"}, {"a", "3"}})) << "order is part of equality";
}
