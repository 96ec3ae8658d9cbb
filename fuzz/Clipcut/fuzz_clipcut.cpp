// Arbitrary file bytes to the merge library's QRF reader: the header facts a merge checks first,
// then a whole read, every frame handed on to a QRF writer as a merge would. The reader must tell
// its end once (a frame at 100 % or one end call), say nothing after an end call, and stop when
// asked.
#include "CQRFReader.h"
#include "ClipReaderSink.h"
#include "FuzzQuiet.h"
#include "FuzzTempFile.h"

#include <cstdint>
#include <cstdlib>

namespace {

const mediafuzz::TempFile input("fuzz_clipcut.qrf");
const mediafuzz::TempFile output("fuzz_clipcut.out.qrf");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (8u << 20) || !input.Hold(data, size)) return 0;

    CQRFReader reader;
    ZVFV_FRAME_INFO info{};
    const int facts = reader.GetFileInfo(input.c_str(), &info);
    if (facts != 0 && facts != CLIPCUT_E_FAIL) abort();

    CQRFReader writer;
    if (writer.CreateTargetFile(output.c_str()) != 0) return 0;
    mediafuzz::ClipReaderSink sink;
    sink.writer = &writer;
    sink.frameAt100Ends = true;
    reader.callback = &mediafuzz::ClipReaderSink::OnFrame;
    reader.user = &sink;
    if (reader.StartRead(input.c_str()) != 0) abort();
    sink.WaitEnd();
    // Whatever the reader still does after its end is joined here and checked by the callback.
    reader.StopRead();
    if (sink.ends != 1) abort();
    writer.CloseTarget();
    return 0;
}
