// A decoder plug-in for tests: takes the stream server library's H.264 and MPEG-4 streams,
// decodes them with libavcodec into YV12 and hands each picture to the draw and decode callbacks.
// A play handle draws each picture into its window through the players' own render (VendorKit's
// WindowRender: scaled to the client area) and hands that DC to the draw callback; where nothing
// could be drawn (no window, or one hidden or gone) the draw callback still comes, with no DC, so
// that tests with stand-in window values count pictures. A display region set on the handle is
// drawn into its own window with each picture; snapshots are JPEG files of the last picture.
#include "VplugInterface.h"
#include "VplugTestFrame.h"

#include "WindowRender.h"
#include "ZVServerSDK.h"
#include "ROZediv_SDK.h"
#include <json/json.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" VPLUG_EXPORT int GetSDKInterface(DEVICE_SDK_INTERFACE* table);
// For the tests: the window of the latest OpenPlay.
extern "C" VPLUG_EXPORT VplugWindow VplugTest_LastPlayWindow();
// For the tests: the next count player queries (picture size, snapshot, play state) wait on entry,
// before their handle is looked up, until VplugTest_ReleaseCalls; how many wait now; and how many
// calls came with a handle that was not open (closed, or never handed out).
extern "C" VPLUG_EXPORT void VplugTest_HoldCalls(int count);
extern "C" VPLUG_EXPORT void VplugTest_ReleaseCalls();
extern "C" VPLUG_EXPORT int VplugTest_HeldCalls();
extern "C" VPLUG_EXPORT int VplugTest_UnknownHandleCalls();
// For the tests: how many times the plug-in was unloaded, and how many player calls came after its
// Unload and before it was loaded again.
extern "C" VPLUG_EXPORT int VplugTest_Unloads();
extern "C" VPLUG_EXPORT int VplugTest_CallsAfterUnload();
// With VPLUG_TEST_OWN_THREAD=1 in the environment when a player opens, that player hands its
// pictures' frame and draw callbacks to one delivery thread of the plug-in, as many cameras' players
// do (the frame's first, then its draw, with no picture drawn into the window), and
// Unload stops and joins that thread. How many times Unload was called on that very thread (inside
// its own callback, where the join could not be made).
extern "C" VPLUG_EXPORT int VplugTest_UnloadsOnOwnThread();

namespace {

constexpr int kTypeCode = 99;
constexpr int kH264 = 17;
constexpr int kMpeg4 = 16;
// The client core asks for this kind when a recording carries H.264 (the stream header still names
// the codec). The plug-in takes it only when VPLUG_TEST_MAKER_DECODE=1, so that the tests of
// recordings without such a plug-in keep theirs.
constexpr int kMakerDecode = 4105;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[Vplug_Test] %s\n", line);
}

struct Player {
    ~Player() {
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(toYuv);
    }

    bool decodeOnly = false;
    bool ownThread = false;  // draw callbacks come from the delivery thread
    VplugWindow window = nullptr;
    VplugOpenOptions options{};
    std::atomic<bool> closing{false};
    // The thread inside a decode call, so that Close from one of its callbacks does not wait on it.
    std::atomic<std::thread::id> decodingThread{};

    std::mutex mu;  // decoding, the picture buffer and the state below
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* toYuv = nullptr;
    std::vector<char> yv12;  // the last picture, reused
    zvkit::WindowRender render;
    int width = 0, height = 0;
    int frameRate = 0;
    int frameNum = 0;
    int state = VPLUG_STATE_NORMAL;
    DecodedFrameCallback decodeCallback = nullptr;
    void* decodeUser = nullptr;
    VplugFrameCallbackEx exCallback = nullptr;
    void* exUser = nullptr;
    int colour[4] = {64, 64, 64, 64};  // brightness, contrast, saturation, hue as last set; not drawn
    // SetDisplayRegion: a rectangle of the picture drawn into a second window.
    bool regionOn = false;
    VplugRect region{};
    VplugWindow regionWindow = nullptr;
    zvkit::WindowRender regionRender;
    // AR: with AR on and a label script, every picture brings the script's parameters and labels.
    bool arOn = false;
    VplugARLabelCallback arLabel = nullptr;
    void* arLabelUser = nullptr;
    VplugARParamCallback arParam = nullptr;
    void* arParamUser = nullptr;
};

