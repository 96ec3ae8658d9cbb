#include "StampRate.h"

#include "QrfFormat.h"
#include "QrfFrameWalk.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace media {
namespace {

// A source's clock is no better than this share of the rate (jitter, drift); 30000/1001 and 30
// are twice as far apart.
constexpr double kTolerance = 0.001;
constexpr int64_t kMaxDenominator = 1000000;

struct Fraction {
    int64_t num = 0, den = 0;
};

// The fraction of smallest denominator in [lo, hi], 0 < lo <= hi; false when it needs a
// denominator past the limit.
bool Simplest(double lo, double hi, Fraction* out, int depth = 0) {
    if (depth > 40 || !(lo < 1e15)) return false;  // no such fraction fits the limit
    const double whole = std::floor(lo);
    if (whole == lo) {
        *out = {int64_t(whole), 1};
        return true;
    }
    if (whole + 1 <= hi) {
        *out = {int64_t(whole) + 1, 1};
        return true;
    }
    // Both ends lie in (whole, whole + 1): the fraction is whole + 1 / y for the simplest y.
    Fraction y;
    if (!Simplest(1 / (hi - whole), 1 / (lo - whole), &y, depth + 1)) return false;
    if (y.num > kMaxDenominator) return false;
    *out = {int64_t(whole) * y.num + y.den, y.num};
    return true;
}

// The rate within [lo, hi] nearest centre among the usual ones (and `given` where it is one), else
// the whole number nearest centre within `exact` (the bounds before the clock's tolerance widened
// them: the simplest number of the wider window is one less than a high rate), else the simplest
// fraction in [lo, hi].
bool Choose(double lo, double hi, double centre, int given, uint32_t* rate, uint32_t* scale,
            const double* exact = nullptr) {
    if (!(lo <= hi) || !(lo > 0)) return false;
    const Fraction usual[] = {{given, 1}, {24000, 1001}, {30000, 1001}, {60000, 1001}, {25, 2}};
    Fraction best;
    double nearest = std::numeric_limits<double>::infinity();
    for (const Fraction& f : usual) {
        if (f.num <= 0) continue;
        const double value = double(f.num) / double(f.den);
        if (value < lo || value > hi || std::fabs(value - centre) >= nearest) continue;
        best = f;
        nearest = std::fabs(value - centre);
    }
    if (best.den == 0 && exact) {
        const double first = std::ceil(exact[0]), last = std::floor(exact[1]);
        if (first <= last && first >= 1) best = {int64_t(std::clamp(std::round(centre), first, last)), 1};
    }
    if (best.den == 0 && !Simplest(lo, hi, &best)) return false;
    if (best.num <= 0 || best.num > INT32_MAX || best.den > INT32_MAX) return false;
    *rate = uint32_t(best.num);
    *scale = uint32_t(best.den);
    return true;
}

}  // namespace

void StampRate::Add(uint32_t stamp) {
    if (pictures_ > 0 && stamp < last_) {
        if (run_.Tells()) earlier_ = run_;
        pictures_ = 0;
        run_ = Run{};
    }
    if (pictures_ > 0 && stamp > last_) {
        if (run_.firstIndex < 0) {
            run_.firstIndex = pictures_;
            run_.firstStamp = stamp;
        } else {
            run_.lastIndex = pictures_;
            run_.lastStamp = stamp;
        }
    }
    last_ = stamp;
    ++pictures_;
}

const StampRate::Run* StampRate::Measured() const {
    if (run_.Tells()) return &run_;
    return earlier_.Tells() ? &earlier_ : nullptr;
}

bool StampRate::Measure(int given, uint32_t* rate, uint32_t* scale) const {
    const Run* run = Measured();
    if (given <= 0 || !run) return false;
    const double frames = double(run->lastIndex - run->firstIndex);
    const double stamps = double(run->lastStamp - run->firstStamp);
    // Seconds or milliseconds: the unit that puts the rate nearer the one given.
    const double perSecond = frames / stamps, perMillisecond = frames * 1000 / stamps;
    const double unit =
        std::fabs(std::log(perSecond / given)) <= std::fabs(std::log(perMillisecond / given)) ? 1 : 0.001;
    const double span = stamps * unit;
    // Both pictures that start a new stamp lie less than a frame and less than a unit after it.
    double lo = std::max((frames - 1) / span, frames / (span + unit));
    double hi = (frames + 1) / span;
    if (span > unit) hi = std::min(hi, frames / (span - unit));
    lo *= 1 - kTolerance;
    hi *= 1 + kTolerance;
    // The records' rate is the whole part of the true one, or that rounded.
    lo = std::max(lo, given - 0.5);
    hi = std::min(hi, std::nextafter(given + 1.0, 0.0));
    return Choose(lo, hi, frames / span, given, rate, scale);
}

bool StampRate::MeasureSeconds(uint32_t* rate, uint32_t* scale) const {
    const Run* run = Measured();
    if (!run) return false;
    const double frames = double(run->lastIndex - run->firstIndex);
    const double span = double(run->lastStamp - run->firstStamp);
    double lo = std::max((frames - 1) / span, frames / (span + 1));
    double hi = (frames + 1) / span;
    if (span > 1) hi = std::min(hi, frames / (span - 1));
    const double exact[] = {lo, hi};
    return Choose(lo * (1 - kTolerance), hi * (1 + kTolerance), frames / span, 0, rate, scale, exact);
}

bool QrfStampedRate(FILE* file, const std::function<bool()>& keepGoing, uint32_t* rate, uint32_t* scale,
                    std::optional<uint64_t> size, QrfStampedFrames counted) {
    if (!file) return false;
    const off_t from = ftello(file);
    if (from < 0) return false;
    off_t end = size && *size <= uint64_t(std::numeric_limits<off_t>::max()) ? off_t(*size) : -1;
    if (!size) end = fseeko(file, 0, SEEK_END) == 0 ? ftello(file) : -1;
    if (fseeko(file, from, SEEK_SET) != 0 || end < 0) return false;
    StampRate stamps;
    qrf::QrfFrameHeader h;
    uint64_t pictures = 0;
    for (uint64_t frames = 0; frames < kStampScanFrames && pictures < kStampScanPictures &&
                              ReadQrfFrameHeader(file, uint64_t(end), &h) == QrfRead::kOk;
         ++frames) {
        if (frames % 4096 == 0 && keepGoing && !keepGoing()) break;
        // A frame whose payload runs past the end of the file (a recording cut short) is no
        // picture, and the last one.
        if (SkipQrfPayload(file, uint64_t(end), qrf::FrameLength(h.word)) != QrfRead::kOk) break;
        // An empty video frame (a dropped one) is no picture.
        if (qrf::FrameType(h.word) == qrf::kFrameVideo &&
            (qrf::FrameLength(h.word) > 0 || counted == QrfStampedFrames::kVideoFrames)) {
            stamps.Add(h.time);
            ++pictures;
        }
    }
    const bool measured = stamps.MeasureSeconds(rate, scale);
    return fseeko(file, from, SEEK_SET) == 0 && measured;
}

}  // namespace media
