#include "AviReader.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace avikit {
namespace {

// Frames ahead of the current one that are reached by reading on rather than seeking.
constexpr int64_t kReadAhead = 32;
constexpr int64_t kPastEnd = std::numeric_limits<int64_t>::max();
// A chunk's id and length before its data.
constexpr int64_t kChunkHeader = 8;
// Sound that the demuxer hands over a chunk at a time (AAC and other frames of varying length;
// PCM it cuts into blocks where the stream header gives a sample size) is held whole: a chunk is believed up
// to this size. Real ones are an audio frame or a few seconds of them, kilobytes; one that claims or holds
// more is a broken or hostile file, refused rather than read into memory of its size.
constexpr int64_t kMaxWholeSoundChunk = int64_t(64) << 20;
// A picture chunk comes whole too: one is believed up to the largest raw picture of 8K (7680 by
// 4320 at 32 bits, 127 MiB). Compressed ones are far smaller.
constexpr int64_t kMaxWholePictureChunk = int64_t(128) << 20;
// The demuxer's answer for such a chunk met while reading.
constexpr int kChunkTooLarge = AVERROR(EFBIG);
// The look ahead keeps the spans it found clean from this length on: shorter ones cost little to
// walk again, and the spans kept stay at most one for every such length of the file.
constexpr int64_t kCleanSpan = 4096;
// The most spans the look ahead keeps: a file's worth would grow with the file.
constexpr size_t kCleanSpans = 1024;

// The longest AAC frame an ADTS header can describe (13 bits of length, the header included).
constexpr size_t kAdtsHeader = 7;
constexpr size_t kMaxAdtsFrame = 8191;

// The line a host sees for a refused chunk: its calls only fail with a read error.
int RefuseChunk(const std::string& path, const char* kind, int64_t at, int64_t size, int64_t bound) {
    av_log(nullptr, AV_LOG_ERROR,
           "AVI %s: %s chunk at byte %lld holds %lld bytes, over the %lld read whole\n", path.c_str(), kind,
           static_cast<long long>(at), static_cast<long long>(size), static_cast<long long>(bound));
    return kChunkTooLarge;
}
int RefuseSoundChunk(const std::string& path, int64_t at, int64_t size) {
    return RefuseChunk(path, "sound", at, size, kMaxWholeSoundChunk);
}
int RefusePictureChunk(const std::string& path, int64_t at, int64_t size) {
    return RefuseChunk(path, "picture", at, size, kMaxWholePictureChunk);
}

// The reader's answer for a demuxer error other than the end of the file.
Status ReadError(int rc) {
    return rc == AVERROR(ENOMEM) ? Status::kMemory : Status::kRead;
}

// The demuxer holds a stream to the type letters of its last chunk (past the first two bytes of
// where it looks) once they came on six of its chunks in a row; up to its sixth chunk it takes one
// with any letters. A count of chunks past this stands for many, or for a count lost.
constexpr int kTakenFreely = 5;
constexpr int kManyTaken = kTakenFreely + 1;

// What a walk learned of a stream from the chunks of it the demuxer takes on its way before the one
// it hands over: the type letters it had last (those of a stream the reader drops; -1: none
// learnt), and how many of its chunks the demuxer took by then (DemuxerLook::taken).
struct Learnt {
    int stream;
    int letters;
    int taken;
};

// What the walk knows of the demuxer it walks for: its streams, the picture and sound stream
// (video -1: the walk hands over nothing and ends only at `to`), and the reader's look (null: none,
// as for a walk of spans at the open).
struct Walk {
    int streams = 0;
    int sound = -1;
    int video = -1;
    const DemuxerLook* look = nullptr;
    // The walk starts from the end of a span found clean, not where the demuxer stands: where the
    // last chunk it read starts is not known there.
    bool fromSpan = false;
    // Where the walk hands back what it learned (null: nowhere), one entry for each stream.
    std::vector<Learnt>* learnt = nullptr;
};

// A stream's number from two digits; 100 (no stream) for anything else.
int StreamOf(const uint8_t* two) {
    return two[0] >= '0' && two[0] <= '9' && two[1] >= '0' && two[1] <= '9'
               ? (two[0] - '0') * 10 + two[1] - '0'
               : 100;
}

// A stream's palette change ("##pc" of up to 256 entries), which the demuxer takes in passing and
// then reads on: not a chunk it hands over.
constexpr int64_t kMaxPalette = 4 + 4 * 256;

// The file's bytes for the walk, read in blocks: small first, as most walks end at the next
// header, then larger as a walk goes on.
class Bytes {
public:
    explicit Bytes(AVIOContext* pb) : pb_(pb) {}
    // False past the end of the file.
    bool Get(int64_t pos, uint8_t* out, int n) {
        if (pos < start_ || pos + n > start_ + int64_t(block_.size())) {
            block_.resize(size_t(want_));
            if (avio_seek(pb_, pos, SEEK_SET) < 0) return false;
            const int got = avio_read(pb_, block_.data(), want_);
            block_.resize(got > 0 ? size_t(got) : 0);
            start_ = pos;
            want_ = std::min(want_ * 2, kMaxBlock);
            if (pos + n > start_ + int64_t(block_.size())) return false;
        }
        std::memcpy(out, block_.data() + (pos - start_), size_t(n));
        return true;
    }

private:
    static constexpr int kMaxBlock = 1 << 16;
    AVIOContext* pb_;
    int want_ = 256;
    int64_t start_ = 0;
    std::vector<uint8_t> block_;
};

// Walks from `from` (where the demuxer stands, looking for its next chunk) up to `to` the way the
// demuxer finds its chunks, without reading their data. From where it looks, it takes a header
// whose length ends within the file (`end`) or one byte past it: it passes over index and filler
// chunks by their length (no pad byte: what follows an odd length is a stray byte), goes into
// lists, passes over palette changes by their entries and time codes by their size, passes over
// empty chunks and other streams' chunks, and takes a picture or sound chunk where it looks first
// (or one byte on) or, further on, with the type letters the stream had (with any while the
// demuxer took only a few of the stream's chunks); it steps over anything else a byte at a time. A
// header one byte on from the data of the last chunk it read with a stream's number one byte on is
// stray. True, with the chunk's place and size, when a sound chunk too large to hold stands on the
// way, or a picture chunk too large to hold that the demuxer reads (`picture` set then). With
// `look.video` (else -1) the walk ends at the chunk the demuxer hands over next, past those it
// drops after a move. `clean` (if given) is set to where the walk ended without finding such a
// chunk; `sure` says whether it went the demuxer's way throughout (where it could not tell, it
// looked on: further than the demuxer goes).
bool FindLargeChunk(AVIOContext* pb, const Walk& look, int64_t from, int64_t to, int64_t end, int64_t* at,
                    int64_t* size, int64_t* clean = nullptr, bool* sure = nullptr, bool* picture = nullptr) {
    if (clean) *clean = from;
    if (sure) *sure = true;
    if (picture) *picture = false;
    const int streams = look.streams, sound = look.sound, video = look.video;
    if (sound < 0 || sound > 99) return false;
    Bytes bytes(pb);
    int64_t sync = from;  // where the demuxer started looking
    const DemuxerLook* demuxer = look.look;
    int64_t lastPacket = demuxer && !look.fromSpan ? demuxer->lastPacket : -1;
    const bool dropSound = demuxer && demuxer->dropSound;
    const int64_t videoFrom = demuxer ? demuxer->videoFrom : -1;
    // What is known of a stream: learnt on this walk, or before it.
    const auto learnt = [&](int n) -> Learnt* {
        if (!look.learnt) return nullptr;
        for (Learnt& l : *look.learnt)
            if (l.stream == n) return &l;
        return nullptr;
    };
    const auto lettersOf = [&](int n) {
        if (const Learnt* l = learnt(n); l && l->letters >= 0) return l->letters;
        return size_t(n) < demuxer->others.size() ? demuxer->others[size_t(n)] : -1;
    };
    // Counted only from where the demuxer stands, for a walk that hands back what it learnt.
    const bool counting = demuxer && look.learnt && !look.fromSpan;
    const auto takenOf = [&](int n) {
        if (!counting) return kManyTaken;
        if (const Learnt* l = learnt(n)) return l->taken;
        return size_t(n) < demuxer->taken.size() ? demuxer->taken[size_t(n)] : 0;
    };
    // The demuxer takes a chunk of the stream: with its letters where they are a dropped stream's.
    const auto take = [&](int n, int letters) {
        if (!look.learnt) return;
        const int taken = std::min(takenOf(n) + 1, kManyTaken);
        if (Learnt* l = learnt(n)) {
            l->taken = taken;
            if (letters >= 0) l->letters = letters;
        } else {
            look.learnt->push_back({n, letters, taken});
        }
    };
    const auto unsure = [&] {
        if (sure) *sure = false;
    };
    for (int64_t h = from; h + kChunkHeader <= to;) {
        uint8_t d[kChunkHeader];
        if (!bytes.Get(h, d, int(kChunkHeader))) break;
        const int64_t length = int64_t(d[4]) | int64_t(d[5]) << 8 | int64_t(d[6]) << 16 | int64_t(d[7]) << 24;
        const int n = StreamOf(d);
        const bool low = d[2] < 0x80 && d[3] < 0x80;
        const bool typed = !(d[2] == 'i' && d[3] == 'x') && !(d[2] == 'w' && d[3] == 'c') &&
                           !(d[2] == 'p' && d[3] == 'c' && length <= kMaxPalette);
        // Sound by its number, or a picture's number with sound's letters, which the demuxer
        // takes for sound when the streams are a picture and a sound.
        const bool soundChunk =
            typed && (n == sound || (n == 0 && video == 0 && sound == 1 && d[2] == 'w' && d[3] == 'b'));
        // A header whose length runs past the file is stray bytes to the demuxer, whatever it claims.
        if (h + kChunkHeader - 1 + length > end || d[0] > 127) {
            ++h;
            continue;
        }
        if (soundChunk && low && length > kMaxWholeSoundChunk) {
            *at = h;
            *size = length;
            return true;
        }
        if ((d[0] == 'i' && d[1] == 'x' && StreamOf(d + 2) < streams) || !std::memcmp(d, "JUNK", 4) ||
            !std::memcmp(d, "idx1", 4) || !std::memcmp(d, "indx", 4)) {
            h = sync = h + kChunkHeader + length;
            continue;
        }
        if (!std::memcmp(d, "LIST", 4)) {
            h = sync = h + kChunkHeader + 4;  // into the list, past its type
            continue;
        }
        if (StreamOf(d + 1) < streams) {
            if (lastPacket < 0) {
                unsure();
                ++h;
                continue;
            }
            if (((h + kChunkHeader - 1 - lastPacket) & 1) == 0) {
                ++h;
                continue;
            }
        }
        if (n < streams && d[2] == 'i' && d[3] == 'x') {
            h = sync = h + kChunkHeader + length;
            continue;
        }
        if (n < streams && d[2] == 'w' && d[3] == 'c') {
            h = sync = h + kChunkHeader + 56;
            continue;
        }
        if (n >= streams) {
            ++h;
            continue;
        }
        if (d[2] == 'p' && d[3] == 'c' && length <= kMaxPalette) {
            // First entry, count and flags, then the entries: as many as the count says (256
            // for none), whatever the length says.
            uint8_t first[2];
            if (!bytes.Get(h + kChunkHeader, first, 2)) break;
            const int last = (first[0] + first[1] - 1) & 0xFF;
            const int entries = last >= first[0] ? last - first[0] + 1 : 0;
            h = sync = h + kChunkHeader + 4 + 4 * entries;
            continue;
        }
        if (!low) {
            ++h;  // a stream's type letters are always below 128
            continue;
        }
        const int kind = n == video ? 0 : soundChunk ? 1 : -1;
        const int letters = d[2] << 8 | d[3];
        // Letters of the dropped streams are kept only where the walk hands them back.
        const bool other = kind < 0 && demuxer && look.learnt;
        // The demuxer takes a chunk with the type letters its stream had last wherever it stands.
        const int known = kind >= 0 ? (demuxer ? demuxer->type[kind] : -1) : other ? lettersOf(n) : -1;
        // The stream the demuxer takes the chunk for.
        const int stream = kind == 1 ? sound : n;
        if (h >= sync + 2 && known != letters && takenOf(stream) > kTakenFreely) {
            // Taken only while the stream is new to the demuxer: look on, as when it is not.
            unsure();
            ++h;
            continue;
        }
        // The demuxer reads a picture chunk whole, also one it drops after a move.
        if (kind == 0 && length > kMaxWholePictureChunk) {
            *at = h;
            *size = length;
            if (picture) *picture = true;
            return true;
        }
        const bool dropped = video < 0 || (kind == 1 && dropSound) || (kind == 0 && h < videoFrom);
        // The chunk handed over is counted by the reader as it comes.
        if (kind < 0 || length == 0 || dropped) take(stream, other ? letters : -1);
        if (kind < 0 || length == 0) {
            // Another stream's chunk, or an empty one: passed over.
            h = sync = h + kChunkHeader + length;
            continue;
        }
        if (!dropped) {
            if (clean) *clean = h;
            return false;
        }
        lastPacket = h + kChunkHeader;
        h = sync = h + kChunkHeader + length;
    }
    if (clean) *clean = to;
    return false;
}

// The sample size that the header of stream `stream` gives, found as the demuxer numbers the
// streams: the stream headers ("strh") before the movie data in file order, going into lists and
// not counting padding streams ("pads"). -1 when the walk does not come to it.
int64_t StreamSampleSize(AVIOContext* pb, int stream) {
    // A header chunk longer than this ends the demuxer's walk of the headers.
    constexpr int64_t kMaxHeaderChunk = 1000000;
    // The sample size's place in a stream header: after type, handler, flags, priority, language,
    // initial frames, scale, rate, start, length, buffer size and quality.
    constexpr int64_t kSampleSizeAt = 44;
    const int64_t end = avio_size(pb);
    int seen = -1;
    for (int64_t pos = 12; end < 0 || pos + kChunkHeader <= end;) {
        uint8_t id[4];
        if (avio_seek(pb, pos, SEEK_SET) < 0 || avio_read(pb, id, 4) != 4) return -1;
        const int64_t length = avio_rl32(pb);
        uint8_t type[4];
        if (avio_feof(pb) || avio_read(pb, type, 4) != 4) return -1;
        if (!std::memcmp(id, "LIST", 4)) {
            if (!std::memcmp(type, "movi", 4)) return -1;
            // The demuxer reads these lists through; it goes into others.
            pos += !std::memcmp(type, "INFO", 4) || !std::memcmp(type, "ncdt", 4) ? kChunkHeader + length
                                                                                  : kChunkHeader + 4;
            continue;
        }
        if (!std::memcmp(id, "strh", 4) && std::memcmp(type, "pads", 4) && ++seen == stream) {
            if (length < kSampleSizeAt + 4 || avio_seek(pb, pos + kChunkHeader + kSampleSizeAt, SEEK_SET) < 0)
                return -1;
            const int64_t size = avio_rl32(pb);
            return avio_feof(pb) ? -1 : size;
        }
        if (length > kMaxHeaderChunk && std::memcmp(id, "strh", 4)) return -1;
        pos += kChunkHeader + length + (length & 1);
    }
    return -1;
}

bool IsAdts(const uint8_t* data, size_t size) {
    return size >= kAdtsHeader && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
}

// The ADTS fields of an AudioSpecificConfig: an object type ADTS names (1 to 4), a sampling
// frequency by index and a channel configuration of 1 to 7. False for anything else.
bool AdtsFieldsOf(const uint8_t* config, int size, int* profile, int* rateIndex, int* channels) {
    if (!config || size < 2) return false;
    const int objectType = config[0] >> 3;
    *rateIndex = ((config[0] & 7) << 1) | (config[1] >> 7);
    *channels = (config[1] >> 3) & 0x0F;
    *profile = objectType - 1;
    return objectType >= 1 && objectType <= 4 && *rateIndex < 13 && *channels >= 1 && *channels <= 7;
}

}  // namespace

