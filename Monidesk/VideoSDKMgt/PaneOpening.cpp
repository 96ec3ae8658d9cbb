/*
 * Decides by tickets which stream open a video pane still wants when opens run off the GUI thread.
 * NewTicket names the wanted open, OpenForPane checks it before and after the SDK call, and Took
 * marks the stream as the pane's. Withdraw clears the wish and tells the caller whether to close
 * the stream itself. The mutex order spans a whole open and is taken before lock, which guards the
 * fields for moments only.
 */
#include "VideoSDKMgt/PaneOpening.h"

#include "MonideskError.h"

unsigned SPaneOpening::NewTicket() {
    std::lock_guard<std::mutex> guard(lock);
    // Zero means no open, so the count skips it when it wraps.
    if (++issued == 0) ++issued;
    wanted = issued;
    return wanted;
}

bool SPaneOpening::Wants(unsigned ticket) {
    std::lock_guard<std::mutex> guard(lock);
    return ticket != 0 && wanted == ticket;
}

bool SPaneOpening::Withdraw() {
    std::lock_guard<std::mutex> guard(lock);
    wanted = 0;
    return !inFlight;
}

void SPaneOpening::Entered(unsigned ticket, void* window) {
    std::lock_guard<std::mutex> guard(lock);
    inFlight = true;
    inFlightWindow = window;
    inFlightRecord = false;
    entered = ticket;
}

bool SPaneOpening::InFlight(void*& window, bool& record) {
    std::lock_guard<std::mutex> guard(lock);
    window = inFlightWindow;
    record = inFlightRecord;
    return inFlight && window;
}

bool SPaneOpening::Took(unsigned ticket) {
    std::lock_guard<std::mutex> guard(lock);
    if (ticket == 0 || wanted != ticket) return false;
    taken = ticket;
    const bool failed = faulted == ticket;
    faulted = 0;
    return failed;
}

bool SPaneOpening::DeferFault() {
    std::lock_guard<std::mutex> guard(lock);
    // An open is outstanding while its ticket is wanted and not yet taken: with wanted 5 and taken
    // 4 a fault is put off, but it is remembered for Took only once ticket 5 has entered the SDK.
    if (wanted != 0 && wanted != taken) {
        if (entered == wanted) faulted = wanted;
        return true;
    }
    // An open withdrawn while it is inside the SDK closes what it opens.
    return inFlight;
}

std::unique_lock<std::mutex> SPaneOpening::OpenHere() {
    // Withdrawing comes first, so that an open holding order finds itself unwanted, closes its
    // stream and then lets order go.
    Withdraw();
    return std::unique_lock<std::mutex>(order);
}

int ClosePaneStream(VmsWindowHandle window, EPaneStream kind) {
    // A recording's player ends with its stop command (2).
    return kind == EPaneStream::Record ? ROZediv_SDK_PlayRecordCtrl(window, 2, 0, 0)
                                       : ROZediv_SDK_CloseRealVideo(window);
}

void CloseUntakenStream(const std::shared_ptr<SPaneOpening>& opening, unsigned ticket, int rc, VmsWindowHandle window,
                        EPaneStream kind) {
    // Withdraw clears the ticket, so a second call for it closes nothing.
    if (rc == 0 && opening && opening->Wants(ticket) && opening->Withdraw()) ClosePaneStream(window, kind);
}

int OpenForPane(const std::shared_ptr<SPaneOpening>& opening, unsigned ticket, VmsWindowHandle window,
                const std::string& url, DrawCallback draw, void* user, EPaneStream kind) {
    if (!opening || !window) return MD_PANE_TAKEN;
    std::lock_guard<std::mutex> order(opening->order);
    {
        std::lock_guard<std::mutex> guard(opening->lock);
        if (opening->wanted != ticket) return MD_PANE_TAKEN;
        opening->inFlight = true;
        opening->inFlightWindow = window;
        opening->inFlightRecord = kind == EPaneStream::Record;
        opening->entered = ticket;
    }
    const int rc = kind == EPaneStream::Record ? ROZediv_SDK_PlayRecord(window, url.c_str(), draw, user)
                                               : ROZediv_SDK_PlayRealVideo(window, url.c_str(), draw, user);
    bool wanted;
    {
        std::lock_guard<std::mutex> guard(opening->lock);
        opening->inFlight = false;
        wanted = opening->wanted == ticket;
    }
    if (wanted) return rc;
    // Closed meanwhile (the GUI thread left this stream to us): nothing stays open in the window.
    if (rc == 0) ClosePaneStream(window, kind);
    return MD_PANE_TAKEN;
}
