#pragma once
// Helpers of the AR manager tests: frames made by tests/support/ar_sei.py, and a recorder of the
// AR callbacks.
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CamlinkAR.h"
#include "ZVWin32.h"
#include "ar/CARMgr.h"
#include "zv_test_support.h"

namespace artest {

// A UTF-8 literal in GBK, as cameras and callers hand texts over.
inline std::string Gbk(const char* utf8) {
    return ZVConvertCodePage(utf8, CP_UTF8, CP_GBK);
}

struct Frame {
    std::vector<uint8_t> bytes;         // exactly the frame: a read past it is caught under ASan
    std::vector<std::string> pictures;  // the raw I420 bytes of each picture, in order
};

// spec: the JSON the script reads, without its "frame" key.
inline Frame MakeFrame(const std::string& spec) {
    zvtest::TempDir dir;
    const std::string path = dir.File("frame.bin");
    const std::string full = "{\"frame\": \"" + path + "\", " + spec.substr(spec.find('{') + 1);
    const zvtest::ProcessResult r =
        zvtest::RunProcess({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ar_sei.py"}, full);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Frame f;
    const std::string bytes = zvtest::ReadFile(path);
    f.bytes.assign(bytes.begin(), bytes.end());
    for (int k = 0;; ++k) {
        const std::string pic = path + ".pic" + std::to_string(k);
        if (access(pic.c_str(), R_OK) != 0) break;
        f.pictures.push_back(zvtest::ReadFile(pic));
    }
    return f;
}

inline void Scan(CARMgr& mgr, const Frame& f) {
    std::vector<uint8_t> exact(f.bytes);  // heap block of exactly the frame's size
    mgr.ScanStream(exact.data(), exact.size());
}

// Everything the AR callbacks were called with, copied during the calls.
struct Recorder {
    struct Picture {
        AR_PICTURE record;
        std::string data;
    };
    struct Post {
        int kind;
        std::string bytes;
        int pictures;  // for a picture block: its count
    };

    std::mutex lock;
    std::vector<int32_t> handles;
    std::vector<AR_PTZ_STATE> ptz;
    std::vector<std::vector<AR_LABEL_EX>> labelArrays;
    std::vector<Picture> pictures;
    std::vector<Post> posts;

    void Attach(CARMgr& mgr) {
        mgr.SetParamCallBack(OnPtz, this);
        mgr.SetLableExCallBack(OnLabels, this);
        mgr.SetPictureCallBack(OnPicture, this);
        mgr.SetPostMsgCallBack(OnPost, this);
    }

    static void OnPtz(int32_t handle, AR_PTZ_STATE* ptz, void* user) {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> g(r->lock);
        r->handles.push_back(handle);
        r->ptz.push_back(*ptz);
    }
    static void OnLabels(int32_t handle, int32_t kind, AR_LABEL_EX* labels, int32_t count, void* user) {
        auto* r = static_cast<Recorder*>(user);
        EXPECT_EQ(kind, AR_LABEL_ARRAY_KIND);
        std::lock_guard<std::mutex> g(r->lock);
        r->handles.push_back(handle);
        r->labelArrays.emplace_back(labels, labels + count);
    }
    static void OnPicture(int32_t handle, AR_PICTURE* picture, int32_t count, void* user) {
        auto* r = static_cast<Recorder*>(user);
        EXPECT_EQ(count, 1);
        std::lock_guard<std::mutex> g(r->lock);
        r->handles.push_back(handle);
        r->pictures.push_back(
            {*picture, std::string(reinterpret_cast<const char*>(picture->data), size_t(picture->size))});
    }
    static void OnPost(int32_t handle, int32_t kind, void* data, int32_t length, void* user) {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> g(r->lock);
        r->handles.push_back(handle);
        int pictures = 0;
        if (kind == AR_POST_PICTURE_BLOCK) {
            EXPECT_EQ(length, int32_t(sizeof(AR_PICTURE_BLOCK)));
            pictures = static_cast<AR_PICTURE_BLOCK*>(data)->count;
        }
        r->posts.push_back({kind, std::string(static_cast<const char*>(data), size_t(length)), pictures});
    }
};

}  // namespace artest
