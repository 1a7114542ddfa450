/*
 * Checks that a pattern cell occupies exactly five bytes.
 */
#include <gtest/gtest.h>
#include "song/song.h"
TEST(Cell, IsFiveBytes) { EXPECT_EQ(sizeof(Cell), 5u); }
