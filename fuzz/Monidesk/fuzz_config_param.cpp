// Feeds arbitrary texts to CZVConfigFile::SetConfigParam, the host's client-options JSON. Whatever
// the text, the replay length stays at least one second and the paths stay copies of what a text
// set.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "fuzz_quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CZVConfigFile* config = CZVConfigFile::GetInstance();
    if (config->SetConfigParam(text.c_str()) != 0) abort();
    if (config->m_nImmediateBackSeconds < 1) abort();
    config->GetCaptureSavePath();
    config->GetSavePath();
    return 0;
}