std::mutex g_mu;
std::map<VplugHandle, std::shared_ptr<Player>> g_players;
std::atomic<int> g_unknownHandleCalls{0};
std::atomic<bool> g_unloaded{false};
std::atomic<int> g_unloads{0};
std::atomic<int> g_callsAfterUnload{0};

void NoteCall() {
    if (g_unloaded.load()) ++g_callsAfterUnload;
}

// The delivery thread of players opened with VPLUG_TEST_OWN_THREAD=1.
struct Delivery {
    struct Item {
        VplugHandle handle;
        VplugWindow window;
        VplugDrawCallback draw;
        void* user;
        // The picture's frame callback, handed over before its draw.
        VplugFrameCallbackEx frame;
        void* frameUser;
        VplugFrameInfo info;
        std::vector<char> picture;
    };
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Item> queue;
    bool stop = false;
    bool busy = false;  // a draw callback runs (no lock is held meanwhile)
    std::thread thread;
};
// Made as the plug-in is loaded, not at its first use (which may be its Unload): an object made
// later goes at exit before the exit-time handlers the host's libraries registered after the load.
Delivery g_delivery;
Delivery& Deliveries() { return g_delivery; }
std::atomic<int> g_unloadsOnOwnThread{0};
std::shared_ptr<Player> FindQuietly(VplugHandle handle);

void DeliverLoop() {
    Delivery& d = Deliveries();
    for (;;) {
        Delivery::Item item;
        {
            std::unique_lock<std::mutex> lock(d.mu);
            d.cv.wait(lock, [&] { return d.stop || !d.queue.empty(); });
            if (d.stop) return;
            item = d.queue.front();
            d.queue.pop_front();
            d.busy = true;
        }
        auto p = FindQuietly(item.handle);
        if (p && !p->closing && item.frame)
            item.frame(static_cast<int>(item.handle), item.picture.data(), static_cast<int>(item.picture.size()),
                       &item.info, item.frameUser, 0);
        if (p && !p->closing && item.draw) item.draw(item.window, nullptr, item.user);
        p.reset();
        std::lock_guard<std::mutex> lock(d.mu);
        d.busy = false;
        d.cv.notify_all();
    }
}

// The picture's frame callback (when set) and draw, handed to the delivery thread.
void QueueDelivery(VplugHandle handle, const Player& p, const VplugFrameInfo& info) {
    if (!p.options.drawCallback && !p.exCallback) return;
    Delivery& d = Deliveries();
    std::lock_guard<std::mutex> lock(d.mu);
    if (!d.thread.joinable()) {
        d.stop = false;
        d.thread = std::thread(DeliverLoop);
    }
    if (d.queue.size() >= 50) return;
    d.queue.push_back({handle, p.window, p.options.drawCallback, p.options.drawUser, p.exCallback, p.exUser, info,
                       p.exCallback ? p.yv12 : std::vector<char>()});
    d.cv.notify_all();
}

bool OnDeliveryThread() {
    Delivery& d = Deliveries();
    std::lock_guard<std::mutex> lock(d.mu);
    return d.thread.get_id() == std::this_thread::get_id();
}

// Stops the delivery thread: joined, unless this is that thread (counted, and let go).
void StopDelivery() {
    Delivery& d = Deliveries();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(d.mu);
        d.stop = true;
        d.queue.clear();
        d.cv.notify_all();
        thread = std::move(d.thread);
    }
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        ++g_unloadsOnOwnThread;
        Log("Unload called on the plug-in's own delivery thread, inside its callback");
        thread.detach();
        return;
    }
    thread.join();
}

std::shared_ptr<Player> FindQuietly(VplugHandle handle) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_players.find(handle);
    return it != g_players.end() ? it->second : nullptr;
}

std::shared_ptr<Player> Find(VplugHandle handle) {
    NoteCall();
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_players.find(handle);
    if (it != g_players.end()) return it->second;
    ++g_unknownHandleCalls;
    return nullptr;
}

