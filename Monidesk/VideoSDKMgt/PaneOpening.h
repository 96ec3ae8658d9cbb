#pragma once
// What a video pane (a live pane, a wall window, a record pane) shares with the threads that open its
// stream off the GUI thread. The client SDK knows a stream by its window handle only, so those opens run one at
// a time per pane (order), and one the pane stopped wanting while it opened is closed again by the
// thread that opened it; the GUI thread closes the pane's stream itself only when no such open is
// under way, so it never waits for one.
#include <memory>
#include <mutex>
#include <string>

#include "Vmsclient/ROZediv_SDK.h"

struct SPaneOpening {
    std::mutex order;       // held by an off-GUI open from its look at wanted to the close of its stream
    std::mutex lock;        // wanted, inFlight
    unsigned issued = 0;    // GUI thread only
    unsigned wanted = 0;    // the open the pane waits for; 0: none
    bool inFlight = false;  // an off-GUI open is inside the SDK
    void* inFlightWindow = nullptr;  // its window and kind, for a release that cuts it
    bool inFlightRecord = false;
    unsigned taken = 0;     // the last ticket whose stream the pane took
    unsigned entered = 0;   // the last ticket whose open went into the SDK
    unsigned faulted = 0;   // a ticket whose stream failed before the pane took it

    // GUI thread: a ticket for an open off the GUI thread, wanted until the next Withdraw.
    unsigned NewTicket();
    bool Wants(unsigned ticket);
    // GUI thread, before the pane's stream is closed: no open is wanted any more. True when the
    // caller closes the stream; false when an open is inside the SDK, whose thread closes what it
    // opened.
    bool Withdraw();
    // GUI thread, before the pane opens a stream there itself: an open under way elsewhere gives way
    // and closes its stream first (the SDK tells the two apart by the window handle only). Held while
    // the pane opens; the wait is an open's own bound at most.
    std::unique_lock<std::mutex> OpenHere();
    // An open for ticket goes into the SDK (the streams the pane had before are closed by then), a
    // live stream in window.
    void Entered(unsigned ticket, void* window);
    // The window and kind (true: a recording) of an open inside the SDK now; false when none is.
    bool InFlight(void*& window, bool& record);
    // The pane took the stream opened for ticket (still wanted). True when that stream failed before
    // it was taken (see DeferFault): the pane reconnects it now.
    bool Took(unsigned ticket);
    // A fault of the pane's stream while an open the pane waits for has not been taken yet: true when
    // the pane does not reconnect now. A fault before that open went into the SDK is the stream the
    // pane had before (closed on purpose), no reason to open anything: the open gives the pane its
    // stream. One after it is the new stream's own: Took says so once the pane has taken it.
    bool DeferFault();
};

// What a pane's stream is: the live video, or a recording (the platform's or the VOD server's).
enum class EPaneStream { Live, Record };

// Off the GUI thread: opens url in window for the pane's open ticket, with draw and its user (which
// must stay valid for the stream, or check that they are). The SDK's result, or MD_PANE_TAKEN when
// the pane no longer wanted it (nothing stays open then).
int OpenForPane(const std::shared_ptr<SPaneOpening>& opening, unsigned ticket, VmsWindowHandle window,
                const std::string& url, DrawCallback draw, void* user, EPaneStream kind = EPaneStream::Live);
// Closes the stream of that kind in window; the SDK's result.
int ClosePaneStream(VmsWindowHandle window, EPaneStream kind);
// GUI thread or the opener's thread: a stream opened for ticket (rc: its open's result) that no step
// took is closed, unless the pane closed it or gave way to another open since.
void CloseUntakenStream(const std::shared_ptr<SPaneOpening>& opening, unsigned ticket, int rc, VmsWindowHandle window,
                        EPaneStream kind);
