#include "AviOutput.h"

#include "Adts.h"

namespace media {

AviOutput::~AviOutput() {
    Close(false);
}

bool AviOutput::Create(const char* target) {
    Close(false);
    if (!target_.Begin(target)) return false;
    avi_ = AVI_open_output_file(target_.Path().c_str());
    if (!avi_) target_.Discard();
    return avi_ != nullptr;
}

bool AviOutput::SetFormats(int width, int height, double frameRate, const char* fourcc, const AviAudioFormat* audio) {
    if (!avi_ || AVI_set_video(avi_, width, height, frameRate, fourcc) != 0) return false;
    aac_ = audio && audio->format == kWaveFormatAac;
    return !audio || AVI_set_audio(avi_, audio->channels, audio->rate, audio->bits, audio->format,
                                   audio->mp3rate) == 0;
}

bool AviOutput::SetVideoRate(uint32_t rate, uint32_t scale) {
    return avi_ && AVI_set_video_rate(avi_, rate, scale) == 0;
}

bool AviOutput::WriteVideo(const uint8_t* data, long length, bool key) {
    return avi_ && AVI_write_frame(avi_, reinterpret_cast<const char*>(data), length, key ? 1 : 0) == 0;
}

bool AviOutput::WriteAudio(const uint8_t* data, long length) {
    if (!avi_) return false;
    while (aac_ && length > 0) {
        const long frame = AdtsFrameLength(data, length);
        if (frame == 0 || frame == length) break;  // the rest in one chunk
        if (AVI_write_audio(avi_, reinterpret_cast<const char*>(data), frame) != 0) return false;
        data += frame;
        length -= frame;
    }
    return AVI_write_audio(avi_, reinterpret_cast<const char*>(data), length) == 0;
}

bool AviOutput::Close(bool keep) {
    if (!avi_) {
        target_.Discard();
        return !keep;
    }
    const bool finished = AVI_close(avi_) == 0;
    avi_ = nullptr;
    if (keep && finished) return target_.Commit();
    target_.Discard();
    return !keep;
}

}  // namespace media
