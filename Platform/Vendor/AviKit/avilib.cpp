/*
 * Offers a C-style AVI interface over the C++ writer and reader. An open call creates a handle
 * holding one of the two, and later calls first fetch the side they need, failing if the handle is
 * null or of the other kind. Results pass through one conversion that stores an error code for the
 * calling thread and yields 0 or -1. When reading, the handle itself keeps the video and audio
 * positions, which advance separately and are set together by a seek.
 */
#include "avilib.h"

#include "AviReader.h"
#include "AviWriter.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <cmath>
#include <cstring>
#include <new>

using avikit::AviReader;
using avikit::AviWriter;
using avikit::Status;

// Holds either a writer or a reader, never both; the empty pointer is how a wrong kind of handle
// is recognised. The positions are frame numbers and matter only for reading.
struct avi_t {
    std::unique_ptr<AviWriter> writer;
    std::unique_ptr<AviReader> reader;
    int64_t videoPosition = 0;
    int64_t audioPosition = 0;
    size_t audioPiece = 0;      // the next piece of the frame at the audio position
    bool audioPending = false;  // the frame at the audio position has pieces left unread
};

namespace {

// Each thread has its own value, so a failure in one thread does not disturb the code another is
// about to check.
thread_local int t_errno = AVI_ERR_NONE;

// The switch has no default, so a compiler can warn when a new Status lacks a case; the return
// after it covers values outside the enum.
int AvilibErrorOf(Status status) {
    switch (status) {
        case Status::kOk:
            return AVI_ERR_NONE;
        case Status::kOpen:
            return AVI_ERR_OPEN;
        case Status::kRead:
            return AVI_ERR_READ;
        case Status::kWrite:
            return AVI_ERR_WRITE;
        case Status::kMemory:
            return AVI_ERR_NO_MEM;
        case Status::kNotAvi:
            return AVI_ERR_NO_AVI;
        case Status::kNoVideo:
            return AVI_ERR_NO_VIDS;
        case Status::kBadArg:
            return AVI_ERR_BAD_ARG;
        case Status::kBuffer:
            return AVI_ERR_BUFFER;
        case Status::kNoAudio:
            return AVI_ERR_NO_AUDIO;
        case Status::kStarted:
            return AVI_ERR_STARTED;
        case Status::kNoFormat:
            return AVI_ERR_NO_FORMAT;
    }
    return AVI_ERR_BAD_ARG;
}

// Sets the thread's error; 0 for success, -1 otherwise.
int Fail(int error) {
    t_errno = error;
    return error == AVI_ERR_NONE ? 0 : -1;
}
int Result(Status status) {
    return Fail(AvilibErrorOf(status));
}

// Sets the error when it returns null, so callers just return their failure value. On success the
// previous error stays as it was.
AviWriter* Writer(avi_t* avi) {
    if (!avi) return Fail(AVI_ERR_BAD_ARG), nullptr;
    if (!avi->writer) return Fail(AVI_ERR_NOT_PERM), nullptr;
    return avi->writer.get();
}

AviReader* Reader(avi_t* avi) {
    if (!avi) return Fail(AVI_ERR_BAD_ARG), nullptr;
    if (!avi->reader) return Fail(AVI_ERR_NOT_PERM), nullptr;
    return avi->reader.get();
}

}  // namespace

// The pointer refers to the calling thread's variable, so it must not be handed to another thread
// or used after the thread ends.
int* AVI_errno_location(void) {
    return &t_errno;
}

// Describes the calling thread's last stored error. The texts are literals and must not be freed.
const char* AVI_strerror(void) {
    switch (t_errno) {
        case AVI_ERR_NONE:
            return "no error";
        case AVI_ERR_OPEN:
            return "cannot open the file";
        case AVI_ERR_READ:
            return "cannot read the file";
        case AVI_ERR_WRITE:
            return "cannot write the file";
        case AVI_ERR_NO_MEM:
            return "out of memory";
        case AVI_ERR_NO_AVI:
            return "not an AVI file";
        case AVI_ERR_NO_VIDS:
            return "no video stream";
        case AVI_ERR_BAD_ARG:
            return "bad argument";
        case AVI_ERR_BUFFER:
            return "buffer too small";
        case AVI_ERR_NO_AUDIO:
            return "no audio format";
        case AVI_ERR_STARTED:
            return "format set after writing began";
        case AVI_ERR_NO_FORMAT:
            return "no video format";
        case AVI_ERR_NOT_PERM:
            return "wrong kind of handle";
    }
    return "unknown error";
}

