/*
 * Cuts an H.264 stream into frames behind opaque parser handles. A caller creates a parser, feeds
 * it blocks with SP_InputData, takes frames with SP_GetOneFrame until it answers SP_NEED_DATA, and
 * destroys it at the end. Each parser has its own splitter and mutex, while the call recorder, the
 * set of handles and the scripted results are shared by the whole library.
 */
#include "StreamParser.h"

#include "CallRecorder.h"
#include "FrameSplitter.h"
#include "ParserKit.h"

#include <cstring>
#include <memory>
#include <mutex>

using zvkit::Args;

namespace {

// mu guards the splitter, which both input and frame requests change.
struct Parser {
    explicit Parser(size_t capacity) : splitter(capacity) {}
    std::mutex mu;
    zvkit::FrameSplitter splitter;
};

struct Library {
    zvkit::CallRecorder recorder;
    zvkit::HandleSet<Parser> handles;
    zvkit::ScriptedResults<SP_FRAME_INFO> script;
};

Library& Lib() {
    static Library* lib = new Library;
    return *lib;
}

// The recorder answers true when the call is to fail; the negation makes true mean that the entry
// may go on.
bool Call(const char* name, const std::string& args) {
    return !Lib().recorder.Call(name, args);
}

}  // namespace

ZVKIT_TEST_EXPORTS(StreamParser, Lib().recorder)

extern "C" {

void StreamParserTest_Queue(const SP_FRAME_INFO* frame, int result) {
    Lib().script.Push(frame, result);
}

int SP_Init(void) {
    return Call("SP_Init", {}) ? SP_OK : SP_ERR_INJECTED;
}

int SP_Release(void) {
    return Call("SP_Release", {}) ? SP_OK : SP_ERR_INJECTED;
}

SP_HANDLE SP_CreateParser(int bufferSize) {
    // The size must be positive before it is cast to size_t, where a negative number would turn
    // huge.
    if (!Call("SP_CreateParser", Args(bufferSize)) || bufferSize <= 0) return nullptr;
    auto p = std::make_unique<Parser>(static_cast<size_t>(bufferSize));
    // The unique_ptr still owns the parser here, so this return frees it. Afterwards release
    // leaves it to the handle set until SP_Destroy deletes it.
    if (!p->splitter.Ready()) return nullptr;
    return Lib().handles.Add(p.release());
}

int SP_Destroy(SP_HANDLE parser) {
    if (!Call("SP_Destroy", Args(parser))) return SP_ERR_INJECTED;
    Parser* p = Lib().handles.Find(parser);
    // The parser is deleted only after Remove has succeeded, so a handle no longer in the set
    // gives SP_ERR_HANDLE.
    if (!p || !Lib().handles.Remove(p)) return SP_ERR_HANDLE;
    delete p;
    return SP_OK;
}

int SP_InputData(SP_HANDLE parser, const char* data, int length) {
    if (!Call("SP_InputData", Args(parser, length))) return SP_ERR_INJECTED;
    Parser* p = Lib().handles.Find(parser);
    if (!p) return SP_ERR_HANDLE;
    // Null data is accepted with length 0, since an empty block is the end mark.
    if (length < 0 || (!data && length > 0)) return SP_ERR_ARGUMENT;
    // Tested after the handle and the arguments, so bad ones are still reported while input is
    // being dropped.
    if (Lib().recorder.Get("discardInput", 0)) return SP_OK;
    std::lock_guard<std::mutex> lock(p->mu);
    return p->splitter.Input(reinterpret_cast<const uint8_t*>(data), length) ? SP_OK : SP_ERR_OVERFLOW;
}

int SP_GetOneFrame(SP_HANDLE parser, SP_FRAME_INFO* frame) {
    if (!Call("SP_GetOneFrame", Args(parser))) return SP_ERR_INJECTED;
    Parser* p = Lib().handles.Find(parser);
    if (!p) return SP_ERR_HANDLE;
    if (!frame) return SP_ERR_ARGUMENT;
    int scripted = 0;
    // A scripted result replaces the splitter's answer and leaves its waiting data alone. A bad
    // handle or null frame returns earlier and uses up no script entry.
    if (Lib().script.Pop(frame, &scripted)) return scripted;
    std::lock_guard<std::mutex> lock(p->mu);
    zvkit::FrameSplitter::Frame f{};
    switch (p->splitter.Next(f)) {
        case zvkit::FrameSplitter::FRAME:
            // Clears the fields not set below, among them the dates, streamType, width and height.
            std::memset(frame, 0, sizeof *frame);
            frame->frameType = SP_FRAME_VIDEO;
            frame->frameSubType = f.key ? SP_VIDEO_KEY : SP_VIDEO_OTHER;
            frame->encodeType = SP_ENCODE_H264;
            // Both pointers refer to the splitter's data without a copy, so callers must finish
            // with a frame before the next call on this parser.
            frame->frameBuffer = frame->bodyBuffer = reinterpret_cast<const char*>(f.data);
            frame->frameLength = frame->bodyLength = f.length;
            frame->frameNumber = static_cast<int32_t>(f.index);
            frame->frameRate = f.frameRate;
            return SP_OK;
        case zvkit::FrameSplitter::NEED_DATA:
            return SP_NEED_DATA;
        default:
            return SP_ERR_OVERFLOW;
    }
}

}  // extern "C"
