// The Odin frames for the worked examples: the byte values, the low bytes of larger arguments and
// the two checksums.
#include <gtest/gtest.h>

#include <string>

#include "OdinAccess.h"
#include "zv_serial_support.h"

namespace {

template <typename Frame>
std::string Hex(const Frame& frame) {
    return zvtest::ToHex(std::string(frame.begin(), frame.end()));
}

TEST(OdinFrames, WorkedExamples) {
    EXPECT_EQ(Hex(COdinAccess::MatrixSwitchFrame(1, 3, 5)), "ff0701020305ef");
    EXPECT_EQ(Hex(COdinAccess::MatrixSwitchFrame(1, 300, 5)), "ff0701022c05c6");
    EXPECT_EQ(Hex(COdinAccess::MatrixSwitchFrame(256, 3, 5)), "ff0700020305f0");
    EXPECT_EQ(Hex(COdinAccess::SpliceFrame(1, 4, true)), "d52001040104");
    EXPECT_EQ(Hex(COdinAccess::SpliceFrame(1, 4, false)), "d52001040005");
    EXPECT_EQ(Hex(COdinAccess::PowerFrame(true)), "d51000000119");
    EXPECT_EQ(Hex(COdinAccess::PowerFrame(false)), "d5100000001a");
    // Start and stop of the same channels differ in the on byte and by one in the checksum.
    for (int first : {0, 1, 7, 200, 255}) {
        const auto start = COdinAccess::SpliceFrame(first, first + 3, true);
        const auto stop = COdinAccess::SpliceFrame(first, first + 3, false);
        EXPECT_EQ(static_cast<uint8_t>(start[5] + 1), stop[5]) << first;
        EXPECT_EQ(start[4], 1);
        EXPECT_EQ(stop[4], 0);
    }
}

}  // namespace
