// The AR stream path and the AR XML parser. The first byte chooses what the rest is:
//   0: a video frame, scanned for AR units as a session scans channel 0 and 5 frames;
//   1: two bytes n, then an XML message (n bytes) and picture data (the rest): the message goes
//      into well-formed text and picture units (base64 and header numbers made here), and
//      straight to the parser, the picture reader and the reference reader;
// then the labels it left behind go through the queries and text builders. Every callback
// reads all the bytes it is lent, so a record that points past its data is caught.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ar/CARMgr.h"

namespace {

volatile uint8_t g_sink;

void Touch(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = uint8_t(sum + p[i]);
    g_sink = sum;
}

void OnLabels(int32_t, int32_t, AR_LABEL_EX* labels, int32_t count, void*) {
    if (count < 0 || count > AR_LABEL_SLOTS) abort();
    Touch(labels, sizeof(AR_LABEL_EX) * size_t(count));
}
void OnPtz(int32_t, AR_PTZ_STATE* ptz, void*) {
    Touch(ptz, sizeof *ptz);
}
void OnPicture(int32_t, AR_PICTURE* p, int32_t, void*) {
    if (p->size <= 0 || !p->data) abort();
    Touch(p->data, size_t(p->size));
}
void OnPost(int32_t, int32_t kind, void* data, int32_t length, void*) {
    Touch(data, size_t(length));
    if (kind == AR_POST_PICTURE_BLOCK) {
        const auto* block = static_cast<const AR_PICTURE_BLOCK*>(data);
        if (block->count < 1 || block->count > AR_PICTURE_MAX) abort();
        for (int i = 0; i < block->count; ++i)
            if (block->pictures[i].size > 0) Touch(block->pictures[i].data, size_t(block->pictures[i].size));
    }
}

CARMgr& Manager() {
    static CARMgr* mgr = [] {
        auto* m = new CARMgr;
        m->SetLableExCallBack(OnLabels, nullptr);
        m->SetParamCallBack(OnPtz, nullptr);
        m->SetPictureCallBack(OnPicture, nullptr);
        m->SetPostMsgCallBack(OnPost, nullptr);
        return m;
    }();
    return *mgr;
}

std::string Base64(const std::string& in) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v =
            uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
    }
    if (i + 1 == in.size()) {
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

void ScanExact(const std::string& frame) {
    const std::vector<uint8_t> exact(frame.begin(), frame.end());
    Manager().ScanStream(exact.data(), exact.size());
}

void Messages(const std::string& xml, const std::string& pictures) {
    CARMgr& mgr = Manager();
    const std::string start("\0\0\0\1\6", 5);
    const std::string text = Base64(xml);
    ScanExact(start + "ZVAugmentReality" + text);
    char numbers[17];
    snprintf(numbers, sizeof numbers, "%08zu%08zu", text.size() % 100000000, pictures.size() % 100000000);
    ScanExact(start + "ZV1ARV01.0100000" + numbers + text + pictures);

    mgr.Parse(xml.c_str());
    mgr.Notify();
    mgr.ParseExtra(xml.c_str());
    AR_REFERENCE refs[AR_REFERENCE_MAX];
    int count = AR_REFERENCE_MAX;
    mgr.ParseReferences(refs, &count, xml.c_str());
}

void Builders() {
    CARMgr& mgr = Manager();
    AR_LABEL simple[AR_LABEL_SLOTS];
    int count = AR_LABEL_SLOTS;
    mgr.QueryLabels(simple, &count);
    static AR_LABEL_EX labels[AR_LABEL_SLOTS];
    count = AR_LABEL_SLOTS;
    mgr.QueryLabelsEx(labels, &count);
    static std::vector<char> text(1 << 20);
    mgr.BuildLabelList(text.data(), int(text.size()));
    int capacity = 10228;
    const int ids[] = {0, 1, 2, 3, 31};
    mgr.ShiftLabels(text.data(), &capacity, ids, 5, 7, -3);
    for (int id = 0; id < AR_LABEL_SLOTS; ++id) {
        capacity = 10228;
        mgr.CentreLabel(id, text.data(), &capacity);
    }
    AR_POINT points[AR_REFERENCE_MAX];
    count = AR_REFERENCE_MAX;
    mgr.ReferencePositions(points, &count);
    float out;
    mgr.MeasureLength(&out, 10, 0, 100, 200, 1800, 900);
    mgr.CompareToReferences(540, 960, &out, &out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Manager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        ScanExact(rest);
    } else {
        if (rest.size() < 2) return 0;
        const size_t n = std::min(rest.size() - 2, size_t(uint8_t(rest[0])) << 8 | uint8_t(rest[1]));
        Messages(rest.substr(2, n), rest.substr(2 + n));
    }
    Builders();
    return 0;
}
