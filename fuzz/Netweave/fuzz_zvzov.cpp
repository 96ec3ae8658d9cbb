// Feeds arbitrary bytes to a ZVZov decoder in pieces whose sizes come from the input, and
// checks that every message it yields is whole and that the same bytes fed at once agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzQuiet.h"
#include "ZVZovCodec.h"

namespace {

struct Result {
    int status = 0;
    std::vector<std::string> messages;
};

Result Decode(const uint8_t* data, size_t size, const std::vector<size_t>& cuts, int maxLength) {
    Result r;
    CommonStackDecoder* d = ZVZovDecoderCreate(maxLength, nullptr);
    if (!d) abort();
    size_t pos = 0;
    for (size_t i = 0; i <= cuts.size() && r.status == 0; ++i) {
        size_t end = i < cuts.size() ? cuts[i] : size;
        CommonStackMessage chunk{0, 0, const_cast<char*>(reinterpret_cast<const char*>(data + pos)),
                                 static_cast<int32_t>(end - pos)};
        r.status = d->Feed(d, &chunk);
        pos = end;
        CommonStackMsgInfo info{};
        while (CommonStackMessage* m = d->Next(d, &info)) {
            if (m->length < 0 || m->length > maxLength || info.reserved != 1 ||
                info.headerLength != static_cast<int32_t>(strlen(info.headerText)) + 1)
                abort();
            r.messages.emplace_back(std::to_string(m->kind) + "/" + std::to_string(m->contentType) + ":" +
                                    std::string(m->data, m->length));
            d->FreeMessage(d, m);
        }
    }
    d->Destroy(d);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unknown header lines are reported on stderr, one per line of input.
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the chunking and the length limit.
    const size_t step = 1 + data[0] % 61;
    const int maxLength = 1 << (data[1] % 20);
    data += 2;
    size -= 2;
    std::vector<size_t> cuts;
    for (size_t c = step; c < size; c += step) cuts.push_back(c);
    Result pieces = Decode(data, size, cuts, maxLength);
    Result whole = Decode(data, size, {}, maxLength);
    // Chunking must not change the outcome; after an error, what came before it may differ
    // only in what the failing Feed had completed.
    if (pieces.status != whole.status) abort();
    if (pieces.status == 0 && pieces.messages != whole.messages) abort();
    return 0;
}