// The lowest handle not in use, as the players of the cameras hand them out: a handle closed a
// moment ago is the next play's.
VplugHandle Add(std::shared_ptr<Player> p) {
    std::lock_guard<std::mutex> lock(g_mu);
    VplugHandle handle = 1;
    for (const auto& entry : g_players) {
        if (entry.first != handle) break;
        ++handle;
    }
    g_players[handle] = std::move(p);
    return handle;
}

// Player queries held on entry for the tests (VplugTest_HoldCalls).
struct CallHold {
    std::mutex mu;
    std::condition_variable cv;
    int toHold = 0;
    int held = 0;
    uint64_t generation = 0;  // a release lets go of every call held before it
};
CallHold& Hold() {
    // An object of the module: the plug-in may be unloaded, which frees it.
    static CallHold hold;
    return hold;
}

void HoldPoint() {
    CallHold& h = Hold();
    std::unique_lock<std::mutex> lock(h.mu);
    if (h.toHold <= 0) return;
    --h.toHold;
    ++h.held;
    const uint64_t generation = h.generation;
    h.cv.notify_all();
    h.cv.wait(lock, [&] { return h.generation != generation; });
    --h.held;
}

// The AR label script: a JSON file named by VPLUG_TEST_AR_SCRIPT, {"param": [nine floats],
// "labels": [{"type", "id", "level", "points": [[x, y], ...], "posNum" (default: the points),
// "name", "sub", "link", "cmd"}]}; texts are copied as bytes, cut to their fields.
struct ARScript {
    bool loaded = false;
    float param[16] = {};
    std::vector<ARLabelInfo> labels;
};

const ARScript& Script() {
    static const ARScript script = [] {
        ARScript s;
        const char* path = getenv("VPLUG_TEST_AR_SCRIPT");
        if (!path || !*path) return s;
        std::ifstream in(path);
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        if (!in || !Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) {
            Log("AR script %s unreadable: %s", path, errors.c_str());
            return s;
        }
        const Json::Value& param = root["param"];
        for (Json::ArrayIndex i = 0; param.isArray() && i < param.size() && i < 16; ++i)
            s.param[i] = param[i].asFloat();
        auto text = [](char* to, size_t size, const Json::Value& v) {
            const std::string t = v.isString() ? v.asString() : "";
            std::strncpy(to, t.c_str(), size - 1);
        };
        for (const Json::Value& l : root["labels"]) {
            ARLabelInfo label;
            std::memset(&label, 0, sizeof label);
            label.enType = l["type"].asInt();
            label.iLableID = l["id"].asInt();
            label.iLevel = l["level"].asInt();
            const Json::Value& points = l["points"];
            for (Json::ArrayIndex i = 0; points.isArray() && i < points.size() && i < 20; ++i)
                label.points[i] = ARLabelPoint{points[i][0].asInt(), points[i][1].asInt()};
            label.iPosNum = l.isMember("posNum") ? l["posNum"].asInt() : static_cast<int32_t>(points.size());
            text(label.szContent, sizeof label.szContent, l["name"]);
            text(label.szSubContent, sizeof label.szSubContent, l["sub"]);
            text(label.szLink, sizeof label.szLink, l["link"]);
            text(label.szCmdLine, sizeof label.szCmdLine, l["cmd"]);
            s.labels.push_back(label);
        }
        s.loaded = true;
        return s;
    }();
    return script;
}

// Caller holds p.mu, on the decoding thread.
void DeliverAR(Player& p) {
    if (!p.arOn) return;
    const ARScript& script = Script();
    if (!script.loaded) return;
    if (p.arParam) p.arParam(0, reinterpret_cast<const char*>(script.param), p.arParamUser);
    if (p.arLabel)
        p.arLabel(0, static_cast<intptr_t>(script.labels.size()), 0, script.labels.data(), p.arLabelUser);
}

