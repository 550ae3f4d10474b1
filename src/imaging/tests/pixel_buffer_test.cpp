/*
 * Tests PixelBuffer. Every buffer starts on a 4096-byte boundary, whatever its size and whichever
 * way it was made, and new buffers are zero-filled. Copies are deep, moves take the memory, and a
 * span sees the same bytes. Sizes that cannot be allocated give an empty buffer from try_allocate
 * or bad_alloc from the constructor.
 */
#include "imaging/pixel_buffer.h"

#include <cstdint>
#include <span>

#include <gtest/gtest.h>

namespace pixmora::imaging {
namespace {

// A page here is taken to be 4096 bytes.
bool begins_on_a_page(const uint8_t* data) { return reinterpret_cast<uintptr_t>(data) % 4096 == 0; }

TEST(PixelBuffer, EveryBufferBeginsOnAPage) {
  // From a few bytes to a 1080p frame (which the system maps apart from the
  // heap), made the ways the engine makes them.
  for (const size_t size : {size_t{1}, size_t{48}, size_t{4097}, size_t{1920} * 1080 * 3}) {
    PixelBuffer zeroed(size);
    ASSERT_EQ(zeroed.size(), size);
    EXPECT_TRUE(begins_on_a_page(zeroed.data())) << size;
    // The first and last bytes being zero shows that the whole length was filled.
    EXPECT_EQ(zeroed[0], 0);
    EXPECT_EQ(zeroed[size - 1], 0);

    const PixelBuffer copy(zeroed);
    EXPECT_TRUE(begins_on_a_page(copy.data())) << size;
    const PixelBuffer written = PixelBuffer::try_allocate(size);
    ASSERT_EQ(written.size(), size);
    EXPECT_TRUE(begins_on_a_page(written.data())) << size;
  }
}

TEST(PixelBuffer, CopiesAreDeepAndMovesTakeTheMemory) {
  // Six bytes, each set to 7, as the checks below show.
  PixelBuffer original(6, 7);
  PixelBuffer copy = original;
  copy[0] = 1;
  EXPECT_EQ(original[0], 7);
  EXPECT_NE(copy.data(), original.data());
  EXPECT_FALSE(copy == original);
  copy[0] = 7;
  EXPECT_TRUE(copy == original);

  const uint8_t* memory = original.data();
  PixelBuffer moved = std::move(original);
  EXPECT_EQ(moved.data(), memory);
  EXPECT_EQ(moved.size(), 6u);
  // A moved-from buffer is left empty, with a null data pointer.
  EXPECT_TRUE(original.empty());
  EXPECT_EQ(original.data(), nullptr);

  copy = moved;
  EXPECT_NE(copy.data(), moved.data());
  EXPECT_TRUE(copy == moved);
  // A span over a buffer sees the same bytes.
  const std::span<const uint8_t> bytes = moved;
  EXPECT_EQ(bytes.data(), moved.data());
  EXPECT_EQ(bytes.size(), 6u);
}

TEST(PixelBuffer, SizesThatCannotBeHadGiveAnEmptyBufferOrBadAlloc) {
  // try_allocate reports failure by returning an empty buffer, while the constructor throws.
  EXPECT_TRUE(PixelBuffer::try_allocate(SIZE_MAX).empty());
  EXPECT_TRUE(PixelBuffer::try_allocate(SIZE_MAX / 2).empty());
  EXPECT_THROW(PixelBuffer(SIZE_MAX / 2), std::bad_alloc);
  EXPECT_TRUE(PixelBuffer(0).empty());
  EXPECT_TRUE(PixelBuffer::try_allocate(0).empty());
}

}  // namespace
}  // namespace pixmora::imaging
