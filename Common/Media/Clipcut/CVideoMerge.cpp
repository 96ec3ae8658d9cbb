#include "CVideoMerge.h"

#include "Adts.h"
#include "CAVIReader.h"
#include "ClipcutLog.h"
#include "MediaTarget.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The editor whose progress callback runs on this thread: it must not wait for its own merge.
thread_local const CVideoMerge* t_reporting = nullptr;

// How often the wait for a reader looks whether the reader has ended without telling.
constexpr int kReaderCheckMs = 200;

constexpr int kWaveAac = 0xFF;
constexpr int kWavePcm = 1;

// Whether an input's audio can go into a stream of the output's format. AAC frames carry their
// own configuration and are timed by count: the bit rate is no part of the format.
bool SameAudioFormat(const AviAudioFormat& a, const AviAudioFormat& b) {
    if (a.format == kWaveAac && b.format == kWaveAac) return a.channels == b.channels && a.rate == b.rate;
    return a == b;
}

// The length of the AAC frame at data; bytes that begin no ADTS frame are taken as one.
long AacFrameLength(const unsigned char* data, long size) {
    const long frame = media::AdtsFrameLength(data, size);
    return frame > 0 ? frame : size;
}

int64_t AacFrames(const unsigned char* data, long size) {
    int64_t frames = 0;
    for (long at = 0; at < size; at += AacFrameLength(data + at, size - at)) ++frames;
    return frames;
}

}  // namespace

CVideoMerge::CVideoMerge(const char* firstInput, const char* secondInput, const char* outputFile)
    : m_firstInput(firstInput), m_secondInput(secondInput), m_outputFile(outputFile) {}

CVideoMerge::~CVideoMerge() {
    Stop();
}

int CVideoMerge::InputInfo(const std::string& path, ZVFV_FRAME_INFO* info, double* exactRate) {
    std::unique_ptr<CIFileReader> reader(CreateFileReader(GetFileKind(path.c_str())));
    if (!reader) {
        CLIP_LOG(CLIP_LOG_ERROR, "Could not create reader for" + path);
        return CLIPCUT_E_INPUT;
    }
    const int rc = reader->GetFileInfo(path.c_str(), info);
    if (exactRate) *exactRate = reader->ExactRate();
    return rc;
}

void CVideoMerge::ChooseAudio() {
    const std::string* inputs[2] = {&m_firstInput, &m_secondInput};
    AviAudioFormat formats[2];
    bool has[2] = {};
    for (int i = 0; i < 2; ++i)
        has[i] = GetFileKind(inputs[i]->c_str()) != CLIP_KIND_QRF &&
                 CAVIReader::ReadAudioFormat(inputs[i]->c_str(), &formats[i]);
    const int chosen = has[0] ? 0 : has[1] ? 1 : -1;
    if (chosen < 0) return;
    m_outputAudio = true;
    m_audioFormat = formats[chosen];
    // A QRF output's audio frames name no format: both inputs' sound goes in, timed by this one.
    if (GetFileKind(m_outputFile.c_str()) == CLIP_KIND_QRF) return;
    static_cast<CAVIReader*>(m_writer)->SetAudioFormat(formats[chosen]);
    for (int i = 0; i < 2; ++i) {
        m_writeAudio[i] = !has[i] || SameAudioFormat(formats[i], formats[chosen]);
        if (!m_writeAudio[i])
            CLIP_LOG(CLIP_LOG_ERROR,
                     "audio format differs from the output's, its audio is left out. file: " + *inputs[i]);
    }
}

