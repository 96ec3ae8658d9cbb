#pragma once
// The process's Netweave stack: the login list makes and releases it, each login's link uses it.
#include <CommonStack.h>

// Null before the login list made it and once it is released.
CommonStackHandle GetNetworkStack();
// Puts a stack in place (null when it is released) and returns the one it replaces.
CommonStackHandle ExchangeNetworkStack(CommonStackHandle handle);
