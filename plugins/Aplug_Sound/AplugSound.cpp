// Aplug_Sound: the audio plug-in of recorded streams' AAC audio. It forwards the audio table to
// Soundout, initialising Soundout once and refusing null formats and data.
#include "Soundout.h"
#include "VplugInterface.h"

#include <mutex>

extern "C" VPLUG_EXPORT int GetAudioSDKInterface(AUDIO_SDK_INTERFACE* table);

namespace {

constexpr int kTypeCode = 1;
constexpr int kPluginError = -1;

std::mutex g_initLock;
bool g_initialised = false;

int IsSupported(int codec) {
    return codec == STREAM_AAC;
}

int Init() {
    std::lock_guard<std::mutex> lock(g_initLock);
    if (g_initialised) return 0;
    const int result = Soundout_Init();
    if (result == SOUNDOUT_OK) g_initialised = true;
    return result;
}

void UnInit() {
    std::lock_guard<std::mutex> lock(g_initLock);
    if (!g_initialised) return;
    Soundout_UnInit();
    g_initialised = false;
}

void EnableLog(int on) {
    Soundout_EnableLog(on != 0);
}

int GetPort(int* port) {
    return Soundout_GetPort(port);
}

void FreePort(int port) {
    Soundout_FreePort(port);
}

int Play(int port, const SoundoutFormat* format) {
    if (!format) return kPluginError;
    return Soundout_Play(port, format);
}

void Stop(int port) {
    Soundout_Stop(port);
}

int InputData(int port, const char* data, int length) {
    if (!data) return kPluginError;
    return Soundout_InputData(port, data, length);
}

int GetVolume(int port, int* volume) {
    return Soundout_GetVolume(port, volume);
}

int SetVolume(int port, int volume) {
    return Soundout_SetVolume(port, static_cast<unsigned>(volume));
}

}  // namespace

extern "C" int GetAudioSDKInterface(AUDIO_SDK_INTERFACE* t) {
    if (!t) return 0;
    t->typeCode = kTypeCode;
    t->IsSupported = IsSupported;
    t->Init = Init;
    t->UnInit = UnInit;
    t->EnableLog = EnableLog;
    t->GetPort = GetPort;
    t->FreePort = FreePort;
    t->Play = Play;
    t->Stop = Stop;
    t->InputData = InputData;
    t->GetVolume = GetVolume;
    t->SetVolume = SetVolume;
    return 1;
}