// Caller holds p.mu. The header names the codec and carries its extradata.
bool OpenDecoder(Player& p, const char* data, int length) {
    SS_STREAM_HEADER h;
    if (length < static_cast<int>(sizeof h)) {
        Log("stream header of %d bytes is too short", length);
        return false;
    }
    std::memcpy(&h, data, sizeof h);
    if (std::memcmp(h.szMagic, SS_STREAM_HEADER_MAGIC, 4) != 0 || h.iVideoExtraSize < 0 ||
        h.iAudioExtraSize < 0 || h.iHeaderSize > length ||
        static_cast<int64_t>(sizeof h) + h.iVideoExtraSize + h.iAudioExtraSize > h.iHeaderSize) {
        Log("malformed stream header");
        return false;
    }
    const AVCodecID id = h.iVideoType == kH264    ? AV_CODEC_ID_H264
                         : h.iVideoType == kMpeg4 ? AV_CODEC_ID_MPEG4
                                                  : AV_CODEC_ID_NONE;
    const AVCodec* decoder = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
    if (!decoder) {
        Log("stream type %d is not decoded here", h.iVideoType);
        return false;
    }
    avcodec_free_context(&p.codec);
    p.codec = avcodec_alloc_context3(decoder);
    if (!p.codec) return false;
    if (h.iVideoExtraSize > 0) {
        p.codec->extradata =
            static_cast<uint8_t*>(av_mallocz(h.iVideoExtraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!p.codec->extradata) return false;
        std::memcpy(p.codec->extradata, data + sizeof h, h.iVideoExtraSize);
        p.codec->extradata_size = h.iVideoExtraSize;
    }
    // Slice threads only: frame threads would hold pictures back and add delay to live view.
    p.codec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(p.codec, decoder, nullptr) < 0) {
        Log("decoder for stream type %d does not open", h.iVideoType);
        avcodec_free_context(&p.codec);
        return false;
    }
    if (!p.packet) p.packet = av_packet_alloc();
    if (!p.frame) p.frame = av_frame_alloc();
    p.frameRate = h.iFrameRate;
    return p.packet && p.frame;
}

// Caller holds p.mu. Copies the decoded frame into the YV12 buffer (Y, V, U).
bool StoreYv12(Player& p) {
    AVFrame* f = p.frame;
    const int w = f->width, h = f->height;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    uint8_t* src[4] = {f->data[0], f->data[1], f->data[2], nullptr};
    int stride[4] = {f->linesize[0], f->linesize[1], f->linesize[2], 0};
    std::vector<uint8_t> converted;
    if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) {
        p.toYuv = sws_getCachedContext(p.toYuv, w, h, static_cast<AVPixelFormat>(f->format), w, h,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, 1);
        if (!p.toYuv || size < 0) return false;
        converted.resize(size);
        av_image_fill_arrays(src, stride, converted.data(), AV_PIX_FMT_YUV420P, w, h, 1);
        sws_scale(p.toYuv, f->data, f->linesize, 0, h, src, stride);
    }
    p.yv12.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
    char* out = p.yv12.data();
    for (int y = 0; y < h; ++y, out += w) std::memcpy(out, src[0] + y * stride[0], w);
    for (int plane : {2, 1})
        for (int y = 0; y < ch; ++y, out += cw) std::memcpy(out, src[plane] + y * stride[plane], cw);
    p.width = w;
    p.height = h;
    return true;
}

// Caller holds p.mu, the decoded frame still in p.frame: draws it into the window (the draw
// callback follows, with the DC or, when nothing was drawn, without) and into the region's window.
void Draw(Player& p) {
    const zvkit::RenderPicture picture = zvkit::FramePicture(p.frame);
    const VplugDrawCallback draw = p.options.drawCallback;
    if (!p.render.Draw(p.window, picture, nullptr, draw, p.window, p.options.drawUser) && draw)
        draw(p.window, nullptr, p.options.drawUser);
    if (p.regionOn && p.regionWindow) {
        const zvkit::RenderRect source{p.region.left, p.region.top, p.region.right, p.region.bottom};
        p.regionRender.Draw(p.regionWindow, picture, &source);
    }
}

