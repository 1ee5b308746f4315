/*
 * Tests CBuffer's growth arithmetic, in-place resizing, handling of embedded NULs, and the
 * independence of copies and moves.
 */
#include "common/buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan {
namespace {

TEST(CBuffer, GrowsWithReserveAndKeepsContent) {
  CBuffer buffer;
  EXPECT_EQ(buffer.Size(), 0u);
  buffer.AppendText("abc");
  // The first append allocates exactly 3 plus the reserve.
  EXPECT_EQ(buffer.Capacity(), 3u + CBuffer::kGrowthReserve);
  std::string big(40000, 'x');
  buffer.AppendText(big);
  EXPECT_EQ(buffer.Size(), 40003u);
  // 40003 exceeds the capacity 32771, so the block is reallocated at 40003 plus the reserve, with
  // "abc" copied over.
  EXPECT_EQ(buffer.Capacity(), 40003u + CBuffer::kGrowthReserve);
  EXPECT_EQ(buffer.GetText().substr(0, 4), "abcx");
  // Shrinking keeps the block; growing within the capacity does not reallocate.
  const unsigned char* block = buffer.Data();
  buffer.SetSize(1);
  buffer.SetSize(50000);
  // 50000 is within 72771, so no new block is allocated and the first byte survives.
  EXPECT_EQ(buffer.Data(), block);
  EXPECT_EQ(buffer.Data()[0], 'a');
}

TEST(CBuffer, TextRoundTripKeepsEmbeddedNulAndCopiesAreIndependent) {
  CBuffer buffer;
  buffer.SetText(std::string("a\0b", 3));
  EXPECT_EQ(buffer.GetText(), std::string("a\0b", 3));
  CBuffer copy = buffer;
  copy.SetText("zz");
  EXPECT_EQ(buffer.GetText().size(), 3u);
  CBuffer moved = std::move(copy);
  EXPECT_EQ(moved.GetText(), "zz");
  buffer.Clear();
  EXPECT_EQ(buffer.GetText(), "");
}

}  // namespace
}  // namespace tolvan
