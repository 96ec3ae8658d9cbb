#pragma once
// The module host as the client core reaches it: the run-time bindings of the server library,
// the converter and the enhancer, the device and audio plug-ins and device voice talk.
#include "ROZediv_SDK.h"
#include "modules/AudioSDK.h"
#include "modules/BlockPool.h"
#include "modules/ConvertTaskMap.h"
#include "modules/DeviceSDK.h"
#include "modules/DeviceVoiceTalk.h"
#include "modules/Enhancer.h"
#include "modules/ServerLibrary.h"

using VMSCLIENT::CConvertTaskMap;
using VMSCLIENT::CDeviceSDK;