std::unique_ptr<AviReader> AviReader::Open(const char* path, Status* status) {
    *status = Status::kBadArg;
    if (!path || !*path) return nullptr;
    std::unique_ptr<AviReader> reader(new (std::nothrow) AviReader);
    if (!reader) {
        *status = Status::kMemory;
        return nullptr;
    }
    reader->path_ = path;
    if ((*status = reader->OpenFile()) != Status::kOk) return nullptr;

    AVStream* st = reader->ctx_->streams[reader->videoIndex_];
    reader->width_ = st->codecpar->width;
    reader->height_ = std::abs(st->codecpar->height);
    if (st->time_base.num > 0 && st->time_base.den > 0)
        reader->frameRate_ = static_cast<double>(st->time_base.den) / st->time_base.num;
    const uint32_t tag = st->codecpar->codec_tag;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        if (!c) break;
        reader->compressor_[i] = c;
    }
    if (reader->audioIndex_ >= 0) {
        const AVCodecParameters* par = reader->ctx_->streams[reader->audioIndex_]->codecpar;
        AudioFormat& a = reader->audio_;
        a.channels = par->ch_layout.nb_channels;
        a.sampleRate = par->sample_rate;
        a.bits = par->bits_per_coded_sample;
        a.formatTag = static_cast<int>(par->codec_tag);
        a.bitRate = static_cast<int>(std::min<int64_t>(par->bit_rate, INT32_MAX));
        a.blockAlign = par->block_align;
        reader->aac_ = par->codec_id == AV_CODEC_ID_AAC;
        // PCM and ADPCM come in blocks of block_align bytes, which a piece does not split.
        if (par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_AMR_NB &&
            par->block_align > 1)
            reader->blockAlign_ = static_cast<size_t>(par->block_align);
        if (par->codec_id == AV_CODEC_ID_AAC &&
            !AdtsFieldsOf(par->extradata, par->extradata_size, &reader->adtsProfile_, &reader->adtsRateIndex_,
                          &reader->adtsChannels_))
            reader->adtsProfile_ = -1;
        // The demuxer cuts a chunk into blocks only when the stream header gives a sample size (it
        // takes the block's for any other); without one, PCM too comes a chunk at a time. A header
        // the walk does not find is taken as giving none.
        reader->soundWhole_ = true;
        if (reader->blockAlign_ > 1) {
            AVIOContext* pb = reader->ctx_->pb;
            const int64_t here = avio_tell(pb);
            reader->soundWhole_ = StreamSampleSize(pb, reader->audioIndex_) <= 0;
            if (here < 0 || avio_seek(pb, here, SEEK_SET) < 0) {
                *status = Status::kRead;
                return nullptr;
            }
        }
    }

    // A demuxer that reads by the index (a file not interleaved, or one that says so) takes the
    // chunks of every stream with index entries, the streams the reader drops too, each whole by
    // its index size: such a chunk too large to hold is refused before any is read.
    for (unsigned i = 0; i < reader->ctx_->nb_streams; ++i) {
        if (int(i) == reader->videoIndex_ || int(i) == reader->audioIndex_) continue;
        AVStream* other = reader->ctx_->streams[i];
        const int chunks = avformat_index_get_entries_count(other);
        for (int c = 0; c < chunks; ++c) {
            const AVIndexEntry* e = avformat_index_get_entry(other, c);
            if (e && e->size > kMaxWholeSoundChunk) {
                RefuseSoundChunk(reader->path_, e->pos, e->size);
                *status = Status::kRead;
                return nullptr;
            }
        }
    }
    // The index tells every picture chunk's length before any is read.
    {
        AVStream* picture = reader->ctx_->streams[reader->videoIndex_];
        const int chunks = avformat_index_get_entries_count(picture);
        for (int i = 0; i < chunks; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(picture, i);
            if (e && e->size > kMaxWholePictureChunk) {
                RefusePictureChunk(reader->path_, e->pos, e->size);
                *status = Status::kRead;
                return nullptr;
            }
        }
    }
    // And every sound chunk's.
    if (reader->audioIndex_ >= 0) {
        AVStream* sound = reader->ctx_->streams[reader->audioIndex_];
        const int chunks = avformat_index_get_entries_count(sound);
        for (int i = 0; i < chunks; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(sound, i);
            if (e && e->size > kMaxWholeSoundChunk && reader->soundWhole_) {
                RefuseSoundChunk(reader->path_, e->pos, e->size);
                *status = Status::kRead;
                return nullptr;
            }
        }
    }
    // Where the index tells of no sound chunk over a span longer than the bound (no index, one
    // cut off, or one giving a chunk a smaller size than its header), the span's chunk headers
    // are read before the demuxer reads a chunk there whole, so that such a file is refused at
    // its open. A header in a shorter span can still claim more than the index gives its chunk:
    // that one is met by the look ahead before each read (SoundChunkAhead).
    if (reader->soundWhole_) {
        AVIOContext* pb = reader->ctx_->pb;
        const int64_t start = avio_tell(pb);
        const int64_t end = avio_size(pb);
        // The demuxer takes a chunk whose length ends within the file or within what its RIFF
        // header claims, whichever is further.
        reader->fileEnd_ = end;
        if (start >= 0 && avio_seek(pb, 4, SEEK_SET) >= 0) {
            const int64_t riff = avio_rl32(pb);
            if (!avio_feof(pb)) reader->fileEnd_ = std::max(end, riff + kChunkHeader);
        }
        AVStream* sound = reader->ctx_->streams[reader->audioIndex_];
        const int chunks = avformat_index_get_entries_count(sound);
        std::vector<int64_t> bounds;
        bounds.reserve(static_cast<size_t>(chunks) + 2);
        bounds.push_back(start);
        for (int i = 0; i < chunks; ++i)
            if (const AVIndexEntry* e = avformat_index_get_entry(sound, i);
                e && e->pos > start && e->pos < end)
                bounds.push_back(e->pos);
        bounds.push_back(end);
        if (!std::is_sorted(bounds.begin(), bounds.end())) std::sort(bounds.begin(), bounds.end());
        int64_t at = 0, size = 0;
        Walk span;
        span.streams = static_cast<int>(reader->ctx_->nb_streams);
        span.sound = reader->audioIndex_;
        for (size_t i = 0; start >= 0 && i + 1 < bounds.size(); ++i)
            if (bounds[i + 1] - bounds[i] > kMaxWholeSoundChunk &&
                FindLargeChunk(pb, span, bounds[i], bounds[i + 1], reader->fileEnd_, &at, &size)) {
                RefuseSoundChunk(reader->path_, at, size);
                *status = Status::kRead;
                return nullptr;
            }
        if (start >= 0 && avio_seek(pb, start, SEEK_SET) < 0) {
            *status = Status::kRead;
            return nullptr;
        }
    }
    // The index gives the frame count; a file without one is counted by reading it once.
    const int entries = avformat_index_get_entries_count(st);
    if (entries > 0) {
        const AVIndexEntry* last = avformat_index_get_entry(st, entries - 1);
        reader->frames_ = last && last->timestamp >= 0 ? last->timestamp + 1 : entries;
        if (st->duration != AV_NOPTS_VALUE && st->duration > reader->frames_) reader->frames_ = st->duration;
        *status = reader->Rewind(false);
    } else {
        *status = reader->CountFrames();
    }
    // Every frame, a dropped one too, takes at least a chunk header of 8 bytes in the file: a
    // count past that comes from a broken header or index, and would have a reader walk billions
    // of empty frames.
    const int64_t bytes = reader->ctx_ ? avio_size(reader->ctx_->pb) : -1;
    if (bytes > 0) reader->frames_ = std::min(reader->frames_, bytes / 8);
    return *status == Status::kOk ? std::move(reader) : nullptr;
}

