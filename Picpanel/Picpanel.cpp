// The library's exports: the map from parent windows to their viewers, and the hex export.
#include "Picpanel.h"

#include "DisplayImgWnd.h"
#include "PicpanelApp.h"

#include "ZVWin32CodePage.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unistd.h>

extern CPicpanelApp theApp;

namespace {

constexpr UINT kFirstControlId = 2345;

struct Viewers {
    std::mutex lock;
    std::map<HWND, CDisplayImgWnd*> byParent;
    UINT nextId = kFirstControlId;
};

Viewers& TheViewers() {
    static auto* v = new Viewers;
    return *v;
}

CDisplayImgWnd* Find(HWND parent) {
    Viewers& v = TheViewers();
    std::lock_guard<std::mutex> guard(v.lock);
    auto it = v.byParent.find(parent);
    return it == v.byParent.end() ? nullptr : it->second;
}

// No exception leaves an export: a failed allocation deep in a load, a save or a download is the
// call's failure, never the host's end.
template <typename F>
int Guarded(int failed, F&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        PicpanelLog("out of memory");
    } catch (...) {
        PicpanelLog("unexpected failure");
    }
    return failed;
}

}  // namespace

extern "C" {

int ZVIMG_CreateWnd(HWND hParent) {
    return Guarded(ZVIMG_NO_MEMORY, [&]() -> int {
        Viewers& v = TheViewers();
        UINT id;
        {
            std::lock_guard<std::mutex> guard(v.lock);
            if (v.byParent.count(hParent)) return ZVIMG_OK;
            id = v.nextId++;
        }
        // Only a successful creation uses up its id.
        auto giveBack = [&v, id] {
            std::lock_guard<std::mutex> guard(v.lock);
            if (v.nextId == id + 1) v.nextId = id;
        };
        auto* viewer = new (std::nothrow) CDisplayImgWnd;
        if (!viewer) {
            giveBack();
            return ZVIMG_NO_MEMORY;
        }
        if (!viewer->CreateViewer(hParent, id)) {
            PicpanelLog("the viewer's window could not be created (parent %p)", static_cast<void*>(hParent));
            delete viewer;
            giveBack();
            return ZVIMG_CREATE_FAILED;
        }
        {
            std::lock_guard<std::mutex> guard(v.lock);
            v.byParent[hParent] = viewer;
        }
        viewer->ShowWindow(SW_SHOW);
        return ZVIMG_OK;
    });
}

int ZVIMG_DestroyWnd(HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = nullptr;
        {
            Viewers& v = TheViewers();
            std::lock_guard<std::mutex> guard(v.lock);
            auto it = v.byParent.find(hParent);
            if (it == v.byParent.end()) return ZVIMG_FAILED;
            viewer = it->second;
            v.byParent.erase(it);
        }
        viewer->DestroyWindow();
        delete viewer;
        return ZVIMG_OK;
    });
}

int ZVIMG_ShowLocalImage(const char* szPath, HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = Find(hParent);
        return viewer ? viewer->ShowLocalImage(szPath) : ZVIMG_FAILED;
    });
}

int ZVIMG_ShowHttpImage(const char* szUrl, HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = Find(hParent);
        return viewer ? viewer->ShowHttpImage(szUrl) : ZVIMG_FAILED;
    });
}

int ZVIMG_SaveImage(const char* szPath, HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = Find(hParent);
        return viewer ? viewer->SaveImage(szPath) : ZVIMG_FAILED;
    });
}

int ZVIMG_GetImageBinCode(const char* szPath, char* szOut, int* pnLength, HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        if (!szOut || !pnLength) return ZVIMG_NULL_ARGUMENT;
        std::string file;
        std::string bytes;
        uint64_t fileSize = 0;
        // No more is read than the text can hold, and one byte to tell that the file goes on.
        const size_t room = *pnLength > 0 ? (static_cast<size_t>(*pnLength) - 1) / 2 + 1 : 1;
        if (szPath) {
            file = ZVAnsiToUtf8(szPath);
            if (file.empty()) return ZVIMG_FAILED;
            ReadFileStart(file, room, &bytes, &fileSize);
        } else {
            // The annotated picture, saved to a private file of the temporary folder (not a fixed
            // name there, which another user could take first), read back and removed.
            CDisplayImgWnd* viewer = Find(hParent);
            if (!viewer || !viewer->SaveToPrivateFile(PicpanelTempFolder(), &file)) return ZVIMG_FAILED;
            ReadFileStart(file, room, &bytes, &fileSize);
            unlink(file.c_str());
        }
        if (bytes.empty()) {
            PicpanelLog("hex export: cannot read %s", file.c_str());
            return ZVIMG_FAILED;
        }
        static const char kDigits[] = "0123456789abcdef";
        const size_t textLength = bytes.size() * 2;
        if (*pnLength <= 0 || static_cast<size_t>(*pnLength) <= textLength) return ZVIMG_BUFFER_TOO_SMALL;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            szOut[i * 2] = kDigits[b >> 4];
            szOut[i * 2 + 1] = kDigits[b & 0x0F];
        }
        szOut[textLength] = '\0';
        *pnLength = static_cast<int>(textLength);
        return ZVIMG_OK;
    });
}

int ZVIMG_SetImageText(ZVIMG_TEXT_INFO info, HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = Find(hParent);
        if (!viewer) return ZVIMG_FAILED;
        viewer->AddText(info);
        return ZVIMG_OK;
    });
}

int ZVIMG_RemoveImageText(int nID, HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = Find(hParent);
        return viewer ? viewer->RemoveText(nID) : ZVIMG_FAILED;
    });
}

int ZVIMG_MoveWnd(int x, int y, int nWidth, int nHeight, HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = Find(hParent);
        if (!viewer) return ZVIMG_FAILED;
        viewer->MoveWindow(x, y, nWidth, nHeight);
        viewer->PlaceToolBar();
        return ZVIMG_OK;
    });
}

int ZVIMG_ShowToolBar(BOOL bShow, HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = Find(hParent);
        if (!viewer) return ZVIMG_FAILED;
        viewer->ShowToolBar(bShow);
        return ZVIMG_OK;
    });
}

int ZVIMG_PreTranslateMessage(MSG* pMsg) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        {
            Viewers& v = TheViewers();
            std::lock_guard<std::mutex> guard(v.lock);
            if (v.byParent.empty()) return ZVIMG_NO_VIEWERS;
        }
        if (pMsg) theApp.PreTranslateMessage(pMsg);
        return ZVIMG_OK;
    });
}

int ZVIMG_DisplayOriginalSize(HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = Find(hParent);
        if (!viewer) return ZVIMG_FAILED;
        viewer->DisplayOriginalSize();
        return ZVIMG_OK;
    });
}

int ZVIMG_DisplayAllSize(HWND hParent) {
    return Guarded(ZVIMG_FAILED, [&]() -> int {
        CDisplayImgWnd* viewer = Find(hParent);
        if (!viewer) return ZVIMG_FAILED;
        viewer->DisplayAllSize();
        return ZVIMG_OK;
    });
}

}  // extern "C"
