// The SPS reader on arbitrary NAL bytes (header byte first), as the decoders hand it what they cut
// from a stream.
#include "sps_pps.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    SpsBitReader reader;
    SpsInitReader(&reader, data + 1, static_cast<int>(size - 1));
    SpsRecord record;
    if (h264dec_seq_parameter_set(&reader, &record) == 0) {
        h264_get_height(&record);
    }
    return 0;
}
