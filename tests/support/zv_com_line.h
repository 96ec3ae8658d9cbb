#pragma once
// A socat pty pair that "COM<port>" opens, with the python3 peer on its far end. For the tests of
// code over the serial calls of ZVWin32 (which they link).
#include <memory>

#include "ZVWin32Serial.h"
#include "zv_serial_support.h"

namespace zvtest {

struct ComLine {
    explicit ComLine(int port) : port(port) {
        if (!pty.ok()) return;
        peer = std::make_unique<SerialPeer>(pty.farEnd());
        ZVWin32_SetComPortDevice(port, pty.nearEnd().c_str());
    }
    ~ComLine() { ZVWin32_SetComPortDevice(port, nullptr); }
    ComLine(const ComLine&) = delete;
    ComLine& operator=(const ComLine&) = delete;
    bool ok() const { return pty.ok() && peer && peer->ok(); }
    // The far end goes away: the line hangs up.
    void Unplug() {
        peer.reset();
        pty.Stop();
    }
    // The line comes back at the same path, with a new peer.
    bool Plug() {
        if (!pty.Restart()) return false;
        peer = std::make_unique<SerialPeer>(pty.farEnd());
        return ok();
    }

    int port;
    PtyPair pty;
    std::unique_ptr<SerialPeer> peer;
};

}  // namespace zvtest
