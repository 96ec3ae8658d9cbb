/*
 * Cuts a fed byte stream into header and frame packets behind a C interface whose calls are
 * recorded and can be made to fail by a test. A stream is created from a valid vendor header, fed
 * through HIKANA_InputData and read with HIKANA_GetOnePacketEx until that asks for more data.
 * Results queued by a test come out ahead of real packets. The recorder, handle set and script are
 * shared by all streams, while buffers, numbering and the last error belong to one stream.
 */
#include "AnalyzeData.h"

#include "CallRecorder.h"
#include "FrameSplitter.h"
#include "ParserKit.h"
#include "VendorStreamHeader.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using zvkit::Args;

namespace {

struct Analyzer {
    Analyzer(size_t capacity, int rate) : splitter(capacity), frameRate(rate) {}
    std::mutex mu;
    zvkit::FrameSplitter splitter;
    std::vector<uint8_t> header;  // a header block waiting to come out as a packet
    bool headerPending = false;
    int lastError = ANALYZE_OK;
    // Numbers header and frame packets in one sequence: a header fed back first is 0 and the first
    // frame after it is 1.
    int32_t packets = 0;
    int32_t frameRate;
};

struct Library {
    zvkit::CallRecorder recorder;
    zvkit::HandleSet<Analyzer> handles;
    zvkit::ScriptedResults<ANALYZE_PACKET_INFO> script;
};

// Created on first use and never deleted, so calls made while static objects are being destroyed
// still find it.
Library& Lib() {
    static Library* lib = new Library;
    return *lib;
}

// Turns the recorder's answer round: false here means the caller must take its failure path.
bool Call(const char* name, const std::string& args) {
    return !Lib().recorder.Call(name, args);
}

int Fail(Analyzer& a, int error) {
    a.lastError = error;
    return error;
}

}  // namespace

ZVKIT_TEST_EXPORTS(AnalyzeData, Lib().recorder)

extern "C" {

// The queue is not tied to a handle; whichever stream asks for a packet next takes from it.
void AnalyzeDataTest_Queue(const ANALYZE_PACKET_INFO* packet, int result) {
    Lib().script.Push(packet, result);
}

// The header comes without a length, so the caller must supply at least
// sizeof(VENDOR_STREAM_HEADER) bytes.
ANALYZE_HANDLE HIKANA_CreateStreamEx(uint32_t bufferSize, const char* header) {
    if (!Call("HIKANA_CreateStreamEx", Args(bufferSize))) return nullptr;
    VENDOR_STREAM_HEADER h;
    if (bufferSize == 0 || !ReadVendorStreamHeader(header, sizeof h, &h)) return nullptr;
    auto a = std::make_unique<Analyzer>(bufferSize, h.frameRate);
    if (!a->splitter.Ready()) return nullptr;
    return Lib().handles.Add(a.release());
}

void HIKANA_Destroy(ANALYZE_HANDLE handle) {
    // The result is ignored, so an injected failure does not keep the stream alive.
    Call("HIKANA_Destroy", Args(handle));
    Analyzer* a = Lib().handles.Find(handle);
    if (a && Lib().handles.Remove(a)) delete a;
}

int HIKANA_InputData(ANALYZE_HANDLE handle, const char* data, int length) {
    if (!Call("HIKANA_InputData", Args(handle, length))) {
        if (Analyzer* a = Lib().handles.Find(handle)) Fail(*a, ANALYZE_ERR_INJECTED);
        return 0;
    }
    Analyzer* a = Lib().handles.Find(handle);
    if (!a) return 0;
    std::lock_guard<std::mutex> lock(a->mu);
    if (length < 0 || (!data && length > 0)) return Fail(*a, ANALYZE_ERR_ARGUMENT), 0;
    // The stream's header, fed again as the first block, is handed out as the header packet.
    if (length == static_cast<int>(sizeof(VENDOR_STREAM_HEADER)) &&
        ReadVendorStreamHeader(data, length, nullptr)) {
        // Copied because the packet is fetched in a later call. A second header fed before then
        // replaces this one, and only one packet comes out.
        a->header.assign(data, data + length);
        a->headerPending = true;
        return 1;
    }
    if (!a->splitter.Input(reinterpret_cast<const uint8_t*>(data), length))
        return Fail(*a, ANALYZE_ERR_OVERFLOW), 0;
    return 1;
}

int HIKANA_GetOnePacketEx(ANALYZE_HANDLE handle, ANALYZE_PACKET_INFO* packet) {
    Analyzer* a = Lib().handles.Find(handle);
    if (!Call("HIKANA_GetOnePacketEx", Args(handle)))
        return a ? Fail(*a, ANALYZE_ERR_INJECTED) : ANALYZE_ERR_INJECTED;
    if (!a) return ANALYZE_ERR_HANDLE;
    std::lock_guard<std::mutex> lock(a->mu);
    if (!packet) return Fail(*a, ANALYZE_ERR_ARGUMENT);
    int scripted = 0;
    // A scripted result leaves the stream as it was: no frame is consumed, no number used and no
    // last error set.
    if (Lib().script.Pop(packet, &scripted)) return scripted;
    std::memset(packet, 0, sizeof *packet);
    // Checked before the splitter, so a header overtakes frames that are still buffered.
    if (a->headerPending) {
        a->headerPending = false;
        packet->packetType = ANALYZE_PACKET_HEADER;
        // Points into the stream's own copy, so the caller must not free it. Feeding another
        // header or destroying the handle ends its use.
        packet->buffer = reinterpret_cast<const char*>(a->header.data());
        packet->length = static_cast<uint32_t>(a->header.size());
        packet->frameNumber = a->packets++;
        packet->frameRate = a->frameRate;
        return ANALYZE_OK;
    }
    zvkit::FrameSplitter::Frame frame{};
    switch (a->splitter.Next(frame)) {
        case zvkit::FrameSplitter::FRAME:
            packet->packetType = frame.key ? ANALYZE_PACKET_KEY_VIDEO : ANALYZE_PACKET_VIDEO;
            packet->buffer = reinterpret_cast<const char*>(frame.data);
            packet->length = static_cast<uint32_t>(frame.length);
            packet->frameNumber = a->packets++;
            packet->frameRate = a->frameRate;
            return ANALYZE_OK;
        // Running dry is a normal outcome and leaves the last error unchanged.
        case zvkit::FrameSplitter::NEED_DATA:
            return ANALYZE_NEED_DATA;
        default:
            return Fail(*a, ANALYZE_ERR_OVERFLOW);
    }
}

int HIKANA_GetLastErrorH(ANALYZE_HANDLE handle) {
    Call("HIKANA_GetLastErrorH", Args(handle));
    Analyzer* a = Lib().handles.Find(handle);
    if (!a) return ANALYZE_ERR_HANDLE;
    std::lock_guard<std::mutex> lock(a->mu);
    // Successful calls do not reset this, so it is the latest recorded failure, not the state of
    // the last call.
    return a->lastError;
}

int HIKANA_ClearBuffer(ANALYZE_HANDLE handle) {
    if (!Call("HIKANA_ClearBuffer", Args(handle))) return 0;
    Analyzer* a = Lib().handles.Find(handle);
    if (!a) return 0;
    std::lock_guard<std::mutex> lock(a->mu);
    // Drops the buffered data and a waiting header, but numbering goes on: after packets 0 to 4
    // the next one is 5.
    a->splitter.Clear();
    a->headerPending = false;
    return 1;
}

}  // extern "C"
