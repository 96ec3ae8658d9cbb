/*
 * Puts a C-style interface of handles and HRESULT codes over one AviWriter per file. Opening makes
 * the file object and its writer, and creating a stream ties a small header-holding object to that
 * file. Setting a format joins the stored header with the caller's format record and hands both to
 * the writer, which then takes the samples. Calls on a file's streams take the file's mutex, since
 * they share the writer. Releasing the last reference closes the writer, so streams and file may
 * be released in either order.
 */
#include "AVIFile.h"

#include "AviWriter.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

using avikit::AviWriter;
using avikit::Status;

// The count starts at 1 for the opener, and each stream adds one. The two stream flags are not
// cleared when a stream is released, so its kind cannot be created again in the same file.
struct IAVIFile {
    std::atomic<ULONG> refs{1};
    std::mutex mu;  // the writer is shared by the file's streams
    std::unique_ptr<AviWriter> writer;
    bool hasVideoStream = false;
    bool hasAudioStream = false;
};

// The file pointer is a counted reference, so it stays valid for the stream's whole life.
struct IAVIStream {
    std::atomic<ULONG> refs{1};
    IAVIFile* file = nullptr;
    AVISTREAMINFOA info{};
};

namespace {

// A bad argument falls to the default; the format calls turn it into AVIERR_BADFORMAT before
// coming here.
HRESULT HresultOf(Status status) {
    switch (status) {
        case Status::kOk:
            return AVIERR_OK;
        case Status::kOpen:
            return AVIERR_FILEOPEN;
        case Status::kWrite:
            return AVIERR_FILEWRITE;
        case Status::kMemory:
            return AVIERR_MEMORY;
        case Status::kStarted:
            return AVIERR_UNSUPPORTED;
        case Status::kNoFormat:
        case Status::kNoAudio:
            return AVIERR_BADFORMAT;
        default:
            return AVIERR_BADPARAM;
    }
}

}  // namespace

void AVIFileInit(void) {}
void AVIFileExit(void) {}

HRESULT AVIFileOpenA(PAVIFILE* ppfile, LPCSTR szFile, UINT uMode, const void* /*lpHandler*/) {
    if (!ppfile) return AVIERR_BADPARAM;
    *ppfile = nullptr;
    if (!szFile) return AVIERR_BADPARAM;
    // Both bits must be set, extra ones pass: OF_READWRITE | OF_CREATE is 0x1002, which masks to
    // 0x1000 and is refused.
    if ((uMode & (OF_WRITE | OF_CREATE)) != (OF_WRITE | OF_CREATE)) return AVIERR_UNSUPPORTED;
    IAVIFile* file = new (std::nothrow) IAVIFile;
    if (!file) return AVIERR_MEMORY;
    Status status = Status::kOk;
    file->writer = AviWriter::Create(szFile, &status);
    if (!file->writer) {
        delete file;
        return status == Status::kMemory ? AVIERR_MEMORY : AVIERR_FILEOPEN;
    }
    *ppfile = file;
    return AVIERR_OK;
}

