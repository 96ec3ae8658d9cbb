#pragma once
// Table entries of the vendor plug-ins that only pass a call on to the player port of a handle.
// Of(handle) finds the plug-in's handle record (null for an unknown handle); the record has the
// player's port and play state.
#include "VplugInterface.h"

// 0 for an unknown handle, else the player's answer to Call(port, args...). The argument types
// come from the table entry the function is stored in.
template <auto Of, auto Call, class... Args>
int OnPort(VplugHandle handle, Args... args) {
    auto* h = Of(handle);
    return h ? Call(h->port, args...) : 0;
}

// The play state the plug-in keeps for the handle; 0 for an unknown handle or no place to put it.
template <auto Of>
int PlayStateOf(VplugHandle handle, int* state) {
    auto* h = Of(handle);
    if (!h || !state) return 0;
    *state = h->playState;
    return 1;
}
