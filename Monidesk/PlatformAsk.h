#pragma once
// A window request from a host thread that needs the platform's answer. The GUI thread is not kept
// waiting on the network: a first step there looks at the window, changes nothing and leaves what
// to ask in fetch; the host thread runs fetch; a second step on the GUI thread applies the answer,
// unless the window or pane it looked at changed meanwhile (the later change stands).
#include <functional>
#include <memory>
#include <string>

struct SPaneOpening;

struct SPlatformAsk {
    bool elsewhere = false;  // handed over from a host thread: the GUI thread does not ask the platform
    bool fetched = false;    // the host thread has asked: this is the second step
    int rc = 0;              // fetch's result
    std::string url;         // filled by fetch where the answer is a stream's address
    bool gaveWay = false;    // the second step changed nothing, the window's later change stands
    // What the first step looked at: the window (ids are reused), the pane and its counts of
    // started and ended videos.
    unsigned windowSerial = 0;
    int pane = 0;
    const void* paneObject = nullptr;  // the pane itself, which a user's swap of panes moves; compared only
    unsigned paneStarts = 0;
    unsigned paneStops = 0;
    // A request that asks the platform more than once (the wall's): where it goes on, and the wall
    // window and the node it looked at.
    int stage = 0;
    int subPane = 0;
    unsigned command = 0;  // the number of the wall window's stream command fetch sends, 0: none
    // A wall window's step that the GUI thread did not take in time is settled when it next pumps
    // (a stream command, or the client video of an open the wall took).
    bool settleUntaken = false;
    // A recording started on a wall window: what its bar shows once the wall took it.
    int recordMode = 0;
    std::string recordBegin, recordEnd;
    std::string node;
    // A reply that carries more than a result (the wall's control request): whether it came, what it
    // said and who holds the wall.
    bool replied = false;
    int reply = 0;
    std::string holder, holderIp;
    // Set by the first step; holds copies only, since it runs on the host thread.
    std::function<int()> fetch;
    // Set by a step beside fetch: run after it on the host thread without holding the library up
    // (a stream's open, which a slow relay may hold for seconds and which the library's end does not
    // wait for); its result replaces rc when fetch answered 0.
    std::function<int()> open;
    // The pane (its opening state and ticket) and window handle such an open is for.
    std::shared_ptr<SPaneOpening> opening;
    unsigned openTicket = 0;
    void* openWindow = nullptr;
    // Set by the first step when what the platform grants must be given back unless a later step
    // takes it (the window that asked went meanwhile); run on the host thread at the end.
    std::function<void()> undo;

    bool FirstStep() const { return elsewhere && !fetched; }
};
