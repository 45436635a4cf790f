// The table behind the image services' lookups: keys of every length that
// differ in any one byte are told apart, whatever the hash does with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/path_table.h"

namespace dorvel {
namespace {

TEST(PathTableTest, KeysDifferingInAnyByteAreDistinct) {
  sim::PathTable<int> table;
  std::vector<std::string> keys;
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string base(length, 'a');
    keys.push_back(base);
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = base;
      other[at] = 'b';
      keys.push_back(other);
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i)
    table.Insert(keys[i], sim::PathTable<int>::Hash(keys[i])) = static_cast<int>(i) + 1;
  EXPECT_EQ(table.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int* found = table.Find(keys[i], sim::PathTable<int>::Hash(keys[i]));
    ASSERT_NE(found, nullptr) << keys[i];
    EXPECT_EQ(*found, static_cast<int>(i) + 1) << keys[i];
  }
  const std::string missing(41, 'a');
  EXPECT_EQ(table.Find(missing, sim::PathTable<int>::Hash(missing)), nullptr);
  table.Clear();
  EXPECT_EQ(table.Find(keys[3], sim::PathTable<int>::Hash(keys[3])), nullptr);
}

}  // namespace
}  // namespace dorvel
