#pragma once
// The window events that the live containers and the TV-wall dialogs raise to the window
// registry through the one callback the registry stores in them.
#include <string>

// The sender's record, on its stack and lent for the call: {screen, window, 0, text}; a live
// container pushing a pane to the wall sends {pane index, 1, 0, node id}.
struct MatrixWndEventData {
    int nScreen = 0;
    int nWnd = 0;
    int nReserved = 0;
    std::string text;
};

// event 1 to 13, the sender's record, the sender's ocx id, its window id (a live container) or
// matrix id (a wall dialog), and the registry as user value.
typedef void (*WndEventCallBack)(int event, const MatrixWndEventData* data, std::string ocxId, int matrixId,
                                 void* user);