int CVideoMerge::Start() {
    if (m_started) {
        CLIP_LOG(CLIP_LOG_INFO, "merge have been started. ");
        return CLIPCUT_E_FAIL;
    }
    ZVFV_FRAME_INFO first{}, second{};
    double firstRate = 0, secondRate = 0;
    if (const int rc = InputInfo(m_firstInput, &first, &firstRate); rc != 0) return rc;
    if (const int rc = InputInfo(m_secondInput, &second, &secondRate); rc != 0) return rc;
    m_inputRates[0] = firstRate;
    m_inputRates[1] = secondRate;
    m_firstRate = firstRate > 0 ? firstRate : first.frameRate > 0 ? first.frameRate : 25;
    if (GetFileKind(m_firstInput.c_str()) != CLIP_KIND_QRF)
        m_firstPictures = CAVIReader::ReadFrameCount(m_firstInput.c_str());
    if (first.codecId != second.codecId) {
        // The full-width comma leaves in the ANSI code page, as every log text does.
        CLIP_LOG(CLIP_LOG_INFO, ZV_A(" Video merge fail ，different Codec Id. ") + m_firstInput + ": " +
                                    std::to_string(first.codecId) + " ," + m_secondInput + ":" +
                                    std::to_string(second.codecId));
        return CLIPCUT_E_CODEC;
    }
    // An output that is one of the inputs would be written over before it is read.
    for (const std::string* input : {&m_firstInput, &m_secondInput}) {
        if (!media::SameFile(m_outputFile.c_str(), input->c_str())) continue;
        CLIP_LOG(CLIP_LOG_ERROR, "Merge Output File is an input file. Merge Output File : " + m_outputFile +
                                     ", Input File: " + *input);
        return CLIPCUT_E_OUTPUT;
    }
    const int outputKind = GetFileKind(m_outputFile.c_str());
    m_writer = CreateFileReader(outputKind);
    if (!m_writer) {
        CLIP_LOG(CLIP_LOG_INFO, "Create Writer Fail.Merge Output File : " + m_outputFile);
        return CLIPCUT_E_OUTPUT;
    }
    // The output has the first input's rate, exactly where its format can carry it.
    m_writer->TakeExactRate(firstRate);
    if (m_writer->CreateTargetFile(m_outputFile.c_str()) != 0) {
        delete m_writer;
        m_writer = nullptr;
        return CLIPCUT_E_OUTPUT;
    }
    ChooseAudio();
    m_mergeDone.Reset();
    // Set before the thread runs: another merge's report that stops this one must see it started.
    m_started = true;
    if (!m_thread.Start([this] { Merge(); })) {
        CLIP_LOG(CLIP_LOG_ERROR, "start merge thread fail.");
        m_started = false;
        m_writer->CloseTarget();
        delete m_writer;
        m_writer = nullptr;
        return CLIPCUT_E_FAIL;
    }
    return CLIPCUT_OK;
}

void CVideoMerge::Merge() {
    ReadInput(m_firstInput);
    if (!m_stopped && !m_failed) FillAudioGap();
    m_fileIndex = 1;
    ReadInput(m_secondInput);
    if (m_maxProgress < 100 && !m_stopped) Report(m_maxProgress, CLIPCUT_ENDED_EARLY);
    m_mergeDone.Set();
}

void CVideoMerge::ReadInput(const std::string& path) {
    if (m_stopped || m_failed) return;  // nothing of this input would be taken
    CIFileReader* reader = CreateFileReader(GetFileKind(path.c_str()));
    if (!reader) {
        CLIP_LOG(CLIP_LOG_INFO, "Create Reader  Fail. Fail Merge Input File : " + path);
        return;
    }
    reader->callback = &CVideoMerge::OnFrame;
    reader->user = this;
    // The rate Start measured: the read does not measure it again.
    reader->TakeInputRate(m_inputRates[m_fileIndex]);
    m_readDone.Reset();
    {
        ZVAutoMutex g(m_readerLock);
        m_reader = reader;
    }
    if (reader->StartRead(path.c_str()) == 0) {
        // A reader tells its end through the callback; should it end without, it is not waited for.
        while (!m_readDone.WaitFor(kReaderCheckMs) && !reader->ReadEnded()) {
        }
    }
    ZVAutoMutex g(m_readerLock);
    m_reader->StopRead();
    delete m_reader;
    m_reader = nullptr;
}

int CVideoMerge::OnFrame(CIFileReader* reader, unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent,
                         int error, void* user) {
    return static_cast<CVideoMerge*>(user)->Frame(reader, data, length, info, percent, error);
}

void CVideoMerge::TellSoundLeftOut(const std::string& why) {
    if (m_toldSoundLeftOut) return;
    m_toldSoundLeftOut = true;
    CLIP_LOG(CLIP_LOG_ERROR, why);
    Report(m_maxProgress, CLIPCUT_AUDIO_LEFT_OUT);
}