AviReader::~AviReader() {
    CloseFile();
}

Status AviReader::OpenFile() {
    ctx_ = avformat_alloc_context();
    if (!ctx_) return Status::kMemory;
    // No parsers and no filled-in values: a packet is one chunk as stored.
    ctx_->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    const int rc = avformat_open_input(&ctx_, path_.c_str(), av_find_input_format("avi"), nullptr);
    if (rc < 0) {
        ctx_ = nullptr;  // freed by avformat_open_input
        if (rc == AVERROR(ENOENT) || rc == AVERROR(EACCES) || rc == AVERROR(EISDIR) ||
            rc == AVERROR(ENOTDIR) || rc == AVERROR(EPERM))
            return Status::kOpen;
        return Status::kNotAvi;
    }
    videoIndex_ = audioIndex_ = -1;
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
        AVStream* st = ctx_->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && videoIndex_ < 0) {
            videoIndex_ = static_cast<int>(i);
        } else if (type == AVMEDIA_TYPE_AUDIO && audioIndex_ < 0) {
            audioIndex_ = static_cast<int>(i);
        } else {
            st->discard = AVDISCARD_ALL;
        }
    }
    if (videoIndex_ < 0) {
        CloseFile();
        return Status::kNoVideo;
    }
    return Status::kOk;
}

