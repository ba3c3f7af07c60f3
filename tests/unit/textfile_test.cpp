#include <gtest/gtest.h>
#include "run/textfile.h"
TEST(Smoke, Find) { EXPECT_EQ(hexstat::FindText("abcabc", "c", 1), 3u); }
