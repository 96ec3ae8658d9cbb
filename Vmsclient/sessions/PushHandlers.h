#pragma once
// The table through which a login's push dispatch reaches the session families: each family
// registers the pushes it handles when the library is loaded, so that the dispatch never includes
// the families' files.
class CBMSSessionStack;

// Runs on the login's notice runner, with the push's whole JSON text.
typedef void (*PushHandler)(CBMSSessionStack* stack, const char* pushText);

// The handler registered for the command, or null.
PushHandler FindPushHandler(int commandId);

// Registers a handler at load time (a static of the family's file). A command has one handler.
class PushHandlerRegistration {
public:
    PushHandlerRegistration(int commandId, PushHandler handler);
};