bool CVideoMerge::CheckPicture(const ZVFV_FRAME_INFO& info, bool* sizeChanged, bool* rateChanged) {
    if (!m_haveReference) {
        m_reference = info;
        m_haveReference = true;
        return true;
    }
    if (info.codecId != m_reference.codecId) {
        CLIP_LOG(CLIP_LOG_INFO, "Different Codec Id. " + m_firstInput + ": " +
                                    std::to_string(m_reference.codecId) + " ," + m_secondInput + ":" +
                                    std::to_string(info.codecId) + ". Video merge stop .");
        Report(m_maxProgress, CLIPCUT_CODEC_DIFFERS);
        m_stopped = true;
        m_removeOutput = true;
        return false;
    }
    if (info.width != m_reference.width || info.height != m_reference.height) {
        CLIP_LOG(CLIP_LOG_INFO, "Frame size is different." + m_firstInput + ":(" +
                                    std::to_string(m_reference.width) + ", " +
                                    std::to_string(m_reference.height) + "), " + m_secondInput + ":(" +
                                    std::to_string(info.width) + ", " + std::to_string(info.height) +
                                    "). Video merge will not stop.");
        m_reference.width = info.width;
        m_reference.height = info.height;
        *sizeChanged = true;
    }
    if (info.frameRate != m_reference.frameRate) {
        CLIP_LOG(CLIP_LOG_INFO, "Frame rate is different." + m_firstInput + ":" +
                                    std::to_string(m_reference.frameRate) + "," + m_secondInput + ":" +
                                    std::to_string(info.frameRate) + ". Video merge will not stop.");
        m_reference.frameRate = info.frameRate;
        *rateChanged = true;
    }
    return true;
}

int CVideoMerge::Frame(const CIFileReader* reader, unsigned char* data, int length, ZVFV_FRAME_INFO* info,
                       int percent, int error) {
    // Nothing is taken once the merge was stopped or failed, nor after its input's end.
    if (m_stopped || m_failed || m_inputEnded[m_fileIndex]) {
        m_readDone.Set();
        return 0;
    }
    const std::string& input = m_fileIndex == 0 ? m_firstInput : m_secondInput;
    if (reader && reader->SoundLeftOut())
        TellSoundLeftOut("audio frames of a qrf input name no format, its sound is left out. file: " + input);
    bool sizeChanged = false, rateChanged = false;
    if (error <= 0 && info && info->frameType != ZVFV_FRAME_INDEX) {
        if (info->frameRate != m_rate && info->frameRate > 0) m_rate = info->frameRate;
        // The clock runs with the pictures, each lasting one frame at the rate they last by (the
        // exact rate where it is the record's); sound and stream headers take it as it stands.
        info->timeStamp = uint32_t(m_clock + 1e-9);
        if (info->frameType == ZVFV_FRAME_VIDEO) {
            // Each input's pictures at that input's own exact rate (a record of fewer than one picture
            // a second says 0: its exact rate tells it).
            const double exact = m_inputRates[m_fileIndex];
            m_clock += 1.0 / (exact > 0 && int(exact) == info->frameRate ? exact : double(m_rate));
        }
        if (info->frameType == ZVFV_FRAME_VIDEO) {
            if (m_firstTime <= 0) m_firstTime = int(info->timeStamp);
            m_lastTime = int(info->timeStamp);
            if (!CheckPicture(*info, &sizeChanged, &rateChanged)) {
                m_readDone.Set();
                return 0;
            }
        }
        const bool secondHeader = info->frameType == ZVFV_FRAME_HEADER && m_fileIndex == 1;
        // A picture's record without data: a dropped frame, whose time passes all the same.
        const bool dropped = info->frameType == ZVFV_FRAME_VIDEO && (!data || length <= 0);
        const bool audioLeftOut = info->frameType == ZVFV_FRAME_AUDIO && !m_writeAudio[m_fileIndex];
        if (audioLeftOut && data && length > 0) TellSoundLeftOut("sound left out of the output. file: " + input);
        if (data && length > 0 && !secondHeader && !audioLeftOut && m_fileIndex == 0 &&
            info->frameType == ZVFV_FRAME_AUDIO && HoldsFirstSound()) {
            HoldAudio(data, length);
            m_heldInfo = *info;
            if (!WriteHeldAudio()) return 0;
        } else if (data && length > 0 && !secondHeader && !audioLeftOut && info->frameType == ZVFV_FRAME_AUDIO) {
            if (!WriteAudio(data, length, *info)) return 0;
        } else if (!secondHeader && !audioLeftOut && ((data && length > 0) || dropped)) {
            // A dropped frame goes into an AVI output as one (an empty chunk); a QRF output's clock
            // has passed its time.
            if (const int rc = data && length > 0 ? m_writer->WriteFrame(data, length, info)
                               : OutputAvi()  ? m_writer->WriteFrame(nullptr, 0, info)
                                              : 0;
                rc != 0) {
                CLIP_LOG(CLIP_LOG_ERROR, "write frame into output file fail, merge end. code: " +
                                             std::to_string(rc) + " file: " + m_outputFile);
                Report(m_maxProgress, rc);
                EndMerge();
                return 0;
            }
            if (info->frameType == ZVFV_FRAME_VIDEO) ++m_picturesWritten;
            if (info->frameType == ZVFV_FRAME_VIDEO && !dropped) m_wrotePicture = true;
            if (info->frameType == ZVFV_FRAME_VIDEO && !m_heldAudio.empty() && !WriteHeldAudio()) return 0;
        }
    }
    int status = error;
    if (sizeChanged) status = CLIPCUT_SIZE_CHANGED;
    if (rateChanged) status = CLIPCUT_RATE_CHANGED;
    if (status != CLIPCUT_READ_END) {
        const int progress = m_fileIndex * 50 + percent / 2;
        const bool mergeEnd = percent == 100 && m_fileIndex == 1;  // reported by FinishMerge
        if (progress > m_maxProgress && !mergeEnd) {
            m_maxProgress = progress;
            Report(m_maxProgress, status);
        } else if (status != 0 && !mergeEnd) {
            Report(m_maxProgress, status);
        }
        if (!info && error != 0) {
            // The reader failed: it has nothing more to give.
            EndMerge();
            return 0;
        }
        if (percent != 100) return 0;
    }
    if (m_fileIndex == 1) {
        // The second input's end (its 100 or its end call) is the merge's.
        FinishMerge(status == CLIPCUT_READ_END ? CLIPCUT_PROGRESS : status);
    } else {
        m_inputEnded[0] = true;
    }
    m_readDone.Set();
    return 0;
}

