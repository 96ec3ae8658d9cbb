#pragma once
// The frame walk over a QRF file: read failures as results, the next frame header, and the pass
// over a payload, each bounded by the size the file is read up to.
#include "QrfFormat.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

namespace media {

enum class QrfRead {
    kOk,
    kEnd,        // no whole frame header is left
    kBadMarker,  // a frame header without "MfrQ"
    kCutOff,     // the payload runs past the end of the file
    kNoMemory,   // no buffer for the payload
};

// The frame walk over a QRF file `size` bytes long from its place, for a QrfInput and for the stamp
// scan of a file read on its own (the player's, which builds in that scan without this reader): the
// next frame header, and the pass over its payload, which is kOk only when the payload lies whole
// within the file (a length may claim more than the file holds). A header that does not lie whole
// within the file is its end, also where the file has grown past `size` since.
inline QrfRead ReadQrfFrameHeader(FILE* file, uint64_t size, qrf::QrfFrameHeader* header) {
    const off_t at = file ? ftello(file) : -1;
    if (at < 0 || uint64_t(at) + sizeof *header > size) return QrfRead::kEnd;
    if (fread(header, 1, sizeof *header, file) != sizeof *header) return QrfRead::kEnd;
    return header->marker == qrf::kFrameMarker ? QrfRead::kOk : QrfRead::kBadMarker;
}
inline bool QrfPayloadFits(FILE* file, uint64_t size, uint32_t length) {
    const off_t at = ftello(file);
    return at >= 0 && uint64_t(at) + length <= size;
}
inline QrfRead SkipQrfPayload(FILE* file, uint64_t size, uint32_t length) {
    if (!QrfPayloadFits(file, size, length)) return QrfRead::kCutOff;
    return fseeko(file, off_t(length), SEEK_CUR) == 0 ? QrfRead::kOk : QrfRead::kCutOff;
}

}  // namespace media
