#pragma once
// Writing an AVI file through the AVI kit: the formats are set before the first chunk, then video
// and audio chunks in file order. The file is written under a temporary name and takes the
// target's name when it is closed complete.
#include "AviInput.h"
#include "MediaTarget.h"
#include "avilib.h"

namespace media {

class AviOutput {
public:
    AviOutput() = default;
    ~AviOutput();  // discards an output that was not closed
    AviOutput(const AviOutput&) = delete;
    AviOutput& operator=(const AviOutput&) = delete;

    // Makes the file under its temporary name; false when it cannot be made.
    bool Create(const char* target);
    bool IsOpen() const { return avi_ != nullptr; }
    // The video format, and the audio format when one is given; before the first chunk.
    bool SetFormats(int width, int height, double frameRate, const char* fourcc, const AviAudioFormat* audio);
    // The video rate as rate / scale, also after chunks were written: the headers get it at close.
    bool SetVideoRate(uint32_t rate, uint32_t scale);
    bool WriteVideo(const uint8_t* data, long length, bool key);
    // AAC given as ADTS frames goes in one frame a chunk, as variable-rate AVI audio is timed in
    // chunks; other audio goes in as given.
    bool WriteAudio(const uint8_t* data, long length);
    // Finishes the file (its index and headers). With keep, a file finished whole takes the
    // target's name; else, or when it could not be finished, it goes. False when it could not be
    // finished or named.
    bool Close(bool keep);

private:
    avi_t* avi_ = nullptr;
    TargetFile target_;
    bool aac_ = false;
};

}  // namespace media