void CVideoMerge::FinishMerge(int status) {
    // Inputs of dropped frames only hold no picture: they fail as inputs without pictures do.
    if (m_lastTime <= m_firstTime || !m_wrotePicture) {
        CLIP_LOG(CLIP_LOG_ERROR, "TimeStamp is wrong.Video merge Error.");
        m_maxProgress = 99;
        m_removeOutput = true;
        m_failed = true;  // what the reader still hands over changes nothing
        Report(m_maxProgress, CLIPCUT_BAD_TIMESTAMPS);
        return;
    }
    if (!m_inputEnded[0] || m_removeOutput) return;  // no complete merge: its early end is told
    {
        // Decided once: a stop that came first leaves no output; once the output is kept, a stop
        // that comes meanwhile does not keep its end from being reported.
        std::lock_guard<std::mutex> g(m_endLock);
        if (m_stopped) return;
        m_inputEnded[1] = true;
    }
    m_maxProgress = 100;
    Report(m_maxProgress, status, true);
}

bool CVideoMerge::HoldsFirstSound() const {
    const AviAudioFormat& a = m_audioFormat;
    const bool pcm = a.format == kWavePcm && a.channels > 0 && a.bits > 0 && a.rate > 0;
    return m_outputAudio && m_writeAudio[1] && (pcm || OutputAac());
}

bool CVideoMerge::OutputAvi() const {
    return GetFileKind(m_outputFile.c_str()) != CLIP_KIND_QRF;
}

bool CVideoMerge::OutputAac() const {
    return m_outputAudio && m_audioFormat.format == kWaveAac && m_audioFormat.rate > 0;
}

double CVideoMerge::PictureRate() const {
    // The pictures last as the output's header says: its exact rate where it has one.
    const double exact = m_writer->ExactRate();
    return exact > 0 && int(exact) == m_reference.frameRate ? exact
           : m_reference.frameRate > 0                     ? m_reference.frameRate
                                                           : 25;
}

int64_t CVideoMerge::PcmDue() const {
    const AviAudioFormat& a = m_audioFormat;
    const int64_t block = int64_t(a.channels) * ((a.bits + 7) / 8);
    return int64_t(double(m_picturesWritten) * a.rate / PictureRate()) * block;
}

int64_t CVideoMerge::AacDue() const {
    // A frame is due once it begins before the pictures written end; the small slack keeps a frame
    // that begins exactly at their end out.
    return int64_t(std::ceil(double(m_picturesWritten) * m_audioFormat.rate / PictureRate() / 1024 - 1e-9));
}