void AviReader::CloseFile() {
    ClosePreroll();
    ForgetClean();
    look_ = DemuxerLook{};
    soundInPieces_ = false;
    held_.clear();
    heldBytes_ = 0;
    av_packet_free(&current_.video);
    current_ = Record{};
    av_packet_free(&next_);
    if (ctx_) avformat_close_input(&ctx_);
    previousFrame_ = -1;
    atEnd_ = false;
    sequence_ = 0;
}

Status AviReader::OpenPreroll() {
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return Status::kMemory;
    ctx->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    if (avformat_open_input(&ctx, path_.c_str(), av_find_input_format("avi"), nullptr) < 0)
        return Status::kRead;
    if (ctx->nb_streams != ctx_->nb_streams) {
        avformat_close_input(&ctx);
        return Status::kRead;  // the file changed under the reader
    }
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (int(i) != videoIndex_ && int(i) != audioIndex_) ctx->streams[i]->discard = AVDISCARD_ALL;
    preroll_ = ctx;
    return Status::kOk;
}

void AviReader::ClosePreroll() {
    if (preroll_ && cleanFor_ == preroll_) ForgetClean();
    if (preroll_) avformat_close_input(&preroll_);
    prerollLook_ = DemuxerLook{};
}

int AviReader::ReadPacket(AVPacket* packet, AVFormatContext* from) {
    AVFormatContext* ctx = from ? from : ctx_;
    for (;;) {
        if (const int rc = SoundChunkAhead(ctx); rc < 0) return rc;
        const int rc = av_read_frame(ctx, packet);
        if (rc < 0) return rc;
        // What the chunk tells of the demuxer, for the next look ahead. A chunk read in pieces
        // leaves the demuxer inside its data, where no header is to be looked at: the header
        // before the piece tells whether the chunk came whole. One cut short by the end of the
        // file came as whole as it is.
        const bool picture = packet->stream_index == videoIndex_;
        if ((picture || packet->stream_index == audioIndex_) && !soundInPieces_ && fileEnd_ > 0 &&
            packet->pos >= 0) {
            DemuxerLook& look = LookOf(ctx);
            look.lastPacket = packet->pos;
            look.taken.resize(ctx->nb_streams, 0);
            int& taken = look.taken[size_t(packet->stream_index)];
            taken = std::min(taken + 1, kManyTaken);
            if (picture) {
                look.videoFrom = -1;
            } else {
                look.dropSound = false;
            }
            const int64_t here = avio_tell(ctx->pb);
            uint8_t header[kChunkHeader];
            if (packet->pos >= kChunkHeader &&
                avio_seek(ctx->pb, packet->pos - kChunkHeader, SEEK_SET) >= 0 &&
                avio_read(ctx->pb, header, int(kChunkHeader)) == int(kChunkHeader)) {
                const int64_t length = int64_t(header[4]) | int64_t(header[5]) << 8 |
                                       int64_t(header[6]) << 16 | int64_t(header[7]) << 24;
                const int64_t fileSize = avio_size(ctx->pb);
                if (length == packet->size ||
                    (length > packet->size && fileSize >= 0 && packet->pos + packet->size >= fileSize)) {
                    look.type[picture ? 0 : 1] = header[2] << 8 | header[3];
                } else if (!picture && packet->size <= kMaxWholeSoundChunk) {
                    soundInPieces_ = true;
                }
            }
            if (avio_seek(ctx->pb, here, SEEK_SET) < 0) {
                av_packet_unref(packet);
                return AVERROR(EIO);
            }
        }
        const bool large = packet->stream_index == audioIndex_
                               ? packet->size > kMaxWholeSoundChunk
                               : packet->stream_index == videoIndex_ && packet->size > kMaxWholePictureChunk;
        if (large) {
            // The line names the chunk's header, as a refusal before the read does; the packet's
            // place is its data, after the header. A chunk read before it could be looked at is
            // not handed over either.
            const int64_t at = packet->pos >= kChunkHeader ? packet->pos - kChunkHeader : packet->pos;
            const int64_t size = packet->size;
            const bool isPicture = packet->stream_index == videoIndex_;
            av_packet_unref(packet);
            return isPicture ? RefusePictureChunk(path_, at, size) : RefuseSoundChunk(path_, at, size);
        }
        if (packet->stream_index == videoIndex_ || packet->stream_index == audioIndex_) return 0;
        av_packet_unref(packet);
    }
}

