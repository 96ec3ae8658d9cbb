#pragma once
// Reading a QRF recording: the header with the descriptor that counts, the search for the first
// well-formed frame, and the frames one by one into a buffer that grows for a large one. Read
// failures are results; what they mean and how they are told is the reader's.
#include "QrfFormat.h"
#include "QrfFrameWalk.h"
#include "StampRate.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace media {

// Which descriptor of a file of several streams counts.
enum class QrfDescriptorChoice {
    kLastVideo,  // every video descriptor after the header's replaces it
    kSecond,     // the one after the header's, whatever it is
};

// The rate of a descriptor's rate byte and fraction byte, the fraction read as the decimal digits
// after the point as the players read it (29 and 97: 29.97); 0 for a rate byte of 0.
inline double QrfRate(uint8_t rate, uint8_t fraction) {
    if (rate == 0) return 0;
    double scale = 1;
    while (scale <= fraction) scale *= 10;
    return rate + fraction / scale;
}

// The fraction byte for a rate of that whole part: two decimal digits, or one where the second
// would be read as the first (0.05 cannot be told apart from 0.5).
inline uint8_t QrfRateFraction(double rate) {
    if (!(rate >= 1 && rate < 256)) return 0;
    const double part = rate - double(int(rate));
    const int hundredths = int(part * 100 + 0.5);
    if (hundredths >= 100) return 0;
    if (hundredths >= 10) return uint8_t(hundredths % 10 ? hundredths : hundredths / 10);
    const int tenths = int(part * 10 + 0.5);
    return uint8_t(tenths < 10 ? tenths : 0);
}

class QrfInput {
public:
    static constexpr size_t kReadBuffer = 524288;
    static constexpr size_t kLargeBuffer = 5242880;
    static constexpr size_t kSearchWindow = 10012;
    // The header with one descriptor.
    static constexpr size_t kHeaderSize = sizeof(qrf::QrfFileHeader) + sizeof(qrf::QrfStreamDesc);

    QrfInput() = default;
    ~QrfInput() { Close(); }
    QrfInput(const QrfInput&) = delete;
    QrfInput& operator=(const QrfInput&) = delete;

    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    uint64_t Size() const { return size_; }

    // From the start of the file: the header and the descriptor that counts, and the bytes they
    // took. False when they are not all there or the header is not legal (magic, version).
    bool ReadHeader(QrfDescriptorChoice choice, qrf::QrfStreamDesc* desc, uint64_t* consumed);
    // Puts the file on its first frame: a frame header of a type of at most 64 followed, after its
    // payload, by another such header or by the end of the file. Searched in windows that overlap
    // by three bytes, while keepGoing says so; false when there is none.
    bool SeekFirstFrame(const std::function<bool()>& keepGoing);
    // The next frame header; kEnd where none lies whole within the size taken at the open.
    QrfRead ReadFrameHeader(qrf::QrfFrameHeader* header);
    // The payload of the header just read, into the buffer (grown when it needs more).
    QrfRead ReadPayload(uint32_t length, std::vector<uint8_t>& buffer);
    // Passes the payload over.
    QrfRead SkipPayload(uint32_t length);
    // The exact rate the time stamps (whole seconds) of the pictures from here on tell (the first
    // kStampScanPictures of them, within kStampScanFrames frames), for a descriptor whose rate byte
    // says nothing; 0 when they tell nothing. The pictures are the video frames with data, or all
    // video frames for a reader whose output gives an empty one a frame's time (see
    // QrfStampedRate). Read while keepGoing says so, up to the size taken at the open; the file is
    // left where it was.
    double StampedRate(const std::function<bool()>& keepGoing,
                       QrfStampedFrames counted = QrfStampedFrames::kPictures);

    // The reader's first buffer; false without memory.
    static bool PrepareBuffer(std::vector<uint8_t>& buffer);

private:
    bool ReadBytes(void* to, size_t size);
    bool IsFrameAt(uint64_t offset);

    FILE* file_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace media
