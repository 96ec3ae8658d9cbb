// The exports: one request reads the picture, copies the region, runs one algorithm object on it
// and writes the result.
#include "CAlgorithmFactory.h"
#include "Crashsnap.h"
#include "FftwPlanner.h"
#include "JYR_IET_SDK.h"
#include "MediaTarget.h"

#include <opencv2/imgcodecs.hpp>

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The record crosses into the caller's build: its layout is fixed.
static_assert(sizeof(JYR_IET_PARAM) == 104);
static_assert(offsetof(JYR_IET_PARAM, lightCompensation) == 8 &&
              offsetof(JYR_IET_PARAM, deStrongLight) == 16);
static_assert(offsetof(JYR_IET_PARAM, focalFactor) == 36 && offsetof(JYR_IET_PARAM, lensCoefficients) == 52);
static_assert(offsetof(JYR_IET_PARAM, blurLength) == 72 && offsetof(JYR_IET_PARAM, blurAngle) == 80);
static_assert(offsetof(JYR_IET_PARAM, brightness) == 88 && offsetof(JYR_IET_PARAM, denoise) == 96);

using qelvar::Clarifix::CAlgorithmFactory;
using qelvar::Clarifix::IAlgorithm;
using qelvar::Clarifix::kError;
using qelvar::Clarifix::kLoggerName;
using qelvar::Clarifix::kNotice;
using qelvar::logging::CLocalLogger;

namespace {

// Requests may come from several threads: the last error is guarded.
std::mutex g_errorLock;
std::string g_errorText;
int g_errorCode = IET_OK;

void SetLastError(const std::string& text, int code) {
    std::lock_guard<std::mutex> guard(g_errorLock);
    g_errorText = text;
    g_errorCode = code;
}

int Fail(const char* text) {
    SetLastError(text, IET_ERR_PARAM);
    return IET_ERR_PARAM;
}

const char* Printable(const char* path) {
    return path ? path : "(null)";
}

// The function of our own crash-dump library, looked up in it: a host that has Toolbelt loaded
// globally carries another export of that name, which the plain import would bind to first.
void CallCrashsnap() {
    using CrashsnapFn = void (*)(bool, bool);
    static const CrashsnapFn crashsnap = []() -> CrashsnapFn {
        void* module = dlopen("libCrashsnap.so", RTLD_NOW | RTLD_NOLOAD);
        if (!module) return &Crashsnap;
        auto fn = reinterpret_cast<CrashsnapFn>(dlsym(module, "Crashsnap"));
        dlclose(module);  // drops only the reference taken here; the import keeps it loaded
        return fn ? fn : &Crashsnap;
    }();
    crashsnap(true, true);
}

// The picture in the format its path's extension names, written beside the path under a temporary
// name that takes the path's name once complete: a file there (also the picture's own source)
// stays as it was until then, and after any failure. A path that names no regular file the caller
// may write (a folder, a FIFO, a write-protected file) is refused.
bool WritePicture(const char* path, const cv::Mat& picture) {
    const std::string text = path;
    const size_t slash = text.rfind('/');
    const size_t dot = text.rfind('.');
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : text.substr(dot);
    std::vector<uchar> bytes;
    if (!cv::imencode(extension, picture, bytes) || bytes.empty()) return false;
    media::TargetFile target;
    if (!target.Begin(path)) return false;
    FILE* file = std::fopen(target.Path().c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written && target.Commit();
}

int Detect(const char* inPath, const char* outPath, int x, int y, int w, int h, int mode,
           const JYR_IET_PARAM& params) {
    CLocalLogger log(kLoggerName);
    log.Log(kNotice, "LNOTICE:(JYR_IET_ImageDetect:)ImageDetect start parameter verification...\n");
    if (params.type < IET_ALG_REMOVE_FOG || params.type > IET_ALG_DEBLUR) {
        log.Log(kError,
                "ERROR:(JYR_IET_ImageDetect:)Algorithm type are beyond the scope of effective,Algorithm "
                "type=%d\n",
                params.type);
        return Fail("Algorithm type are beyond the scope of effective.");
    }
    if (h > 1080 || w > 1920) {
        log.Log(kError, "ERROR:(JYR_IET_ImageDetect:)Image size non support greater than 1080P!\n");
        return Fail("Image size non support greater than 1080P!");
    }
    if (!inPath) {
        log.Log(kError, "ERROR:(JYR_IET_ImageDetect:)Invalid Input Path=%s\n", Printable(inPath));
        return Fail("Invalid Input Path.");
    }
    const cv::Mat picture = cv::imread(inPath, cv::IMREAD_COLOR);
    if (picture.empty()) {
        log.Log(kError, "ERROR:(JYR_IET_ImageDetect:)imread image fail!\n");
        return Fail("imread image fail");
    }
    log.Log(kNotice, "LNOTICE:(JYR_IET_ImageDetect:)ImageDetect start working...\n");
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > picture.cols || y > picture.rows || x + w > picture.cols ||
        y + h > picture.rows) {
        log.Log(kError, "ERROR:(JYR_IET_ImageDetect:)SubImage size is not right\n");
        return Fail("SubImage size is not right!");
    }
    const cv::Rect region(x, y, w, h);
    const cv::Mat src = picture(region).clone();
    cv::Mat dst = cv::Mat::zeros(h, w, src.type());
    std::unique_ptr<IAlgorithm> algorithm(CAlgorithmFactory().CreateAlgorithm(params));
    if (!algorithm) return Fail("Algorithm type are beyond the scope of effective.");
    if (!algorithm->HandleData(src, &dst, region, mode, params)) {
        SetLastError(algorithm->ErrorText(), algorithm->ErrorCode());
        return algorithm->ErrorCode();
    }
    algorithm.reset();
    if (!outPath) {
        log.Log(kError, "ERROR:(JYR_IET_ImageDetect:)Invalid Output Path=%s\n", Printable(outPath));
        return Fail("Invalid Output Path");
    }
    if (!WritePicture(outPath, dst)) {
        log.Log(kError, "ERROR:(JYR_IET_ImageDetect:)imwrite image fail!\n");
        return Fail("imwrite image fail");
    }
    log.Log(kNotice, "LNOTICE:(JYR_IET_ImageDetect:)algorithm process finish!\n");
    return IET_OK;
}

int Refuse(const char* kind, const char* text) noexcept {
    try {
        CLocalLogger(kLoggerName).Log(kError, "ERROR:(JYR_IET_ImageDetect:)%s:%s\n", kind, text);
        SetLastError(std::string(kind) + ": " + text, IET_ERR_PARAM);
    } catch (...) {
        std::lock_guard<std::mutex> guard(g_errorLock);
        g_errorCode = IET_ERR_PARAM;
    }
    return IET_ERR_PARAM;
}

}  // namespace