unsigned char Input(VplugHandle handle, int dataType, const char* data, int length,
                    DecodedFrameCallback callback, void* user) {
    auto p = Find(handle);
    if (!p || p->closing || !data || length <= 0) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    if (p->closing) return 0;
    if (dataType == VPLUG_DATA_HEADER) return OpenDecoder(*p, data, length) ? 1 : 0;
    if (dataType == VPLUG_DATA_AUDIO) return 1;  // no sound output here
    if (dataType != VPLUG_DATA_STREAM) return 0;
    if (!p->codec) {
        Log("handle %d: video before the stream header", static_cast<int>(handle));
        return 0;
    }
    if (av_new_packet(p->packet, length) < 0) return 0;
    std::memcpy(p->packet->data, data, length);
    int r = avcodec_send_packet(p->codec, p->packet);
    av_packet_unref(p->packet);
    if (r < 0) {
        Log("handle %d: packet of %d bytes refused by the decoder", static_cast<int>(handle), length);
        return 0;
    }
    p->decodingThread = std::this_thread::get_id();
    while (avcodec_receive_frame(p->codec, p->frame) == 0) {
        if (!StoreYv12(*p)) {
            av_frame_unref(p->frame);
            continue;
        }
        VplugFrameInfo info{p->width,
                            p->height,
                            VPLUG_FRAME_YV12,
                            p->frameRate,
                            p->frameRate > 0 ? p->frameNum * 1000 / p->frameRate : 0,
                            p->frameNum};
        ++p->frameNum;
        const int size = static_cast<int>(p->yv12.size());
        DecodedFrameCallback decoded = p->decodeCallback ? p->decodeCallback : callback;
        void* decodedUser = p->decodeCallback ? p->decodeUser : user;
        if (decoded) decoded(static_cast<int>(handle), p->yv12.data(), size, &info, nullptr, decodedUser, 0);
        if (p->ownThread && !p->decodeOnly) {
            QueueDelivery(handle, *p, info);
        } else {
            if (p->exCallback) p->exCallback(static_cast<int>(handle), p->yv12.data(), size, &info, p->exUser, 0);
            if (!p->decodeOnly) Draw(*p);
        }
        av_frame_unref(p->frame);
        DeliverAR(*p);
    }
    p->decodingThread = std::thread::id();
    return 1;
}

int IsSupported(int streamType) {
    static const bool maker = [] {
        const char* v = getenv("VPLUG_TEST_MAKER_DECODE");
        return v && v[0] == '1';
    }();
    return streamType == kH264 || streamType == kMpeg4 || (maker && streamType == kMakerDecode);
}

std::atomic<VplugWindow> g_lastPlayWindow{nullptr};

VplugHandle OpenPlay(VplugWindow window, const VplugOpenOptions* options) {
    NoteCall();
    g_lastPlayWindow = window;
    auto p = std::make_shared<Player>();
    p->window = window;
    if (options) p->options = *options;
    const char* own = getenv("VPLUG_TEST_OWN_THREAD");
    p->ownThread = own && own[0] == '1';
    return Add(std::move(p));
}

VplugHandle OpenDecode() {
    NoteCall();
    auto p = std::make_shared<Player>();
    p->decodeOnly = true;
    return Add(std::move(p));
}

int SetDecodeCallback(VplugHandle handle, DecodedFrameCallback callback, void* user) {
    auto p = Find(handle);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    p->decodeCallback = callback;
    p->decodeUser = user;
    return 1;
}

int SetDecodeCallbackEx(VplugHandle handle, VplugFrameCallbackEx callback, void* user) {
    auto p = Find(handle);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    p->exCallback = callback;
    p->exUser = user;
    return 1;
}

unsigned char InputDataBlocking(VplugHandle handle, VplugWindow, int dataType, const char* data, int length) {
    return Input(handle, dataType, data, length, nullptr, nullptr);
}

unsigned char InputData(VplugHandle handle, int dataType, const char* data, int length,
                        DecodedFrameCallback callback, void* user) {
    return Input(handle, dataType, data, length, callback, user);
}

