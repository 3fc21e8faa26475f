#include "base/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/allocator.h"
#include "support/allocators.h"

namespace {

using TextureCache::ByteBuffer;
using zib_test::CountingAllocator;
using zib_test::ScopedAllocator;

TEST(ByteBufferTest, BorrowedBufferAcceptsOnlyItsOwnSize) {
  std::uint8_t memory[100] = {};
  ByteBuffer view(memory, 100);
  for (const std::uint32_t n : {100u, 99u, 101u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(view.resize(n), n == 100);
    EXPECT_EQ(view.data(), memory);
    EXPECT_EQ(view.size(), 100u);
    EXPECT_EQ(view.capacity(), 100u);
    EXPECT_TRUE(view.borrowed());
  }
}

TEST(ByteBufferTest, BorrowedAndEmptyBuffersReleaseNothing) {
  CountingAllocator counting;
  ScopedAllocator scope(counting);
  std::uint8_t memory[4] = {1, 2, 3, 4};
  {
    ByteBuffer view(memory, 4);
    ByteBuffer empty;
    EXPECT_TRUE(empty.resize(0));
    EXPECT_EQ(empty.data(), nullptr);
  }
  EXPECT_EQ(counting.allocations(), 0u);
  EXPECT_EQ(counting.strayFrees(), 0u);
  EXPECT_EQ(memory[3], 4);
}

TEST(ByteBufferTest, StorageNeverShrinksAndGrowsByFreeingFirst) {
  CountingAllocator counting;
  ScopedAllocator scope(counting);
  {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.resize(64));
    std::memset(buffer.data(), 0xAB, 64);
    std::uint8_t* block = buffer.data();
    ASSERT_TRUE(buffer.resize(32));
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(buffer.size(), 32u);
    EXPECT_EQ(buffer.capacity(), 64u);
    EXPECT_EQ(buffer.data()[31], 0xAB);
    ASSERT_TRUE(buffer.resize(128));
    EXPECT_EQ(buffer.capacity(), 128u);
    EXPECT_EQ(buffer.size(), 128u);
    EXPECT_EQ(counting.allocations(), 2u);
    EXPECT_EQ(counting.liveBlocks(), 1u);  // the 64-byte block went back before the new one
  }
  EXPECT_EQ(counting.liveBlocks(), 0u);
}

TEST(ByteBufferTest, FailedGrowthLeavesNoClaimedStorage) {
  zib_test::CountdownAllocator failing(1, false);
  ScopedAllocator scope(failing);
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.resize(16));
  EXPECT_FALSE(buffer.resize(32));
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.capacity(), 0u);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(failing.liveBlocks(), 0u);
}

TEST(DefaultAllocatorTest, BlocksAreSixteenByteAligned) {
  DefaultAllocator allocator;
  for (const std::uint32_t size : {0u, 1u, 3u, 16u, 17u, 4096u, 1u << 20}) {
    SCOPED_TRACE(size);
    void* block = allocator.allocate(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    allocator.deallocate(block);
  }
}

TEST(LibraryTest, GlobalAllocatorIsInstalledWhileLoaded) {
  ASSERT_NE(TextureCache::globalAllocator, nullptr);
  void* block = TextureCache::globalAllocator->allocate(24);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
  TextureCache::globalAllocator->deallocate(block);
}

}  // namespace