HRESULT AVIFileCreateStreamA(PAVIFILE pfile, PAVISTREAM* ppavi, AVISTREAMINFOA* psi) {
    if (!ppavi) return AVIERR_BADPARAM;
    *ppavi = nullptr;
    if (!pfile) return AVIERR_BADHANDLE;
    if (!psi) return AVIERR_BADPARAM;
    std::lock_guard<std::mutex> lock(pfile->mu);
    // Pointing at the flag lets one test below refuse both an unknown type (null) and a second
    // stream of a kind. The flag is set only after the allocation, so a failed call leaves the
    // place free.
    bool* made = psi->fccType == streamtypeVIDEO   ? &pfile->hasVideoStream
                 : psi->fccType == streamtypeAUDIO ? &pfile->hasAudioStream
                                                   : nullptr;
    if (!made || *made || pfile->writer->Started()) return AVIERR_UNSUPPORTED;
    if (psi->fccType == streamtypeVIDEO && (psi->dwRate == 0 || psi->dwScale == 0)) return AVIERR_BADPARAM;
    IAVIStream* stream = new (std::nothrow) IAVIStream;
    if (!stream) return AVIERR_MEMORY;
    stream->info = *psi;
    // The caller's name may fill all 64 bytes without a terminator; the copy keeps at most 63
    // characters.
    stream->info.szName[sizeof stream->info.szName - 1] = '\0';
    stream->file = pfile;
    pfile->refs.fetch_add(1);
    *made = true;
    *ppavi = stream;
    return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM pavi, LONG /*lPos*/, LPVOID lpFormat, LONG cbFormat) {
    if (!pavi) return AVIERR_BADHANDLE;
    if (!lpFormat) return AVIERR_BADPARAM;
    IAVIFile* file = pavi->file;
    std::lock_guard<std::mutex> lock(file->mu);
    if (pavi->info.fccType == streamtypeVIDEO) {
        if (cbFormat < static_cast<LONG>(sizeof(BITMAPINFOHEADER))) return AVIERR_BADSIZE;
        BITMAPINFOHEADER bih;
        // Copied out because the caller's buffer need not be aligned for the struct.
        std::memcpy(&bih, lpFormat, sizeof bih);
        avikit::VideoFormat format;
        format.width = bih.biWidth;
        // A negative height marks a top-down picture; only the magnitude goes on, so -480 becomes
        // 480.
        format.height = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
        format.fourcc = bih.biCompression;
        format.bitCount = bih.biBitCount;
        format.rate = pavi->info.dwRate;
        format.scale = pavi->info.dwScale;
        format.name = pavi->info.szName;
        format.handler = pavi->info.fccHandler;
        format.suggestedBufferSize = pavi->info.dwSuggestedBufferSize;
        const Status status = file->writer->SetVideo(format);
        return status == Status::kBadArg ? AVIERR_BADFORMAT : HresultOf(status);
    }
    // The 16 bytes are the fields before cbSize; whatever follows them is not read.
    if (cbFormat < 16) return AVIERR_BADSIZE;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, lpFormat, 16);
    avikit::AudioFormat format;
    format.channels = wfx.nChannels;
    format.sampleRate = static_cast<int>(wfx.nSamplesPerSec);
    format.bits = wfx.wBitsPerSample;
    format.formatTag = wfx.wFormatTag;
    // Bytes to bits per second: 16000 becomes 128000.
    format.bitRate = static_cast<int>(wfx.nAvgBytesPerSec * 8);
    format.blockAlign = wfx.nBlockAlign;
    const Status status = file->writer->SetAudio(format);
    return status == Status::kBadArg ? AVIERR_BADFORMAT : HresultOf(status);
}

HRESULT AVIStreamWrite(PAVISTREAM pavi, LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer,
                       DWORD dwFlags, LONG* plSampWritten, LONG* plBytesWritten) {
    // Cleared before any check, so a failed call reports nothing written.
    if (plSampWritten) *plSampWritten = 0;
    if (plBytesWritten) *plBytesWritten = 0;
    if (!pavi) return AVIERR_BADHANDLE;
    if (cbBuffer < 0 || (cbBuffer > 0 && !lpBuffer) || lStart < -1) return AVIERR_BADPARAM;
    IAVIFile* file = pavi->file;
    std::lock_guard<std::mutex> lock(file->mu);
    // The start frame and the key flag reach the writer for video only.
    const Status status = pavi->info.fccType == streamtypeVIDEO
                              ? file->writer->WriteVideo(lpBuffer, static_cast<size_t>(cbBuffer),
                                                         (dwFlags & AVIIF_KEYFRAME) != 0, lStart)
                              : file->writer->WriteAudio(lpBuffer, static_cast<size_t>(cbBuffer));
    if (status != Status::kOk) return HresultOf(status);
    // The caller's own sample count is echoed, not worked out from the buffer.
    if (plSampWritten) *plSampWritten = lSamples;
    if (plBytesWritten) *plBytesWritten = cbBuffer;
    return AVIERR_OK;
}

ULONG AVIStreamRelease(PAVISTREAM pavi) {
    if (!pavi) return 0;
    // fetch_sub gives the count before the call, so a last release sees 1 and gets 0. Reading refs
    // again instead could touch an object another thread has already deleted.
    const ULONG left = pavi->refs.fetch_sub(1) - 1;
    if (left == 0) {
        AVIFileRelease(pavi->file);
        delete pavi;
    }
    return left;
}

ULONG AVIFileRelease(PAVIFILE pfile) {
    if (!pfile) return 0;
    const ULONG left = pfile->refs.fetch_sub(1) - 1;
    if (left == 0) {
        // No lock is needed: at zero no stream refers to the file.
        pfile->writer->Close();
        delete pfile;
    }
    return left;
}