int Close(VplugHandle handle) {
    NoteCall();
    std::shared_ptr<Player> p;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        auto it = g_players.find(handle);
        if (it == g_players.end()) return 0;
        p = std::move(it->second);
        g_players.erase(it);
    }
    p->closing = true;
    // Wait for a decode in flight, unless this is that decode's own callback.
    if (p->decodingThread.load() != std::this_thread::get_id()) {
        std::lock_guard<std::mutex> lock(p->mu);
    }
    // And for a draw under way on the delivery thread, unless this is that draw's callback.
    if (p->ownThread && !OnDeliveryThread()) {
        Delivery& d = Deliveries();
        std::unique_lock<std::mutex> lock(d.mu);
        d.cv.wait(lock, [&] { return !d.busy; });
    }
    return 1;
}

int MarkClosing(VplugHandle handle) {
    auto p = Find(handle);
    if (!p) return 0;
    p->closing = true;
    return 1;
}

// Writes the last picture as a JPEG with libavcodec's encoder.
int Snapshot(VplugHandle handle, const char* path) {
    HoldPoint();
    auto p = Find(handle);
    if (!p || !path || !*path) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    if (p->yv12.empty()) {
        Log("handle %d: no picture to snapshot", static_cast<int>(handle));
        return 0;
    }
    const int w = p->width, h = p->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* enc = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    AVFrame* full = av_frame_alloc();
    AVPacket* out = av_packet_alloc();
    SwsContext* range = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUVJ420P, SWS_POINT,
                                       nullptr, nullptr, nullptr);
    int ok = 0;
    if (enc && full && out && range) {
        enc->width = w;
        enc->height = h;
        enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
        enc->time_base = AVRational{1, 25};
        full->format = AV_PIX_FMT_YUVJ420P;
        full->width = w;
        full->height = h;
        const uint8_t* base = reinterpret_cast<const uint8_t*>(p->yv12.data());
        const uint8_t* src[4] = {base, base + w * h + cw * ch, base + w * h, nullptr};
        const int stride[4] = {w, cw, cw, 0};
        if (avcodec_open2(enc, encoder, nullptr) == 0 && av_frame_get_buffer(full, 0) == 0) {
            sws_scale(range, src, stride, 0, h, full->data, full->linesize);
            if (avcodec_send_frame(enc, full) == 0 && avcodec_receive_packet(enc, out) == 0) {
                if (FILE* f = std::fopen(path, "wb")) {
                    ok = std::fwrite(out->data, 1, out->size, f) == static_cast<size_t>(out->size);
                    ok = (std::fclose(f) == 0) && ok;
                }
            }
        }
    }
    if (!ok) Log("handle %d: snapshot to %s failed", static_cast<int>(handle), path);
    sws_freeContext(range);
    av_packet_free(&out);
    av_frame_free(&full);
    avcodec_free_context(&enc);
    return ok;
}

int GetPictureSize(VplugHandle handle, int* width, int* height) {
    HoldPoint();
    auto p = Find(handle);
    if (!p || !width || !height) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    *width = p->width;
    *height = p->height;
    return 1;
}

int SetDisplayRegion(VplugHandle handle, int, VplugRect* source, VplugWindow window, int enable) {
    auto p = Find(handle);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    p->regionOn = enable && source && window;
    if (p->regionOn) {
        p->region = *source;
        p->regionWindow = window;
    } else {
        p->regionWindow = nullptr;
    }
    return 1;
}

int ResetBuffer(VplugHandle handle) {
    auto p = Find(handle);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    if (p->codec) avcodec_flush_buffers(p->codec);
    return 1;
}

int SetState(VplugHandle handle, int state) {
    auto p = Find(handle);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    p->state = state;
    return 1;
}

int Fast(VplugHandle handle) {
    return SetState(handle, VPLUG_STATE_PLAYING);
}
int Slow(VplugHandle handle) {
    return SetState(handle, VPLUG_STATE_PLAYING);
}
int Pause(VplugHandle handle, int pause) {
    return SetState(handle, pause ? VPLUG_STATE_PAUSED : VPLUG_STATE_PLAYING);
}
int StepFrame(VplugHandle handle) {
    return SetState(handle, VPLUG_STATE_STEPPING);
}
int ResumeNormal(VplugHandle handle) {
    return SetState(handle, VPLUG_STATE_NORMAL);
}

