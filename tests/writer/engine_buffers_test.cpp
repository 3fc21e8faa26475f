#include <gtest/gtest.h>
#include <morva_engine.h>

#include <memory>
#include <utility>
#include <vector>

#include "format/package_record.h"

namespace TextureCache {
namespace {

// Each buffer the engine lent a record goes back to its own context exactly once, however
// often the record moved in between.
TEST(EngineBuffersTest, RecordFreesEachOfItsBuffersExactlyOnce) {
  void* first = morvaContextCreate();
  void* second = morvaContextCreate();
  {
    std::vector<PackageRecord> records;
    for (std::uint32_t r = 0; r < 5; ++r) {  // enough to make the list move its records
      PackageRecord record;
      record.engineHandle = std::make_shared<int>(7);
      for (std::uint32_t outer = 0; outer < 2; ++outer) {
        for (std::uint32_t inner = 0; inner < 3; ++inner) {
          void* context = inner % 2 == 0 ? first : second;
          record.engineBuffers[outer][inner] = std::make_unique<EngineBuffer>(
              morvaContextMemoryAllocate(context, 16 + inner), context);
        }
      }
      // A holder without a buffer gives nothing back.
      record.engineBuffers[9][0] = std::make_unique<EngineBuffer>(nullptr, first);
      records.push_back(std::move(record));
    }
    EXPECT_EQ(morvaContextLiveBufferCount(first), 20u);
    EXPECT_EQ(morvaContextLiveBufferCount(second), 10u);
  }
  EXPECT_EQ(morvaContextLiveBufferCount(first), 0u);
  EXPECT_EQ(morvaContextLiveBufferCount(second), 0u);
  EXPECT_EQ(morvaContextBadFreeCount(first), 0u);
  EXPECT_EQ(morvaContextBadFreeCount(second), 0u);
  morvaContextDestroy(first);
  morvaContextDestroy(second);
}

}  // namespace
}  // namespace TextureCache