extern "C" {

JYR_IET_API int JYR_IET_Init(int, const char*) {
    CallCrashsnap();
    SetLastError("", IET_OK);
    return IET_OK;
}

JYR_IET_API void JYR_IET_CleanUp(void) {
    qelvar::Clarifix::FftwPlanner::CleanUp();
}

JYR_IET_API const char* JYR_IET_GetLastErrorMsg(void) {
    // A copy per thread: another thread's failure cannot change the text under the caller.
    thread_local std::string text;
    std::lock_guard<std::mutex> guard(g_errorLock);
    text = g_errorText;
    return text.c_str();
}

JYR_IET_API int JYR_IET_GetLastErrorCode(void) {
    std::lock_guard<std::mutex> guard(g_errorLock);
    return g_errorCode;
}

JYR_IET_API const char* JYR_IET_GetVersion(int* numeric) {
    static const std::string version = "2.0.0.0#19700101";
    if (numeric) *numeric = 2000;
    return version.c_str();
}

JYR_IET_API int JYR_IET_ImageDetect(const char* inPath, const char* outPath, int x, int y, int w, int h,
                                    int mode, JYR_IET_PARAM params) {
    // Nothing may leave as an exception: OpenCV's (an unknown extension, a codec failure) and
    // running out of memory become an error result.
    try {
        return Detect(inPath, outPath, x, y, w, h, mode, params);
    } catch (const cv::Exception& e) {
        return Refuse("OpenCV exception", e.err.c_str());
    } catch (const std::exception& e) {
        return Refuse("exception", e.what());
    } catch (...) {
        return Refuse("exception", "unknown");
    }
}

}  // extern "C"