int GetPlayState(VplugHandle handle, int* state) {
    HoldPoint();
    auto p = Find(handle);
    if (!p || !state) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    *state = p->state;
    return 1;
}

int SetColor(VplugHandle handle, int region, int brightness, int contrast, int saturation, int hue) {
    (void)region;
    auto p = Find(handle);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    const int values[4] = {brightness, contrast, saturation, hue};
    std::copy(values, values + 4, p->colour);
    return 1;
}

int GetColor(VplugHandle handle, int region, int* brightness, int* contrast, int* saturation, int* hue) {
    (void)region;
    auto p = Find(handle);
    if (!p || !brightness || !contrast || !saturation || !hue) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    *brightness = p->colour[0];
    *contrast = p->colour[1];
    *saturation = p->colour[2];
    *hue = p->colour[3];
    return 1;
}

int SetARLabelCallback(VplugHandle handle, VplugARLabelCallback callback, void* user) {
    auto p = Find(handle);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    p->arLabel = callback;
    p->arLabelUser = user;
    return 1;
}

int SetARParamCallback(VplugHandle handle, VplugARParamCallback callback, void* user) {
    auto p = Find(handle);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    p->arParam = callback;
    p->arParamUser = user;
    return 1;
}

int EnableAR(VplugHandle handle, int enable) {
    auto p = Find(handle);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    p->arOn = enable != 0;
    return 1;
}

// The players stay as they are: a test counts what reaches them after this. VPLUG_TEST_UNLOAD_MS in
// the environment makes it that slow, as a player's that waits for its threads.
void Unload() {
    if (const char* ms = getenv("VPLUG_TEST_UNLOAD_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(atoi(ms)));
    ++g_unloads;
    g_unloaded = true;
    StopDelivery();
}

}  // namespace

extern "C" int GetSDKInterface(DEVICE_SDK_INTERFACE* t) {
    if (!t) return 0;
    g_unloaded = false;
    t->typeCode = kTypeCode;
    t->IsSupported = IsSupported;
    t->OpenPlay = OpenPlay;
    t->OpenDecode = OpenDecode;
    t->SetDecodeCallback = SetDecodeCallback;
    t->InputDataBlocking = InputDataBlocking;
    t->InputData = InputData;
    t->Close = Close;
    t->Snapshot = Snapshot;
    t->Fast = Fast;
    t->Slow = Slow;
    t->Pause = Pause;
    t->StepFrame = StepFrame;
    t->ResumeNormal = ResumeNormal;
    t->GetPlayState = GetPlayState;
    t->GetPictureSize = GetPictureSize;
    t->SetColor = SetColor;
    t->GetColor = GetColor;
    t->SetDisplayRegion = SetDisplayRegion;
    t->SetDecodeCallbackEx = SetDecodeCallbackEx;
    t->ResetBuffer = ResetBuffer;
    t->MarkClosing = MarkClosing;
    t->SetARLabelCallback = SetARLabelCallback;
    t->SetARParamCallback = SetARParamCallback;
    t->EnableAR = EnableAR;
    t->Unload = Unload;
    return 1;
}

extern "C" VplugWindow VplugTest_LastPlayWindow() {
    return g_lastPlayWindow.load();
}

extern "C" void VplugTest_HoldCalls(int count) {
    std::lock_guard<std::mutex> lock(Hold().mu);
    Hold().toHold = count;
}

extern "C" void VplugTest_ReleaseCalls() {
    std::lock_guard<std::mutex> lock(Hold().mu);
    Hold().toHold = 0;
    ++Hold().generation;
    Hold().cv.notify_all();
}

extern "C" int VplugTest_HeldCalls() {
    std::lock_guard<std::mutex> lock(Hold().mu);
    return Hold().held;
}

extern "C" int VplugTest_UnknownHandleCalls() {
    return g_unknownHandleCalls.load();
}

extern "C" int VplugTest_Unloads() {
    return g_unloads.load();
}

extern "C" int VplugTest_CallsAfterUnload() {
    return g_callsAfterUnload.load();
}

extern "C" int VplugTest_UnloadsOnOwnThread() {
    return g_unloadsOnOwnThread.load();
}
