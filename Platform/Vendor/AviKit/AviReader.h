#pragma once
// The AVI reader under the avilib shape: libavformat's AVI demuxer without parsers, so that a frame
// is exactly one video chunk of the file. Frames are read by number; the audio chunks that lie
// between a video chunk and the next one belong to that frame (those before the first video chunk
// belong to frame 0). Reading in order needs no seeking; other orders seek through the index.
// AAC stored raw, with its configuration in the stream format (as ffmpeg writes it), is read as
// ADTS frames: a frame's audio chunks read together stay decodable, and so does each of them
// wherever it goes. AAC whose configuration ADTS cannot carry is read as stored.
// A frame's audio is held in pieces of about kAudioPiece bytes each, so that sound that runs far
// past the pictures (all of it after the last video chunk) is not held at once. A piece ends on a
// whole ADTS frame of AAC or a whole block of PCM, even inside a chunk (damaged frames and junk
// between frames stay in a piece as stored); the frame's last piece holds what is left.
#include "AviWriter.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace avikit {

// What the reader knows of how a demuxer looks for its next chunk, from the chunks it handed over:
// where the data of the last one starts (the demuxer's own start: 0), the type letters of the last
// picture and sound chunk (-1: none yet), and after a move, whether it may still drop sound chunks
// and up to where it drops picture chunks (those before where it was sent).
struct DemuxerLook {
    int64_t lastPacket = 0;
    int type[2] = {-1, -1};
    bool dropSound = false;
    int64_t videoFrom = -1;
    std::vector<int> others;  // type letters the dropped streams had last, by stream (-1: none)
    // How many chunks of each stream the demuxer took since it opened, by stream (none yet: 0), as
    // the reader counted them; a count it lost is taken as many. While a stream has had only a few,
    // the demuxer takes a chunk of it with any type letters, wherever it finds one.
    std::vector<int> taken;
};