void AviReader::ForgetClean() {
    clean_.clear();
    cleanFor_ = nullptr;
}

int AviReader::SoundChunkAhead(AVFormatContext* ctx) {
    if (!soundWhole_ || soundInPieces_ || fileEnd_ <= 0) return 0;
    AVIOContext* pb = ctx->pb;
    const int64_t here = avio_tell(pb);
    if (here < 0) return 0;
    // Chunks a walk found clean are not walked again: a run of chunks the reader drops (a third
    // stream's) would be crossed once for every one of them. The demuxer's position inside such a
    // span stands on a chunk of the same run, so the walk goes on from the span's end. Without an
    // interleaved order the demuxer goes back and forth between the run and the other streams'
    // chunks, so the spans worth keeping are kept (they do not overlap: each is longer than
    // kCleanSpan), up to kCleanSpans of them, until the demuxer seeks or closes. A walk that could
    // not tell the demuxer's way somewhere looked on from there a byte at a time, and is kept too:
    // walked again before every read, it made reading such a file take the square of its length.
    if (ctx != cleanFor_) {
        clean_.clear();
        cleanFor_ = ctx;
    }
    auto span = clean_.upper_bound(here);
    const bool known = span != clean_.begin() && std::prev(span)->second > here;
    if (known) --span;
    const int64_t from = known ? span->second : here;
    DemuxerLook& demuxer = LookOf(ctx);
    Walk walk;
    walk.streams = static_cast<int>(ctx->nb_streams);
    walk.sound = audioIndex_;
    walk.video = videoIndex_;
    walk.look = &demuxer;
    walk.fromSpan = known;
    std::vector<Learnt> learnt;
    walk.learnt = &learnt;
    int64_t at = 0, size = 0, clean = from;
    bool sure = true, picture = false;
    const bool large =
        FindLargeChunk(pb, walk, from, fileEnd_, fileEnd_, &at, &size, &clean, &sure, &picture);
    // The demuxer passes over the chunks the walk passed before the one it hands over next, as the
    // walk did where it went its way throughout.
    if (sure && !large && !learnt.empty()) {
        demuxer.others.resize(ctx->nb_streams, -1);
        for (const Learnt& l : learnt)
            if (l.letters >= 0) demuxer.others[size_t(l.stream)] = l.letters;
    }
    // Where it did not, or started from a span's end, the demuxer may have taken chunks the walk
    // did not count.
    demuxer.taken.resize(ctx->nb_streams, 0);
    if (sure && !known && !large) {
        for (const Learnt& l : learnt) demuxer.taken[size_t(l.stream)] = l.taken;
    } else {
        std::fill(demuxer.taken.begin(), demuxer.taken.end(), kManyTaken);
    }
    if (known || clean - here >= kCleanSpan) {
        if (!known) span = clean_.emplace(here, clean).first;
        // Spans the walk reached into end where it ended (the same chunk) or further.
        for (auto next = std::next(span); next != clean_.end() && next->first <= clean;
             next = clean_.erase(next))
            clean = std::max(clean, next->second);
        span->second = clean;
        // Past the bound the span furthest from the demuxer goes.
        while (clean_.size() > kCleanSpans) {
            const int64_t before = here - clean_.begin()->second;
            const int64_t after = std::prev(clean_.end())->first - here;
            clean_.erase(before > after ? clean_.begin() : std::prev(clean_.end()));
        }
    }
    if (avio_seek(pb, here, SEEK_SET) < 0) return AVERROR(EIO);
    if (!large) return 0;
    return picture ? RefusePictureChunk(path_, at, size) : RefuseSoundChunk(path_, at, size);
}

