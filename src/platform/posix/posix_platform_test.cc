#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace kestrel {
namespace {

// The pages of the range are shared with storage beside it, whose bytes
// must survive, as must the range's own.
TEST(PrepareForFillingTest, LeavesEveryByteOfItsPagesAsItWas) {
  std::vector<uint8_t> storage(5 * 4096 + 123);
  for (size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<uint8_t>(i * 7 + 1);
  PrepareForFilling(storage.data() + 100, 3 * 4096 + 5);
  PrepareForFilling(storage.data() + 4000, 0);
  for (size_t i = 0; i < storage.size(); ++i) {
    ASSERT_EQ(storage[i], static_cast<uint8_t>(i * 7 + 1)) << "byte " << i;
  }
}

}  // namespace
}  // namespace kestrel