avi_t* AVI_open_output_file(const char* filename) {
    Status status = Status::kOk;
    std::unique_ptr<AviWriter> writer = AviWriter::Create(filename, &status);
    if (!writer) return Result(status), nullptr;
    avi_t* avi = new (std::nothrow) avi_t;
    // If the handle cannot be allocated, the local unique_ptr still owns the writer and closes the
    // file on return.
    if (!avi) return Fail(AVI_ERR_NO_MEM), nullptr;
    avi->writer = std::move(writer);
    // Clears an error left by an earlier call, which a returned pointer alone would not do.
    Fail(AVI_ERR_NONE);
    return avi;
}

int AVI_set_video(avi_t* avi, int width, int height, double fps, const char* compressor) {
    AviWriter* writer = Writer(avi);
    if (!writer) return -1;
    if (!compressor) return Fail(AVI_ERR_BAD_ARG);
    // A compressor shorter than four characters is padded with spaces, so "DIB" becomes "DIB ";
    // characters after the fourth are ignored.
    char code[5] = "    ";
    for (int i = 0; i < 4 && compressor[i]; ++i) code[i] = compressor[i];
    avikit::VideoFormat format;
    format.width = width;
    format.height = height;
    format.fourcc = avikit::FourCC(code);
    // A rate of 0 would make the file unplayable; such callers get the system's usual 25.
    if (!(fps > 0) || !std::isfinite(fps) || fps > 1e6) fps = 25;
    // Turns the rate into a fraction with both parts at most 1000000: 29.97 becomes 2997/100,
    // stored as rate 2997 and scale 100.
    const AVRational q = av_d2q(fps, 1000000);
    format.rate = static_cast<uint32_t>(q.num);
    format.scale = static_cast<uint32_t>(q.den);
    return Result(writer->SetVideo(format));
}

// Passes the exact fraction, avoiding the conversion from double in AVI_set_video, which must have
// been called before it.
int AVI_set_video_rate(avi_t* avi, uint32_t rate, uint32_t scale) {
    AviWriter* writer = Writer(avi);
    if (!writer) return -1;
    return Result(writer->SetVideoRate(rate, scale));
}

// mp3rate is in thousands of bits per second: 128 becomes 128000. Its limit of INT32_MAX / 1000
// keeps the product within int. For PCM, SetAudio replaces the result with a computed rate.
int AVI_set_audio(avi_t* avi, int channels, long rate, int bits, int format, long mp3rate) {
    AviWriter* writer = Writer(avi);
    if (!writer) return -1;
    if (rate <= 0 || rate > INT32_MAX || mp3rate < 0 || mp3rate > INT32_MAX / 1000)
        return Fail(AVI_ERR_BAD_ARG);
    avikit::AudioFormat audio;
    audio.channels = channels;
    audio.sampleRate = static_cast<int>(rate);
    audio.bits = bits;
    audio.formatTag = format;
    // blockAlign stays 0 here, so the writer times audio other than PCM by counting chunks; each
    // call to AVI_write_audio should then carry one frame.
    audio.bitRate = static_cast<int>(mp3rate * 1000);
    return Result(writer->SetAudio(audio));
}

// Gives no position, so the frame goes right after the last one. The sign is checked before the
// cast, as a negative length would become a huge size_t.
int AVI_write_frame(avi_t* avi, const char* data, long bytes, int keyframe) {
    AviWriter* writer = Writer(avi);
    if (!writer) return -1;
    if (bytes < 0 || (bytes > 0 && !data)) return Fail(AVI_ERR_BAD_ARG);
    return Result(writer->WriteVideo(data, static_cast<size_t>(bytes), keyframe != 0));
}

int AVI_write_audio(avi_t* avi, const char* data, long bytes) {
    AviWriter* writer = Writer(avi);
    if (!writer) return -1;
    if (bytes < 0 || (bytes > 0 && !data)) return Fail(AVI_ERR_BAD_ARG);
    return Result(writer->WriteAudio(data, static_cast<size_t>(bytes)));
}

// Frees the handle even when closing the file fails, so it must not be used again whatever is
// returned. The status is taken before the delete.
int AVI_close(avi_t* avi) {
    if (!avi) return Fail(AVI_ERR_BAD_ARG);
    const Status status = avi->writer ? avi->writer->Close() : Status::kOk;
    delete avi;
    return Result(status);
}

avi_t* AVI_open_input_file(const char* filename, int /*getIndex*/) {
    Status status = Status::kOk;
    std::unique_ptr<AviReader> reader = AviReader::Open(filename, &status);
    if (!reader) return Result(status), nullptr;
    avi_t* avi = new (std::nothrow) avi_t;
    if (!avi) return Fail(AVI_ERR_NO_MEM), nullptr;
    avi->reader = std::move(reader);
    Fail(AVI_ERR_NONE);
    return avi;
}

