#include <gtest/gtest.h>

#include "song/song.h"

// Rows are read as channelCount x 5 bytes: a cell must carry no padding.
TEST(Cell, IsFiveBytesWithoutGaps) { EXPECT_EQ(sizeof(Cell), 5u); }
