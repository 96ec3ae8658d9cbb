#pragma once
// Writing a QRF recording of one video stream: the file header (reserved when the file is made,
// or written with the first frame), frames with their headers, and the key-frame index that
// completes the file. The file is written under a temporary name and takes the target's name
// when it is closed complete.
#include "MediaTarget.h"
#include "QrfFormat.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace media {

// What the header's one descriptor says.
struct QrfVideoFacts {
    uint32_t codec = 0;
    int width = 0;
    int height = 0;
    int frameRate = 0;  // written as 0 when the byte cannot hold it
    uint8_t fraction = 0;  // the rate's decimal digits after the point
};

enum class QrfWrite {
    kOk,
    kTooLarge,       // a payload longer than 24 bits, or a file past 32-bit offsets: refused whole
    kHeaderFailed,   // the frame header could not be written
    kPayloadFailed,  // the payload could not be written
};

class QrfOutput {
public:
    QrfOutput() = default;
    ~QrfOutput();  // discards an output that was not closed
    QrfOutput(const QrfOutput&) = delete;
    QrfOutput& operator=(const QrfOutput&) = delete;

    // Makes the file under its temporary name; with reserveHeader the header's bytes are written
    // as zeros, to be filled by WriteHeader. False when it cannot be made (or reserved).
    bool Create(const char* target, bool reserveHeader);
    bool IsOpen() const { return file_ != nullptr; }
    bool HeaderWritten() const { return headerWritten_; }
    // The header at the start of the file; the file goes on where it stood.
    bool WriteHeader(const QrfVideoFacts& facts);
    // One frame; a key picture goes into the index.
    QrfWrite WriteFrame(uint32_t type, bool key, const uint8_t* data, uint32_t length, uint32_t time);
    // Writes the index (when there are key pictures) and closes the file. With keep, a file
    // written whole takes the target's name; else, or when the file could not be finished, it
    // goes. False when it could not be finished or named.
    bool Close(bool keep);

private:
    FILE* file_ = nullptr;
    TargetFile target_;
    bool headerWritten_ = false;
    uint32_t offset_ = 0;  // bytes written
    std::vector<qrf::QrfIndexEntry> index_;
};

}  // namespace media