// Like the other getters below, it returns -1 for a null or writing handle and leaves the stored
// error alone on success, so check the return value first.
long AVI_video_frames(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? static_cast<long>(reader->Frames()) : -1;
}

int AVI_video_width(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? reader->Width() : -1;
}

int AVI_video_height(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? reader->Height() : -1;
}

double AVI_frame_rate(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? reader->FrameRate() : -1;
}

// Returns an empty string, not null, for a handle it cannot read; the stored error tells that case
// apart.
const char* AVI_video_compressor(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? reader->Compressor() : "";
}

int AVI_audio_channels(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? reader->Audio().channels : -1;
}

long AVI_audio_rate(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? reader->Audio().sampleRate : -1;
}

int AVI_audio_bits(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? reader->Audio().bits : -1;
}

int AVI_audio_format(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? reader->Audio().formatTag : -1;
}

// Back in thousands of bits per second, rounded down: 128000 gives 128.
long AVI_audio_mp3rate(avi_t* avi) {
    AviReader* reader = Reader(avi);
    return reader ? reader->Audio().bitRate / 1000 : -1;
}

// Moves video and audio to the same frame. Frame numbers start at 0, so a value equal to the frame
// count is refused and the old positions stay.
int AVI_set_video_position(avi_t* avi, long frame) {
    AviReader* reader = Reader(avi);
    if (!reader) return -1;
    if (frame < 0 || frame >= reader->Frames()) return Fail(AVI_ERR_BAD_ARG);
    // A frame whose audio was read in part is read from its first piece again.
    avi->videoPosition = avi->audioPosition = frame;
    avi->audioPiece = 0;
    avi->audioPending = false;
    return Fail(AVI_ERR_NONE);
}

// Asks about any given frame without moving the read positions.
long AVI_frame_size(avi_t* avi, long frame) {
    AviReader* reader = Reader(avi);
    if (!reader) return -1;
    size_t size = 0;
    if (Result(reader->FrameSize(frame, &size)) != 0) return -1;
    return static_cast<long>(size);
}

// Reads at the video position and leaves the audio position alone. On failure the position does
// not move, so the same frame can be requested again, for example with a larger buffer. keyframe
// may be null.
long AVI_read_frame(avi_t* avi, char* vidbuf, long bufsize, int* keyframe) {
    AviReader* reader = Reader(avi);
    if (!reader) return -1;
    if (bufsize < 0) return Fail(AVI_ERR_BAD_ARG);
    size_t size = 0;
    bool key = false;
    if (Result(reader->ReadFrame(avi->videoPosition, vidbuf, static_cast<size_t>(bufsize), &size, &key)) != 0)
        return -1;
    ++avi->videoPosition;
    if (keyframe) *keyframe = key ? 1 : 0;
    return static_cast<long>(size);
}

// Returns the audio of one frame piece by piece. If frame 4 has two pieces, the first call returns
// piece 0 and sets audioPiece to 1; the second returns piece 1 and moves on to frame 5, piece 0.
long AVI_read_audio(avi_t* avi, char* audbuf, long bytes) {
    AviReader* reader = Reader(avi);
    if (!reader) return -1;
    if (bytes < 0) return Fail(AVI_ERR_BAD_ARG);
    // No audio stream and the end of the file both give 0 with no error.
    if (!reader->HasAudio() || avi->audioPosition >= reader->Frames()) return Fail(AVI_ERR_NONE);
    size_t size = 0;
    // A null buffer only asks for the size of the next piece. With a capacity of 0, a
    // buffer-too-small result is expected and cleared; other errors are returned, and the position
    // stays.
    if (!audbuf) {
        if (Result(reader->ReadAudio(avi->audioPosition, avi->audioPiece, nullptr, 0, &size)) != 0 &&
            AVI_errno != AVI_ERR_BUFFER)
            return -1;
        return Fail(AVI_ERR_NONE), static_cast<long>(size);
    }
    if (Result(reader->ReadAudio(avi->audioPosition, avi->audioPiece, audbuf, static_cast<size_t>(bytes), &size)) !=
        0)
        return -1;
    // A frame with pieces left keeps the position; the next call reads its next piece, whatever
    // pictures are read in between.
    avi->audioPending = reader->MoreAudio(avi->audioPosition, avi->audioPiece);
    if (avi->audioPending) {
        ++avi->audioPiece;
    } else {
        ++avi->audioPosition;
        avi->audioPiece = 0;
    }
    return static_cast<long>(size);
}

// Tells whether the last audio read left pieces of its frame behind, so a caller can loop until it
// gives 0. A handle that cannot be read also gives 0, but with the error set.
int AVI_audio_pending(avi_t* avi) {
    return Reader(avi) && avi->audioPending ? 1 : 0;
}