void AviReader::AppendAudio(std::vector<uint8_t>& audio, const AVPacket* packet) const {
    const size_t size = static_cast<size_t>(packet->size);
    if (adtsProfile_ >= 0 && size > 0 && size + kAdtsHeader <= kMaxAdtsFrame && !IsAdts(packet->data, size)) {
        const size_t length = size + kAdtsHeader;
        const uint8_t header[kAdtsHeader] = {
            0xFF,
            0xF1,  // MPEG-4, no CRC
            static_cast<uint8_t>(adtsProfile_ << 6 | adtsRateIndex_ << 2 | adtsChannels_ >> 2),
            static_cast<uint8_t>((adtsChannels_ & 3) << 6 | length >> 11),
            static_cast<uint8_t>(length >> 3),
            static_cast<uint8_t>((length & 7) << 5 | 0x1F),
            0xFC,  // buffer fullness 0x7FF (variable rate), one raw data block
        };
        audio.insert(audio.end(), header, header + kAdtsHeader);
    }
    audio.insert(audio.end(), packet->data, packet->data + size);
}

int64_t AviReader::FrameOf(const AVPacket* packet) {
    int64_t frame = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (frame == AV_NOPTS_VALUE || frame < 0)
        frame = sequence_;
    else
        frame += frameShift_;
    sequence_ = frame + 1;
    return frame;
}

