#pragma once
// The exact frame rate of pictures from their time stamps. Frame records carry the rate as a whole
// number and their stamps in whole seconds or milliseconds, so the rate can only be known once
// enough pictures have come: the pictures between the first and the last change of stamp, over
// the time between those stamps.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

namespace media {

// The frames a scan of a file's stamps reads at most to measure its rate: 16384 pictures span 16 s
// at 1000 a second and over 9 minutes at 30000/1001, enough for a usual rate to stand out; a scan
// of the whole file would take minutes for a long recording, one seek a frame.
constexpr uint64_t kStampScanPictures = 16384;
constexpr uint64_t kStampScanFrames = 4 * kStampScanPictures;  // audio frames among them

class StampRate {
public:
    // The next picture's time stamp. A stamp that goes back starts the measure again; when the
    // pictures after it tell nothing, the measure of those before it stands.
    void Add(uint32_t stamp);
    // The rate as *rate / *scale frames a second, for pictures whose records give `given` as their
    // whole-number rate: a usual rate (24000/1001, 30000/1001, 60000/1001, 25/2, `given`) where the
    // stamps allow it, else the simplest fraction they allow. False when they tell nothing (all
    // equal, too few changes) or disagree with `given` (neither its whole part nor its rounding).
    bool Measure(int given, uint32_t* rate, uint32_t* scale) const;
    // The rate of pictures whose records give none (a QRF rate byte of 0: slower than one picture a
    // second, or faster than the byte can say) from stamps in whole seconds: a usual rate where the
    // stamps allow it, else the simplest fraction they allow. False when they tell nothing.
    bool MeasureSeconds(uint32_t* rate, uint32_t* scale) const;

private:
    // Pictures since the measure (re)started: the first and the last whose stamp is later than the
    // one before.
    struct Run {
        int64_t firstIndex = -1, lastIndex = -1;
        uint32_t firstStamp = 0, lastStamp = 0;
        bool Tells() const { return firstIndex >= 0 && lastIndex > firstIndex; }
    };
    // The run since the measure (re)started, else the last one before that told something.
    const Run* Measured() const;

    int64_t pictures_ = 0;  // since the measure (re)started
    uint32_t last_ = 0;
    Run run_;
    Run earlier_;  // the last run that told something before a stamp went back
};

// The rate the time stamps (whole seconds) of the video frames of a QRF file tell, read from the
// file's place on (the first kStampScanPictures of them, within kStampScanFrames frames) while
// keepGoing says so (an empty one: to those bounds), as *rate / *scale frames a second; false when
// they tell nothing. Frames end at `size` when given (the size a reader took at its open: what the
// file grew by since holds none of its pictures), else at the file's size now. The file is left
// where it was (false when it could not be). The pictures are the video frames with data, or, for
// a reader that gives each video frame a frame's time (the local player), all video frames.
enum class QrfStampedFrames { kPictures, kVideoFrames };
bool QrfStampedRate(FILE* file, const std::function<bool()>& keepGoing, uint32_t* rate, uint32_t* scale,
                    std::optional<uint64_t> size = std::nullopt,
                    QrfStampedFrames counted = QrfStampedFrames::kPictures);

}  // namespace media
