#include "AviInput.h"

#include <sys/stat.h>

#include <algorithm>

namespace media {

bool AviInput::Open(const char* path) {
    Close();
    avi_ = path ? AVI_open_input_file(path, 1) : nullptr;
    if (!avi_) return false;
    struct stat st {};
    fileSize_ = stat(path, &st) == 0 ? int64_t(st.st_size) : 0;
    return true;
}

void AviInput::Close() {
    if (avi_) AVI_close(avi_);
    avi_ = nullptr;
    fileSize_ = 0;
}

namespace {
// Rates outside these are no file's own: fewer than a picture a day, or a million a second.
bool UsableRate(double rate) {
    return rate >= 1.0 / 86400 && rate < 1e6;
}
}  // namespace

int AviInput::FrameRate() const {
    const double rate = AVI_frame_rate(avi_);
    // Cut to a whole number the way a conversion to int does, without its undefined cases.
    return UsableRate(rate) ? int(rate) : 25;
}

double AviInput::ExactFrameRate() const {
    const double rate = AVI_frame_rate(avi_);
    return UsableRate(rate) ? rate : 0;
}

bool AviInput::Audio(AviAudioFormat* format) const {
    format->channels = AVI_audio_channels(avi_);
    format->rate = AVI_audio_rate(avi_);
    format->bits = AVI_audio_bits(avi_);
    format->format = AVI_audio_format(avi_);
    format->mp3rate = AVI_audio_mp3rate(avi_);
    return format->channels > 0 && format->rate > 0;
}

void AviInput::Fit(std::vector<uint8_t>& buffer, long size) const {
    if (size <= long(buffer.size()) || size > fileSize_) return;
    try {
        buffer.resize(size_t(size));
    } catch (...) {
        // The read then fails for want of room and the chunk is passed over.
    }
}

long AviInput::ReadFrame(long i, std::vector<uint8_t>& buffer, int* key) {
    *key = 0;
    if (AVI_set_video_position(avi_, i) != 0) return -1;
    Fit(buffer, AVI_frame_size(avi_, i));
    return AVI_read_frame(avi_, reinterpret_cast<char*>(buffer.data()), long(buffer.size()), key);
}

long AviInput::ReadAudio(std::vector<uint8_t>& buffer) {
    Fit(buffer, AVI_read_audio(avi_, nullptr, 0));
    return AVI_read_audio(avi_, reinterpret_cast<char*>(buffer.data()), long(buffer.size()));
}

bool AviInput::ReadBroke() {
    return AVI_errno == AVI_ERR_READ || AVI_errno == AVI_ERR_NO_MEM;
}

bool AviInput::PrepareBuffer(std::vector<uint8_t>& buffer) const {
    try {
        buffer.resize(size_t(fileSize_ > 0 ? std::min<int64_t>(kFrameBuffer, fileSize_) : kFrameBuffer));
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace media
