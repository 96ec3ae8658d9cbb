// Gpuframe on a machine without the NVIDIA driver.
#include "DecoderTestSupport.h"
#include "Gpuframe.h"

#include <gtest/gtest.h>

namespace {

TEST(GpuframeDriver, CreationFailsWithoutDriverAndKeepsTheCount) {
    ASSERT_EQ(NVD_Init(&dectest::HostHeap::Alloc, &dectest::HostHeap::Free, 1), 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        IXStreamDec* decoder = reinterpret_cast<IXStreamDec*>(0x1);
        EXPECT_EQ(NVD_CreateStreamDecHandle(0, nullptr, nullptr, &decoder), STREAMDEC_E_INIT);
        EXPECT_EQ(decoder, nullptr);
    }
    EXPECT_EQ(dectest::HostHeap::Live(), 0u);
}

}  // namespace
