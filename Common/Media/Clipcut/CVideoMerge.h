#pragma once
// One merge: the first input, then the second, read one after the other by readers of their
// kinds into one writer, every frame's time stamp replaced by whole seconds of output: the pictures
// before it (an AVI input's dropped frames among them), each lasting one frame at the latest known
// frame rate. Codec, size and rate are
// compared with the merge's first picture.
#include "AviInput.h"
#include "CIClipcut.h"
#include "CIFileReader.h"
#include "ClipcutEvent.h"
#include "ReadThread.h"
#include "ZVMutex.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CVideoMerge : public CIClipcut {
public:
    CVideoMerge(const char* firstInput, const char* secondInput, const char* outputFile);
    // Ends the merge as Stop does.
    ~CVideoMerge() override;

    // Checks the inputs, makes the output and starts the merge thread: CLIPCUT_OK, CLIPCUT_E_FAIL
    // (started before; an illegal QRF header), CLIPCUT_E_INPUT, CLIPCUT_E_OUTPUT (also an output
    // that is an input), CLIPCUT_E_CODEC.
    int Start() override;
    // Waits for the merge thread and completes the output: CLIPCUT_OK, or CLIPCUT_E_OUTPUT when
    // the output could not take its name. The output of a merge that failed, or did not read both
    // inputs to their end (stopped, an input that could not be read), goes, leaving a file of its
    // name as it was.
    int Stop() override;

    // Before Start only: a running merge keeps the callback it started with.
    void SetProgress(ClipcutProgressCallback progress, void* user) {
        if (m_started) return;
        m_progress = progress;
        m_user = user;
    }
    // True on a thread inside this editor's progress callback.
    bool InOwnCallback() const;
    // True on a thread inside any editor's progress callback.
    static bool InAnyCallback();
    // From inside another editor's progress callback: the merge is stopped and its own thread
    // deletes this editor once the merge has ended (at once when no merge runs). Joining it here
    // could wait for ever on a merge whose report is stopping the caller's.
    void ReleaseToMergeThread();
    // Waits (at most the time) for the editors left to their merge threads, not for the one whose
    // report the calling thread is in; false on time-out.
    static bool WaitReleased(int timeoutMs);

private:
    static int OnFrame(CIFileReader* reader, unsigned char* data, int length, ZVFV_FRAME_INFO* info,
                       int percent, int error, void* user);
    void Merge();
    void ReadInput(const std::string& path);
    int Frame(const CIFileReader* reader, unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent,
              int error);
    // Sound of an input is being left out: the host is told once a merge, before the progress
    // of the frame that showed it.
    void TellSoundLeftOut(const std::string& why);
    // Compares a picture with the merge's first; false after a codec change, which stops the merge.
    bool CheckPicture(const ZVFV_FRAME_INFO& info, bool* sizeChanged, bool* rateChanged);
    int InputInfo(const std::string& path, ZVFV_FRAME_INFO* info, double* exactRate = nullptr);
    // Which inputs' audio the output can carry: an AVI output takes the format of the first input
    // with audio, and the audio of an input in another format is left out. A QRF output carries
    // both, and its sound is held, cut and filled by that format as an AVI output's is.
    void ChooseAudio();
    // `end` is the merge's end (100) once its output is kept: it is reported also when a stop came
    // meanwhile.
    void Report(int progress, int status, bool end = false);
    // The second input has ended: the merge's end is decided once, under m_endLock against a stop.
    // A stop that came first leaves no output and no 100; else the output is kept (at Stop) and
    // its end reported (before a stop from a host thread returns: that stop waits for this thread).
    // Time stamps that do not advance fail the merge instead.
    void FinishMerge(int status);
    // Sets m_stopped under m_endLock: the merge's end is decided before or after it.
    void MarkStopped();
    // Sound stays with its pictures: at the end of the first input the output's sound is filled
    // with silence up to its pictures' time, so that the second input's sound starts under its
    // own first picture. AAC, which has no silence here, is left out of the second input instead
    // (CLIPCUT_AUDIO_LEFT_OUT, once some of it is left out).
    void FillAudioGap();
    // Sound of the first input (PCM, or AAC in whole frames) is held until its pictures reach it,
    // so that sound past the first input's last picture is left out rather than pushing the second
    // input's sound late.
    bool HoldsFirstSound() const;
    bool OutputAac() const;
    bool OutputAvi() const;
    // The frame rate the output's pictures last by; the PCM bytes and the AAC frames due by the
    // pictures written (an AAC frame is due once its start is under a picture).
    double PictureRate() const;
    int64_t PcmDue() const;
    int64_t AacDue() const;
    // Takes sound of the first input into the hold, up to what all its pictures could reach: what
    // lies past that is dropped as it is read, so the hold stays within the first input's length.
    void HoldAudio(const unsigned char* data, int length);
    // Writes the held sound that the pictures written have reached; false when a write failed.
    bool WriteHeldAudio();
    bool WriteAudio(unsigned char* data, int length, const ZVFV_FRAME_INFO& info);
    // A reader or the writer failed: the reading ends, the merge ends early, the output goes.
    void EndMerge();

    ClipcutProgressCallback m_progress = nullptr;
    void* m_user = nullptr;
    std::atomic<bool> m_stopped{false};
    const std::string m_firstInput, m_secondInput, m_outputFile;
    ClipcutEvent m_readDone;
    ClipcutEvent m_mergeDone;
    int m_maxProgress = -1;  // none reported yet
    ZVMutex m_readerLock;  // the current reader
    int m_fileIndex = 0;
    double m_inputRates[2] = {};  // each input's exact rate, 0 where it has none
    media::ReadThread m_thread;  // the merge's
    CIFileReader* m_reader = nullptr;
    CIFileReader* m_writer = nullptr;
    int m_firstTime = -1;
    int m_lastTime = -1;
    double m_clock = 0;  // seconds of output so far
    int m_rate = 25;
    ZVFV_FRAME_INFO m_reference{};
    bool m_haveReference = false;
    std::atomic<bool> m_removeOutput{false};
    std::atomic<bool> m_failed{false};  // reading ends at the next frame
    std::atomic<bool> m_started{false};
    std::mutex m_stopLock;  // one stop at a time closes the output and the readers
    std::mutex m_endLock;   // a stop against the decision that the merge came to its end
    bool m_writeAudio[2] = {true, true};
    bool m_toldSoundLeftOut = false;  // on the merge's threads, one at a time
    bool m_outputAudio = false;  // the output carries sound of this format
    media::AviAudioFormat m_audioFormat;
    // Pictures written, dropped frames among them (an AVI output's empty chunks, a QRF output's
    // time): the time the output's pictures span. On the merge's readers' threads, one at a time.
    long m_picturesWritten = 0;
    bool m_wrotePicture = false;  // a picture with data, of which there must be one
    uint64_t m_audioBytes = 0;
    int64_t m_aacFrames = 0;  // AAC frames written
    std::string m_heldAudio;           // the first input's sound ahead of its pictures
    std::vector<size_t> m_heldFrames;  // with AAC, the length of each frame held, in order
    uint64_t m_droppedAudio = 0;       // bytes of the first input's sound past all its pictures
    ZVFV_FRAME_INFO m_heldInfo{};     // the frame record it came with
    long m_firstPictures = 0;          // the first input's video frames, as its index tells
    double m_firstRate = 25;           // and their rate
    // Each input read to its end (its reader's 100 or its end call), on the readers' threads; the
    // second's only when the merge came to its end before a stop (FinishMerge).
    std::atomic<bool> m_inputEnded[2] = {false, false};
};