void CVideoMerge::HoldAudio(const unsigned char* data, int length) {
    const AviAudioFormat& a = m_audioFormat;
    // All the first input's pictures reach no further than this, a second of slack for a rate that
    // changes on the way: sound past it is dropped now, the rest when the first input ends.
    const double span = m_firstPictures > 0 ? double(m_firstPictures) / m_firstRate + 1 : -1;
    if (OutputAac()) {
        const int64_t bound = span > 0 ? int64_t(std::ceil(span * a.rate / 1024)) : INT64_MAX;
        for (long at = 0; at < length;) {
            const long frame = AacFrameLength(data + at, length - at);
            if (m_aacFrames + int64_t(m_heldFrames.size()) < bound) {
                m_heldAudio.append(reinterpret_cast<const char*>(data + at), size_t(frame));
                m_heldFrames.push_back(size_t(frame));
            } else {
                m_droppedAudio += uint64_t(frame);
            }
            at += frame;
        }
        return;
    }
    const int64_t block = int64_t(a.channels) * ((a.bits + 7) / 8);
    int64_t room = length;
    if (span > 0) {
        const int64_t bound = int64_t(span * a.rate) * block;
        room = std::clamp<int64_t>(bound - int64_t(m_audioBytes) - int64_t(m_heldAudio.size()), 0, length);
        if (room < length) room -= room % block;
    }
    m_heldAudio.append(reinterpret_cast<const char*>(data), size_t(room));
    m_droppedAudio += uint64_t(length - room);
}

bool CVideoMerge::WriteAudio(unsigned char* data, int length, const ZVFV_FRAME_INFO& record) {
    ZVFV_FRAME_INFO info = record;
    if (const int rc = m_writer->WriteFrame(data, length, &info); rc != 0) {
        CLIP_LOG(CLIP_LOG_ERROR, "write frame into output file fail, merge end. code: " + std::to_string(rc) +
                                     " file: " + m_outputFile);
        Report(m_maxProgress, rc);
        EndMerge();
        return false;
    }
    m_audioBytes += uint64_t(length);
    if (OutputAac()) m_aacFrames += AacFrames(data, length);
    return true;
}

bool CVideoMerge::WriteHeldAudio() {
    auto* held = reinterpret_cast<unsigned char*>(m_heldAudio.data());
    size_t at = 0;
    if (OutputAac()) {
        const int64_t due = AacDue();
        size_t frames = 0;
        while (frames < m_heldFrames.size() && m_aacFrames < due) {
            if (!WriteAudio(held + at, int(m_heldFrames[frames]), m_heldInfo)) return false;
            at += m_heldFrames[frames++];
        }
        m_heldFrames.erase(m_heldFrames.begin(), m_heldFrames.begin() + std::ptrdiff_t(frames));
        m_heldAudio.erase(0, at);
        return true;
    }
    const AviAudioFormat& a = m_audioFormat;
    const int64_t block = int64_t(a.channels) * ((a.bits + 7) / 8);
    int64_t room = std::min<int64_t>(PcmDue() - int64_t(m_audioBytes), int64_t(m_heldAudio.size()));
    room -= room % block;
    while (room > 0) {
        const int length = int(std::min<int64_t>(room, 65536 - 65536 % block));
        if (!WriteAudio(held + at, length, m_heldInfo)) return false;
        at += size_t(length);
        room -= length;
    }
    m_heldAudio.erase(0, at);
    return true;
}

void CVideoMerge::FillAudioGap() {
    if (!m_heldAudio.empty() || m_droppedAudio > 0) {
        CLIP_LOG(CLIP_LOG_INFO, "sound of the first input is longer than its pictures, " +
                                    std::to_string(m_heldAudio.size() + m_droppedAudio) +
                                    " bytes left out. file: " + m_firstInput);
        m_heldAudio.clear();
        m_heldFrames.clear();
    }
    if (!m_outputAudio || !m_writeAudio[1] || m_picturesWritten == 0) return;
    const double rate = PictureRate();
    const AviAudioFormat& a = m_audioFormat;
    if (a.format == kWavePcm && a.channels > 0 && a.bits > 0 && a.rate > 0) {
        const int64_t block = int64_t(a.channels) * ((a.bits + 7) / 8);
        const int64_t due = int64_t(double(m_picturesWritten) * a.rate / rate) * block;
        int64_t gap = due - int64_t(m_audioBytes);
        gap -= gap % block;
        if (gap <= 0) return;
        CLIP_LOG(CLIP_LOG_INFO, "sound of the first input is shorter than its pictures, silence fills " +
                                    std::to_string(gap) + " bytes. file: " + m_firstInput);
        // 8-bit PCM is unsigned: its silence is the middle value, not 0.
        std::vector<unsigned char> silence(size_t(std::min<int64_t>(gap, 65536 - 65536 % block)),
                                           a.bits <= 8 ? 0x80 : 0);
        ZVFV_FRAME_INFO info{};
        info.frameType = ZVFV_FRAME_AUDIO;
        info.codecId = m_reference.codecId;
        while (gap > 0) {
            const int length = int(std::min<int64_t>(gap, int64_t(silence.size())));
            if (const int rc = m_writer->WriteFrame(silence.data(), length, &info); rc != 0) {
                CLIP_LOG(CLIP_LOG_ERROR, "write frame into output file fail, merge end. code: " +
                                             std::to_string(rc) + " file: " + m_outputFile);
                Report(m_maxProgress, rc);
                EndMerge();
                return;
            }
            m_audioBytes += uint64_t(length);
            gap -= length;
        }
        return;
    }
    if (a.format != kWaveAac || a.rate <= 0) return;
    // 1024 samples a frame: a gap of a frame or more would move the second input's sound.
    const int64_t due = int64_t(double(m_picturesWritten) * a.rate / rate / 1024);
    if (due <= m_aacFrames) return;
    CLIP_LOG(CLIP_LOG_INFO, "sound of the first input is shorter than its pictures, the second input's "
                            "sound will be left out. file: " + m_secondInput);
    // Told when its first sound comes: a second input without sound loses nothing.
    m_writeAudio[1] = false;
}

