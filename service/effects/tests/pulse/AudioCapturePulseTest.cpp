#include <gtest/gtest.h>
TEST(AudioCapturePulseTest, Placeholder) {}
