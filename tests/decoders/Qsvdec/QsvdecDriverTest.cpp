// Qsvdec over the real Media SDK dispatcher on a machine without the hardware run time.
#include "DecoderTestSupport.h"
#include "Qsvdec.h"

#include <gtest/gtest.h>

namespace {

TEST(QsvdecDriver, CreationFailsWithoutRuntimeAndKeepsTheCount) {
    ASSERT_EQ(IMS_Init(&dectest::HostHeap::Alloc, &dectest::HostHeap::Free, 1), 0);
    // With a limit of 1, a second failure proves the first left the count unchanged.
    for (int attempt = 0; attempt < 2; ++attempt) {
        IXStreamDec* decoder = reinterpret_cast<IXStreamDec*>(0x1);
        const auto printed = dectest::Capture(
            [&] { EXPECT_EQ(IMS_CreateStreamDecHandle(0, nullptr, nullptr, &decoder), STREAMDEC_E_INIT); });
        EXPECT_EQ(decoder, nullptr);
        EXPECT_NE(printed.out.find(" CIntelH264StreamDecode.cpp 37\n"), std::string::npos) << printed.out;
    }
    EXPECT_EQ(dectest::HostHeap::Live(), 0u);
}

}  // namespace
