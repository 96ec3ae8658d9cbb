#include "DecoderTestSupport.h"

#include "zv_test_support.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace dectest {

namespace {
std::mutex g_heapLock;
// ffmpeg loads libmfx.so.1 too: it gets the system's, not the double on our LD_LIBRARY_PATH.
const std::vector<std::string> kPeerEnvironment = {"LD_LIBRARY_PATH="};
std::map<const void*, size_t> g_heap;
}  // namespace

std::string MakeClip(const std::string& dir, const std::string& name, const std::string& size, int frames,
                     const std::vector<std::string>& extra) {
    const std::string path = dir + "/" + name + ".h264";
    std::vector<std::string> argv = {"ffmpeg",
                                     "-nostdin",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=" + size + ":rate=25",
                                     "-frames:v",
                                     std::to_string(frames),
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-bf",
                                     "0",
                                     "-g",
                                     "12"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-f", "h264", "-y", path});
    const auto r = zvtest::RunProcess(argv, "", kPeerEnvironment);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

std::vector<std::string> FrameMd5s(const std::string& clip) {
    const auto r = zvtest::RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f",
                                       "h264", "-i", clip, "-pix_fmt", "yuv420p", "-f", "framemd5", "-"},
                                      "", kPeerEnvironment);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> md5s;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        md5s.push_back(line.substr(line.rfind(',') + 2));
    }
    return md5s;
}

std::string Md5(const unsigned char* data, size_t size) {
    uint8_t digest[16];
    av_md5_sum(digest, data, size);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

const std::string& EndOfStream() {
    static const std::string nal("\x00\x00\x00\x01\x0b", 5);
    return nal;
}

void* HostHeap::Alloc(size_t size, const char* file, int line) {
    void* p = std::malloc(size);
    if (p) {
        std::lock_guard<std::mutex> guard(g_heapLock);
        g_heap[p] = size;
    }
    return p;
}

void HostHeap::Free(void* pointer) {
    {
        std::lock_guard<std::mutex> guard(g_heapLock);
        EXPECT_EQ(g_heap.erase(pointer), 1u) << "freed a block the host did not allocate";
    }
    std::free(pointer);
}

size_t HostHeap::Live() {
    std::lock_guard<std::mutex> guard(g_heapLock);
    return g_heap.size();
}

size_t HostHeap::SizeOf(const void* pointer) {
    std::lock_guard<std::mutex> guard(g_heapLock);
    auto it = g_heap.find(pointer);
    return it == g_heap.end() ? 0 : it->second;
}

void CollectPicture(IXStreamDec* decoder, const DecodedPicture* picture, void* user) {
    Picture p;
    p.width = picture->width;
    p.height = picture->height;
    const size_t luma = static_cast<size_t>(picture->width) * picture->height;
    const size_t block = HostHeap::SizeOf(picture->y - 1024);
    p.planesAt1024 = block >= luma * 3 / 2 + 1024 && picture->u == picture->y + luma &&
                     picture->v == picture->u + luma / 4;
    if (p.planesAt1024) p.md5 = Md5(picture->y, luma * 3 / 2);
    p.timeStamp = picture->timeStamp;
    p.formatCode = picture->formatCode;
    p.flag = picture->flag;
    static_cast<std::vector<Picture>*>(user)->push_back(p);
}

std::vector<std::string> Md5s(const std::vector<Picture>& pictures) {
    std::vector<std::string> md5s;
    for (const Picture& p : pictures) md5s.push_back(p.md5);
    return md5s;
}

Captured Capture(const std::function<void()>& body) {
    zvtest::TempDir dir;
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    const int out = open(dir.File("out").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const int err = open(dir.File("err").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    for (int fd : {out, err, savedOut, savedErr}) close(fd);
    return {zvtest::ReadFile(dir.File("out")), zvtest::ReadFile(dir.File("err"))};
}

void* LoadedSymbol(const char* library, const char* symbol) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* address = dlsym(handle, symbol);
    dlclose(handle);
    return address;
}

}  // namespace dectest
