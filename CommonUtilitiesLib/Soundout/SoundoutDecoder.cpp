#include "SoundoutDecoder.h"

#include "Soundout.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <cstring>

namespace soundout {

namespace {
constexpr int kPcmSamples = SoundoutDecoder::kPcmBytes / SoundoutDecoder::kBytesPerSample;
}

// A resampler from the frame's own layout, format and rate to 16-bit stereo at the output rate.
// Made again whenever the stream changes, so that a format that misstates the stream cannot make
// the conversion read planes the frame does not have.
struct SoundoutDecoder::Resampler {
    SwrContext* context = nullptr;
    AVChannelLayout layout{};
    int format = -1;
    int rate = 0;

    ~Resampler() {
        swr_free(&context);
        av_channel_layout_uninit(&layout);
    }

    bool For(const AVFrame& frame, int outputRate) {
        AVChannelLayout in{};
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, frame.ch_layout.nb_channels > 0 ? frame.ch_layout.nb_channels : 1);
        else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0)
            return false;
        if (context && format == frame.format && rate == frame.sample_rate &&
            av_channel_layout_compare(&layout, &in) == 0) {
            av_channel_layout_uninit(&in);
            return true;
        }
        swr_free(&context);
        av_channel_layout_uninit(&layout);
        layout = in;
        format = frame.format;
        rate = frame.sample_rate;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_S16, outputRate, &layout,
                                static_cast<AVSampleFormat>(format), rate, 0, nullptr) < 0 ||
            !context) {
            Trace("Error in swr_alloc_set_opts().\n");
            swr_free(&context);
            return false;
        }
        if (swr_init(context) < 0) {
            Trace("Error in swr_init().\n");
            swr_free(&context);
            return false;
        }
        return true;
    }
};

SoundoutDecoder::~SoundoutDecoder() {
    Close();
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    av_free(m_pcm);
}

bool SoundoutDecoder::Allocate() {
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    m_pcm = static_cast<uint8_t*>(av_mallocz(kPcmBytes));
    return m_packet && m_frame && m_pcm;
}

int SoundoutDecoder::Open(int codec, int sampleRate, int channels) {
    Close();
    m_outputRate = sampleRate;
    const AVCodec* aac = codec == SOUNDOUT_CODEC_AAC ? avcodec_find_decoder(AV_CODEC_ID_AAC) : nullptr;
    if (!aac) return SOUNDOUT_ERR_DECODER;
    AVCodecContext* decoder = avcodec_alloc_context3(aac);
    if (!decoder) return SOUNDOUT_ERR_DECODER;
    decoder->codec_type = AVMEDIA_TYPE_AUDIO;
    decoder->sample_rate = sampleRate;
    if (channels > 0) av_channel_layout_default(&decoder->ch_layout, channels);
    decoder->sample_fmt = AV_SAMPLE_FMT_S16;
    decoder->time_base = AVRational{1, sampleRate > 0 ? sampleRate : 1};
    decoder->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (avcodec_open2(decoder, aac, nullptr) < 0) {
        Trace("can't open avcodec_open2.\n");
        avcodec_free_context(&decoder);
        return SOUNDOUT_ERR_DECODER;
    }
    m_decoder = decoder;
    m_resampler = new Resampler;
    return SOUNDOUT_OK;
}

void SoundoutDecoder::Close() {
    avcodec_free_context(&m_decoder);
    delete m_resampler;
    m_resampler = nullptr;
}

bool SoundoutDecoder::Decode(const char* data, int length, const std::function<bool(int bytes)>& onSamples) {
    if (!m_decoder || !data || length <= 0) return true;
    m_packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
    m_packet->size = length;
    int rc = avcodec_send_packet(m_decoder, m_packet);
    av_packet_unref(m_packet);
    if (rc < 0) {
        Trace("Error in decoding audio frame.\n");
        return true;
    }
    for (;;) {
        rc = avcodec_receive_frame(m_decoder, m_frame);
        if (rc < 0) {
            if (rc != AVERROR(EAGAIN)) Trace("Error in decoding audio frame.\n");
            return true;
        }
        const bool go = Convert(onSamples);
        av_frame_unref(m_frame);
        if (!go) return false;
    }
}

bool SoundoutDecoder::Convert(const std::function<bool(int bytes)>& onSamples) {
    Trace("got frame!\n");
    if (!m_resampler->For(*m_frame, m_outputRate)) return true;
    std::memset(m_pcm, 0, kPcmBytes);
    uint8_t* out[1] = {m_pcm};
    const int samples = swr_convert(m_resampler->context, out, kPcmSamples,
                                    const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
    if (samples <= 0) return true;
    return onSamples(samples * kBytesPerSample);
}

}  // namespace soundout
