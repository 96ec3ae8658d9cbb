// Arbitrary bytes as an AVI file to Clipcut's AVI reader over the recording-file core: the header
// facts and audio format a merge checks first, then a whole read, every picture and audio chunk
// handed to an AVI writer as a merge would. The reader must end with one end call, say nothing
// after it, and stop when asked.
#include "CAVIReader.h"
#include "ClipReaderSink.h"
#include "FuzzQuiet.h"
#include "FuzzTempFile.h"

#include <cstdint>
#include <cstdlib>

namespace {

const mediafuzz::TempFile input("fuzz_media_avi.avi");
const mediafuzz::TempFile output("fuzz_media_avi.out.avi");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (8u << 20) || !input.Hold(data, size)) return 0;

    CAVIReader reader;
    ZVFV_FRAME_INFO info{};
    const int facts = reader.GetFileInfo(input.c_str(), &info);
    if (facts != 0 && facts != CLIPCUT_E_INPUT) abort();
    if (facts == 0 && info.frameRate < 1) abort();

    CAVIReader writer;
    if (writer.CreateTargetFile(output.c_str()) != 0) return 0;
    AviAudioFormat audio;
    if (CAVIReader::ReadAudioFormat(input.c_str(), &audio)) writer.SetAudioFormat(audio);
    mediafuzz::ClipReaderSink sink;
    sink.writer = &writer;
    reader.callback = &mediafuzz::ClipReaderSink::OnFrame;
    reader.user = &sink;
    const int started = reader.StartRead(input.c_str());
    if (started != 0) {
        if (started != CLIPCUT_READ_OPEN || facts == 0) abort();  // it opened for the facts
        return 0;
    }
    sink.WaitEnd();
    reader.StopRead();
    if (sink.ends != 1 || !reader.ReadEnded()) abort();
    writer.CloseTarget();
    return 0;
}
