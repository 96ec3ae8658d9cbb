// Fluxscan's exports: the analyzer for a stream type, and the calls that feed and drain it.
#include "Fluxscan.h"

#include "CDaHuaSteramAnalyzer.h"
#include "CHiKSteramAnalyzer.h"
#include "StreamParser.h"

#include <memory>
#include <new>

extern "C" {

int ZVANA_Init(void) {
    return SP_Init() == SP_OK ? 1 : 0;
}

void ZVANA_UnInit(void) {
    SP_Release();
}

int ZVANA_CreateStream(int streamType, CIStreamAnalyzer** analyzer, int parameter) {
    if (!analyzer) return ZVANA_ERR_CREATE;
    // Owns the analyzer until it has started, so a failed Start deletes it. *analyzer is written
    // only on success; a type outside both ranges, such as 5000, leaves this empty and gives
    // ZVANA_ERR_CREATE.
    std::unique_ptr<CIStreamAnalyzer> a;
    if (streamType >= 5120 && streamType <= 5124)
        a.reset(new (std::nothrow) CDaHuaSteramAnalyzer(streamType, parameter));
    else if (streamType >= 4864 && streamType <= 4868)
        a.reset(new (std::nothrow) CHiKSteramAnalyzer(streamType, parameter));
    if (!a || a->Start() != 1) return ZVANA_ERR_CREATE;
    *analyzer = a.release();
    return ZVANA_OK;
}

int ZVANA_Destory(CIStreamAnalyzer* analyzer) {
    if (!analyzer) return ZVANA_ERR_NULL;
    // The virtual destructor lets each analyzer release its own vendor handle.
    delete analyzer;
    return ZVANA_OK;
}

int ZVANA_InputData(CIStreamAnalyzer* analyzer, const char* data, int length) {
    return analyzer ? analyzer->InputData(data, length) : ZVANA_ERR_NULL;
}

// The frame pointer is checked here because the analyzers write through it unchecked.
int ZVANA_GetOneFrame(CIStreamAnalyzer* analyzer, ZVANA_FRAME_INFO* frame) {
    return analyzer && frame ? analyzer->GetOneFrame(frame) : ZVANA_ERR_NULL;
}

}  // extern "C"