class AviReader {
public:
    static std::unique_ptr<AviReader> Open(const char* path, Status* status);
    ~AviReader();
    AviReader(const AviReader&) = delete;
    AviReader& operator=(const AviReader&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    double FrameRate() const { return frameRate_; }
    const char* Compressor() const { return compressor_; }
    int64_t Frames() const { return frames_; }
    bool HasAudio() const { return audioIndex_ >= 0; }
    const AudioFormat& Audio() const { return audio_; }

    // The chunk size of a frame (0 for an empty or dropped frame).
    Status FrameSize(int64_t frame, size_t* size);
    // Reads the frame into `buffer`; kBuffer when it holds less than the frame (`*size` then tells
    // how much is needed). A null buffer with capacity 0 only asks for the size.
    Status ReadFrame(int64_t frame, void* buffer, size_t capacity, size_t* size, bool* key);
    // Piece `piece` (from 0) of the frame's audio, its chunks concatenated; same buffer rules as
    // ReadFrame. Reading pictures in between does not change which bytes a piece holds.
    Status ReadAudio(int64_t frame, size_t piece, void* buffer, size_t capacity, size_t* size);
    // Whether the frame's audio has pieces after `piece`, the one just read.
    bool MoreAudio(int64_t frame, size_t piece) const {
        return current_.frame == frame && current_.piece == piece && current_.moreAudio;
    }

    static constexpr size_t kAudioPiece = size_t(1) << 20;

private:
    struct Record {
        int64_t frame = -1;         // the video frame of this record
        AVPacket* video = nullptr;  // its chunk; null past the last chunk
        std::vector<uint8_t> audio;  // one piece of its audio
        std::vector<uint8_t> carry;  // the next piece's start: the unit cut off this one's end
        size_t piece = 0;            // which piece of its audio `audio` is
        bool moreAudio = false;      // audio of this frame is left (in carry or in the file)
        bool audioRead = false;      // the sound reader has had this frame's audio
    };

    AviReader() = default;
    Status OpenFile();
    void CloseFile();
    Status Rewind(bool reopen = true);
    Status SeekTo(int64_t frame);
    Status LoadNext();
    // Reads the current frame's audio chunks up to the next video chunk, or up to a piece.
    Status FillAudio();
    // Drops the piece at hand and reads the next piece of the same frame.
    Status NextAudioPiece();
    // The record of the frame with the piece at hand, or null when the frame has no such piece.
    Status FindAudio(int64_t frame, size_t piece, const Record** record);
    // Where a full piece is cut: after its last whole unit, or at its end when none is known.
    size_t WholeUnits(const std::vector<uint8_t>& audio) const;
    // Keeps the audio of the frame at hand, read past by the pictures before the sound reader had
    // it, so that it is not sought again.
    void HoldAudio();
    // The record of the frame, or null for a frame without a chunk.
    Status Find(int64_t frame, const Record** record);
    // Next packet of the video or the chosen audio stream, from the file's reader or another.
    int ReadPacket(AVPacket* packet, AVFormatContext* from = nullptr);
    // Looks at the chunk headers from where the demuxer stands up to the chunk it reads next
    // (past stray bytes, as it goes): a sound chunk too large to hold is refused before the
    // demuxer reads it whole, whatever the index said of it. 0, or the refusal.
    int SoundChunkAhead(AVFormatContext* ctx);
    // Drops the spans the look ahead found clean.
    void ForgetClean();
    DemuxerLook& LookOf(const AVFormatContext* ctx) { return ctx == preroll_ ? prerollLook_ : look_; }
    // A second reader of the file from its start, for the first frame's sound before its picture.
    Status OpenPreroll();
    void ClosePreroll();
    // An audio packet's bytes onto a frame's audio (with an ADTS header where raw AAC gets one).
    void AppendAudio(std::vector<uint8_t>& audio, const AVPacket* packet) const;
    int64_t FrameOf(const AVPacket* packet);
    Status CountFrames();

    std::string path_;
    AVFormatContext* ctx_ = nullptr;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    int width_ = 0;
    int height_ = 0;
    double frameRate_ = 0;
    char compressor_[5] = {};
    int64_t frames_ = 0;
    AudioFormat audio_;
    // The ADTS fields of raw AAC from its configuration; profile -1 when it gets no ADTS header.
    int adtsProfile_ = -1;
    int adtsRateIndex_ = 0;
    int adtsChannels_ = 0;
    bool aac_ = false;       // the audio is AAC: pieces end on ADTS frames
    // The demuxer hands the sound over a chunk at a time (not PCM cut into blocks): such chunks
    // are looked at before they are read.
    bool soundWhole_ = false;
    // Where the file ends for the demuxer; 0 where sound chunks are not looked at before they
    // are read (no sound, or sound the demuxer reads in blocks).
    int64_t fileEnd_ = 0;
    // Spans (start to end) the look ahead before a read found without a sound chunk too large to
    // hold, from the demuxer's position to the chunk the walk stopped at, and the demuxer they
    // were walked for; forgotten when that demuxer seeks or closes.
    const AVFormatContext* cleanFor_ = nullptr;
    std::map<int64_t, int64_t> clean_;
    DemuxerLook look_;         // ctx_'s
    DemuxerLook prerollLook_;  // preroll_'s
    // The demuxer reads sound chunks in pieces of at most kMaxWholeSoundChunk (the stream header
    // gives a sample size): nothing is held whole. Learnt from a piece, for the open file.
    bool soundInPieces_ = false;
    size_t blockAlign_ = 0;  // PCM's block: pieces end on whole blocks

    // Reads the first frame's sound that lies before its picture, when that is more than a piece:
    // pieces come from it until its first picture, then from ctx_ after that picture.
    AVFormatContext* preroll_ = nullptr;

    Record current_;
    // Whole audio (one piece) of frames read past before their sound was read, oldest first; at
    // most kReadAhead frames and kAudioPiece bytes: past that the oldest go, and their sound is
    // read again from the file.
    std::deque<Record> held_;
    size_t heldBytes_ = 0;
    // A read or memory failure met while reading on: every later read answers it.
    Status broken_ = Status::kOk;
    Status Broke(Status status);
    int64_t previousFrame_ = -1;  // frames between this and current_.frame have no chunk
    AVPacket* next_ = nullptr;    // the first packet of the record after current_
    bool atEnd_ = false;          // the demuxer has nothing more after next_
    int64_t sequence_ = 0;        // frame numbers for packets without a time stamp
    int64_t frameShift_ = 0;      // added to time stamps after a seek: the index's frame less the demuxer's
};

}  // namespace avikit
