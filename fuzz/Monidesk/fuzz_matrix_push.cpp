// Feeds the wall dialog's push check the platform's screen-control pushes of kinds 0 to 4 with
// arbitrary data, sizes and wall sizes, as the client SDK hands them over (kind 4 with its hidden
// list beside the record), and checks that what it accepts fits the wall.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MonideskError.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainSync.h"

using namespace ZV_Matrix_Moudle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int kind = data[0] % 6;
    const int screenCount = data[1] % 40;
    const int screenId = static_cast<int8_t>(data[2]);
    const bool withData = data[3] & 1;
    const int lengthCut = data[3] >> 1;  // a length claimed short of the bytes there
    data += 4;
    size -= 4;
    // The record on the heap at its exact size, so a read beyond it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<int32_t> hidden;
    if (kind == 4 && size >= sizeof(MatrixSpliceInfo)) {
        MatrixSpliceInfo splice;
        std::memcpy(&splice, bytes.data(), sizeof splice);
        // The SDK hands as many hidden entries as it counts: taken from the bytes after the record.
        const size_t tail = size - sizeof splice;
        const int count = splice.hidecount > 0 && splice.hidecount <= 64 ? splice.hidecount : 0;
        hidden.assign(static_cast<size_t>(count), 0);
        if (!hidden.empty())
            std::memcpy(hidden.data(), data + sizeof splice, std::min(tail, hidden.size() * sizeof(int32_t)));
        splice.hidecount = count;
        splice.hidewnd = hidden.empty() ? nullptr : hidden.data();
        std::memcpy(bytes.data(), &splice, sizeof splice);
    }
    uint8_t* heap = size ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
    if (heap) std::memcpy(heap, bytes.data(), size);
    MatrixSynInfo info{kind, static_cast<int32_t>(size) - lengthCut, withData ? heap : nullptr};
    MatrixPush push;
    const int r = ReadMatrixPush(kind, &info, screenId, screenCount, push);
    if (r == MD_OK) {
        if (kind <= 1 && (screenId < 1 || screenId > screenCount || screenId > kMatrixSyncWorkers)) abort();
        if (kind == 2 && (push.split.screenid < 1 || push.split.screenid > screenCount)) abort();
        if (kind == 4) {
            const SpliteScreenParam& p = push.splice;
            for (int v : {p.start, p.end, p.show})
                if (v < 0 || v >= screenCount) abort();
            if (static_cast<int>(p.hidden.size()) >= screenCount) abort();
            for (int v : p.hidden)
                if (v < 0 || v >= screenCount) abort();
        }
        if (kind == 3 && push.command.strNodeId.size() > 128) abort();
    }
    std::free(heap);
    return 0;
}