bool CVideoMerge::InOwnCallback() const {
    return t_reporting == this;
}

bool CVideoMerge::InAnyCallback() {
    return t_reporting != nullptr;
}

void CVideoMerge::MarkStopped() {
    std::lock_guard<std::mutex> g(m_endLock);
    m_stopped = true;
}

void CVideoMerge::ReleaseToMergeThread() {
    MarkStopped();
    m_readDone.Set();
    m_thread.Release([this] { delete this; });
}

bool CVideoMerge::WaitReleased(int timeoutMs) {
    return media::ReadThread::WaitReleased(timeoutMs, t_reporting ? &t_reporting->m_thread : nullptr);
}

void CVideoMerge::Report(int progress, int status, bool end) {
    // None once a stop has returned, also one asked from another merge's report; but the end of a
    // merge whose output is kept. Before the first progress (-1) the host is told 0.
    if (!m_progress || (m_stopped && !end)) return;
    t_reporting = this;
    m_progress(this, std::max(progress, 0), status, m_user);
    t_reporting = nullptr;
}

void CVideoMerge::EndMerge() {
    m_removeOutput = true;
    m_failed = true;
    m_readDone.Set();
}

int CVideoMerge::Stop() {
    if (InOwnCallback()) {
        CLIP_LOG(CLIP_LOG_ERROR, "video edit stop from its own progress callback refused.");
        return CLIPCUT_E_FAIL;
    }
    MarkStopped();
    if (m_started && InAnyCallback() && !m_thread.Ended()) {
        // From another merge's report: this merge may be in its own report stopping that one, and
        // waiting for it could last for ever. It ends at its next frame; Clipcut_Release (or a
        // later stop) completes or deletes the output.
        m_readDone.Set();
        CLIP_LOG(CLIP_LOG_INFO, "merge stopped from another merge's report, it ends on its own thread. file: " +
                                    m_outputFile);
        return CLIPCUT_OK;
    }
    // Stops from the host and from another merge's report may come at once: one closes the output
    // and the readers, the other returns once they are closed.
    std::lock_guard<std::mutex> stopping(m_stopLock);
    if (m_started) {
        m_mergeDone.Wait();
        m_thread.Stop();
    }
    int result = CLIPCUT_OK;
    if (m_writer) {
        // The output of a merge that failed or did not come to its end goes; it was written under
        // a name of its own, so the file of the output's name stays as it was.
        const bool complete = !m_removeOutput && m_inputEnded[0] && m_inputEnded[1];
        if (!complete) {
            if (m_started)
                CLIP_LOG(CLIP_LOG_INFO, "merge did not come to its end, no output. file: " + m_outputFile);
            m_writer->DiscardTarget();
        }
        if (m_writer->CloseTarget() != 0 && complete) {
            CLIP_LOG(CLIP_LOG_ERROR, "merge output could not be completed. file: " + m_outputFile);
            result = CLIPCUT_E_OUTPUT;
        }
        delete m_writer;
        m_writer = nullptr;
    }
    m_removeOutput = false;
    {
        ZVAutoMutex g(m_readerLock);
        if (m_reader) {
            m_reader->StopRead();
            delete m_reader;
            m_reader = nullptr;
        }
    }
    return result;
}
