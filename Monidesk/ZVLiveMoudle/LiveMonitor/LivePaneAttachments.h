#pragma once
// The windows a live pane drives but does not build itself: the instant-replay window and the AR
// overlay. The pane reaches them through these interfaces and makes them with the factories set
// here (by the modules that build them, or by tests); without a factory the pane has none.
#include <functional>
#include <string>

#include "ZVAfx.h"

namespace ZV_Live_Moudle {

class CRealPlaySubDlg;

// The instant replay of the last seconds of a live stream.
class IInstantReplay {
public:
    virtual ~IInstantReplay() = default;
    // 0 or the window's error.
    virtual int InitReplay(int backSeconds, const std::string& nodeId, const std::string& ocxId,
                           HWND playHandle) = 0;
    virtual void UnInitReplay() = 0;
    // 0 when the replay starts, else the window's error (nothing buffered yet).
    virtual int PlayReplay() = 0;
    virtual bool IsReplaying() = 0;
    virtual void Show(bool show) = 0;
    // Its window (the colour of a replay follows the pane's), null when it has none.
    virtual HWND Window() = 0;
};

// The AR overlay over a live pane.
class ILiveAROverlay {
public:
    virtual ~ILiveAROverlay() = default;
    // Decoder threads, under the pane's AR lock.
    virtual void SetARLabel(const void* labels, int count) = 0;
    virtual void SetARParam(const char* param) = 0;
    // GUI thread.
    virtual void ResetLabelItems() = 0;
    virtual void Place() = 0;
    virtual void Hide() = 0;
    // Re-arranges and redraws (the picture-in-picture closed).
    virtual void Redraw() = 0;
};

struct LiveAttachmentFactories {
    std::function<IInstantReplay*(CRealPlaySubDlg*)> makeReplay;
    std::function<ILiveAROverlay*(CRealPlaySubDlg*)> makeAROverlay;
};
// Replaces the factories; panes made later and panes without their window yet use them.
void SetLiveAttachmentFactories(LiveAttachmentFactories factories);
LiveAttachmentFactories GetLiveAttachmentFactories();

}  // namespace ZV_Live_Moudle