Status AviReader::CountFrames() {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return Status::kMemory;
    int64_t frames = 0;
    int rc = 0;
    while ((rc = ReadPacket(packet)) == 0) {
        if (packet->stream_index == videoIndex_) frames = std::max(frames, FrameOf(packet) + 1);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Only the end of the file ends the count: a failed read or allocation is not a shorter file.
    if (rc != AVERROR_EOF) return ReadError(rc);
    frames_ = frames;
    return Rewind();
}

// Back to the start of the file: the audio before the first video chunk joins the first record.
Status AviReader::Rewind(bool reopen) {
    frameShift_ = 0;
    if (reopen) {
        CloseFile();
        if (Status s = OpenFile(); s != Status::kOk) return s;
    }
    // Sound of a piece or more is passed over here and read again in pieces by a second reader,
    // so that it is never held whole.
    std::vector<uint8_t> preroll;
    bool longPreroll = false;
    for (;;) {
        AVPacket* packet = av_packet_alloc();
        if (!packet) return Status::kMemory;
        if (const int rc = ReadPacket(packet); rc < 0) {
            av_packet_free(&packet);
            if (rc != AVERROR_EOF) return ReadError(rc);
            atEnd_ = true;
            break;
        }
        if (packet->stream_index == videoIndex_) {
            next_ = packet;
            break;
        }
        if (!longPreroll) AppendAudio(preroll, packet);
        av_packet_free(&packet);
        if (!longPreroll && preroll.size() >= kAudioPiece) {
            longPreroll = true;
            std::vector<uint8_t>().swap(preroll);
        }
    }
    if (longPreroll && next_)
        if (Status s = OpenPreroll(); s != Status::kOk) return s;
    if (Status s = LoadNext(); s != Status::kOk) return s;
    previousFrame_ = -1;
    current_.audio.insert(current_.audio.begin(), preroll.begin(), preroll.end());
    return Status::kOk;
}

void AviReader::HoldAudio() {
    for (auto it = held_.begin(); it != held_.end(); ++it)
        if (it->frame == current_.frame) {
            heldBytes_ -= it->audio.size();
            held_.erase(it);
            break;
        }
    Record held;
    held.frame = current_.frame;
    held.audio = std::move(current_.audio);
    heldBytes_ += held.audio.size();
    held_.push_back(std::move(held));
    while (!held_.empty() && (held_.size() > size_t(kReadAhead) || heldBytes_ > kAudioPiece)) {
        heldBytes_ -= held_.front().audio.size();
        held_.pop_front();
    }
}

Status AviReader::LoadNext() {
    // Only a frame's whole audio is kept; one in pieces is read again from the file.
    if (current_.frame >= 0 && current_.frame != kPastEnd && current_.video && !current_.audioRead &&
        current_.piece == 0 && !current_.moreAudio)
        HoldAudio();
    // Audio of the frame left unread lies before the next video chunk: passed over.
    while (current_.moreAudio) {
        current_.audio.clear();
        current_.carry.clear();
        if (Status s = FillAudio(); s != Status::kOk) return s;
    }
    av_packet_free(&current_.video);
    current_.audio.clear();
    current_.carry.clear();
    current_.piece = 0;
    current_.audioRead = false;
    previousFrame_ = current_.frame;
    if (!next_) {
        current_.frame = kPastEnd;
        return Status::kOk;
    }
    current_.video = next_;
    next_ = nullptr;
    current_.frame = std::max(FrameOf(current_.video), previousFrame_ + 1);
    return FillAudio();
}

Status AviReader::FillAudio() {
    current_.moreAudio = false;
    while (preroll_ || !atEnd_) {
        if (current_.audio.size() >= kAudioPiece) {
            // Cut after the last whole unit; the rest starts the next piece.
            const size_t cut = WholeUnits(current_.audio);
            current_.carry.assign(current_.audio.begin() + static_cast<std::ptrdiff_t>(cut),
                                  current_.audio.end());
            current_.audio.resize(cut);
            current_.moreAudio = true;
            break;
        }
        AVPacket* packet = av_packet_alloc();
        if (!packet) return Status::kMemory;
        if (const int rc = ReadPacket(packet, preroll_); rc < 0) {
            av_packet_free(&packet);
            if (rc != AVERROR_EOF) return ReadError(rc);
            if (preroll_) {
                ClosePreroll();
                continue;
            }
            // The end, also of a file cut short: the frames after it read as empty.
            atEnd_ = true;
            break;
        }
        if (packet->stream_index == videoIndex_) {
            if (preroll_) {
                // The first picture: its sound after it comes from the file's reader, which
                // stands just past it.
                av_packet_free(&packet);
                ClosePreroll();
                continue;
            }
            next_ = packet;
            break;
        }
        AppendAudio(current_.audio, packet);
        av_packet_free(&packet);
    }
    return Status::kOk;
}

size_t AviReader::WholeUnits(const std::vector<uint8_t>& audio) const {
    const size_t size = audio.size();
    if (aac_) {
        // Walks the whole piece, over damaged frames and junk too (they stay in the piece, as
        // stored), and cuts only before a frame that the piece's end splits: a walk that stopped at
        // the first damage would make a small piece for every run of intact frames, each moving
        // the rest of the piece again.
        const uint8_t* data = audio.data();
        auto length = [&](size_t at) {
            return size_t(data[at + 3] & 3) << 11 | size_t(data[at + 4]) << 3 | data[at + 5] >> 5;
        };
        size_t at = 0;
        bool onFrame = false;  // `at` is where a whole frame ended
        while (at + kAdtsHeader <= size) {
            const size_t n = IsAdts(data + at, size - at) ? length(at) : 0;
            // A header is believed when a frame follows it or the piece ends under it.
            if (n >= kAdtsHeader && n > size - at) return at > 0 ? at : size;
            if (n >= kAdtsHeader && (at + n + kAdtsHeader > size || IsAdts(data + at + n, size - at - n))) {
                at += n;
                onFrame = true;
                continue;
            }
            ++at;
            onFrame = false;
        }
        // A header cut by the end starts the next piece.
        return onFrame && at > 0 ? at : size;
    }
    if (blockAlign_ > 1 && size >= blockAlign_) return size - size % blockAlign_;
    return size;
}

Status AviReader::NextAudioPiece() {
    if (!current_.moreAudio) return Status::kOk;
    current_.audio.swap(current_.carry);
    current_.carry.clear();
    ++current_.piece;
    return FillAudio();
}

Status AviReader::Broke(Status status) {
    if (status == Status::kRead || status == Status::kMemory) broken_ = status;
    return status;
}

Status AviReader::FindAudio(int64_t frame, size_t piece, const Record** record) {
    *record = nullptr;
    if (broken_ != Status::kOk) return broken_;
    if (piece == 0 && current_.frame != frame)
        for (const Record& held : held_)
            if (held.frame == frame) {
                *record = &held;
                return Status::kOk;
            }
    if (Status s = Find(frame, record); s != Status::kOk || !*record) return s;
    // The audio has its own position: an earlier piece is read again from the frame's start.
    if (current_.piece > piece) {
        if (Status s = SeekTo(frame); s != Status::kOk) return Broke(s);
        if (Status s = Find(frame, record); s != Status::kOk || !*record) return s;
    }
    while (current_.piece < piece && current_.moreAudio)
        if (Status s = NextAudioPiece(); s != Status::kOk) return Broke(s);
    if (current_.piece != piece) *record = nullptr;
    return Status::kOk;
}

Status AviReader::SeekTo(int64_t frame) {
    // The demuxer places each stream by time: the sound at the last chunk whose time is not past
    // the picture's, which can lie after sound chunks stored right after the picture (sound
    // stored late). Those would be skipped. So the seek goes to an earlier picture until the
    // demuxer hands over sound stored before the picture (then every chunk after it follows in
    // file order), and what lies before the picture's chunk is passed over.
    AVStream* video = ctx_->streams[videoIndex_];
    const int index =
        frame > 0 ? av_index_search_timestamp(video, frame, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD) : -1;
    const AVIndexEntry* target = index > 0 ? avformat_index_get_entry(video, index) : nullptr;
    if (!target || target->pos < 0) return Rewind();
    const int64_t at = target->pos;
    // Without sound stored before the picture nothing shows that the demuxer kept the sound
    // after it: read on from the start.
    bool needSound = false;
    if (audioIndex_ >= 0) {
        AVStream* audio = ctx_->streams[audioIndex_];
        if (avformat_index_get_entries_count(audio) > 0) {
            const AVIndexEntry* first = avformat_index_get_entry(audio, 0);
            if (!first || first->pos >= at) return Rewind();
            needSound = true;
        }
    }
    for (int64_t back = 0;; back = back ? back * 2 : 1) {
        if (back >= index) return Rewind();
        const AVIndexEntry* from = avformat_index_get_entry(video, static_cast<int>(index - back));
        if (!from ||
            av_seek_frame(ctx_, videoIndex_, from->timestamp, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD) < 0)
            return Rewind();
        ClosePreroll();
        ForgetClean();
        // The demuxer drops the chunks of a stream before where it sent that stream (the sound
        // where its time starts, which the reader does not know) until one comes through.
        look_.dropSound = true;
        look_.videoFrom = from->pos;
        // A seek the demuxer could not make by the index reads on to the time, uncounted.
        look_.taken.assign(ctx_->nb_streams, kManyTaken);
        av_packet_free(&current_.video);
        current_ = Record{};
        av_packet_free(&next_);
        atEnd_ = false;
        bool soundSeen = false;
        for (;;) {
            AVPacket* packet = av_packet_alloc();
            if (!packet) return Status::kMemory;
            if (const int rc = ReadPacket(packet); rc < 0) {
                av_packet_free(&packet);
                if (rc != AVERROR_EOF) return ReadError(rc);
                break;
            }
            if (packet->pos >= 0 && packet->pos < at) {
                // An earlier frame's.
                soundSeen = soundSeen || packet->stream_index == audioIndex_;
                av_packet_free(&packet);
                continue;
            }
            // The index names the chunk's header; the demuxer's packet, the data after it.
            if (packet->stream_index == videoIndex_ &&
                (packet->pos == at || packet->pos == at + kChunkHeader)) {
                next_ = packet;
            } else {
                av_packet_free(&packet);  // past the picture's chunk: try an earlier picture
            }
            break;
        }
        if (next_ && (soundSeen || !needSound)) break;
    }
    // After a seek the demuxer may time the chunks otherwise than when it read on from the start
    // (pictures that start late): the chunk found is the index's frame, and the frames after it
    // follow from there.
    const int64_t landed = next_->dts != AV_NOPTS_VALUE ? next_->dts : next_->pts;
    frameShift_ = landed != AV_NOPTS_VALUE && landed >= 0 ? target->timestamp - landed : 0;
    sequence_ = target->timestamp;
    if (Status s = LoadNext(); s != Status::kOk) return s;
    // Nothing is known about the frames before the one the index led to.
    if (current_.frame != kPastEnd) previousFrame_ = current_.frame - 1;
    return Status::kOk;
}

Status AviReader::Find(int64_t frame, const Record** record) {
    *record = nullptr;
    if (frame < 0 || frame >= frames_) return Status::kBadArg;
    // A file that failed under the read stays failed: what would come after is not to be trusted.
    if (broken_ != Status::kOk) return broken_;
    bool sought = false;
    for (;;) {
        if (current_.frame == frame) {
            *record = &current_;
            return Status::kOk;
        }
        if (frame > previousFrame_ && frame < current_.frame) return Status::kOk;  // no chunk
        if (frame > current_.frame && (sought || frame - current_.frame <= kReadAhead)) {
            if (Status s = LoadNext(); s != Status::kOk) return Broke(s);
            continue;
        }
        if (sought) return Status::kOk;
        if (Status s = SeekTo(frame); s != Status::kOk) return Broke(s);
        sought = true;
    }
}

Status AviReader::FrameSize(int64_t frame, size_t* size) {
    const Record* record = nullptr;
    if (Status s = Find(frame, &record); s != Status::kOk) return s;
    *size = record ? static_cast<size_t>(record->video->size) : 0;
    return Status::kOk;
}

Status AviReader::ReadFrame(int64_t frame, void* buffer, size_t capacity, size_t* size, bool* key) {
    const Record* record = nullptr;
    if (Status s = Find(frame, &record); s != Status::kOk) return s;
    *key = false;
    *size = 0;
    if (!record) return Status::kOk;
    *size = static_cast<size_t>(record->video->size);
    if (*size > capacity || (*size && !buffer)) return Status::kBuffer;
    if (*size) std::memcpy(buffer, record->video->data, *size);
    *key = (record->video->flags & AV_PKT_FLAG_KEY) != 0;
    return Status::kOk;
}

Status AviReader::ReadAudio(int64_t frame, size_t piece, void* buffer, size_t capacity, size_t* size) {
    const Record* record = nullptr;
    if (Status s = FindAudio(frame, piece, &record); s != Status::kOk) return s;
    *size = record ? record->audio.size() : 0;
    if (*size > capacity || (*size && !buffer)) return Status::kBuffer;
    if (*size) std::memcpy(buffer, record->audio.data(), *size);
    if (!buffer || !record) return Status::kOk;  // a question for the size, or no chunk
    if (record == &current_) {
        current_.audioRead = true;
    } else {
        for (auto it = held_.begin(); it != held_.end(); ++it)
            if (&*it == record) {
                heldBytes_ -= it->audio.size();
                held_.erase(it);
                break;
            }
    }
    return Status::kOk;
}

}  // namespace avikit
