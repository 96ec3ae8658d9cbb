#pragma once
// One running conversion: the reader of the source, the writer of the target (made by ZVFV_Start
// for a QRF target, by the first frame for an AVI target) and the caller's progress callback.
// The task pointer is the handle the caller holds. A target that is the source is refused; the
// target is written under a temporary name and takes its own name when the conversion reaches
// its end without a failure, before that end is reported, so a stopped or failed one leaves none.
#include "CIFileReader.h"

class CConvertTask {
public:
    CConvertTask() = default;
    ~CConvertTask();
    CConvertTask(const CConvertTask&) = delete;
    CConvertTask& operator=(const CConvertTask&) = delete;

    // Copies the parameter's texts; false for a missing or too long one (with its code).
    int SetParam(const ZVFV_CONVERT_PARAM* param);
    // Makes the reader (and for a QRF target the writer); 0 or the failure's code.
    int Prepare();
    // Starts reading; 0 or the reader's code.
    int Start(ZVFV_ProgressCallback progress, void* user);

    CIFileReader* Reader() const { return m_reader; }

private:
    static int OnFrameThunk(CIFileReader* reader, unsigned char* data, int length, ZVFV_FRAME_INFO* info,
                            int percent, int error, void* user);
    int OnFrame(unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error);
    int WriteFrame(unsigned char* data, int length, ZVFV_FRAME_INFO* info);
    // The source's dropped frames read before `next` (NULL: the end) go to the writer.
    void WriteDropped(const ZVFV_FRAME_INFO* next);
    // The writer of an AVI target, chosen by the first frame's codec.
    int OpenWriterFor(int codecId);
    // Completes the target at the end of the source, before the end is reported: a target that
    // cannot be made (no picture in it, a name it cannot take) fails the conversion.
    int FinishTarget();

    ZVFV_ProgressCallback m_progress = nullptr;
    void* m_user = nullptr;
    CIFileReader* m_reader = nullptr;
    CIFileReader* m_writer = nullptr;
    char m_source[ZVFV_MAX_PATH] = {};
    char m_target[ZVFV_MAX_PATH] = {};
    char m_extra[ZVFV_MAX_EXTRA] = {};

    // Run on the reader's thread only.
    int m_firstError = ZVFV_OK;   // the first frame that could not be written; carried to the end
    bool m_targetFailed = false;  // no writer can be had: later frames are passed over
    bool m_sourceHanded = false;  // the writer has the source's exact rate and sound format
    long m_framesWritten = 0;
    ZVFV_FRAME_INFO m_lastPicture{};  // the record of the last picture written
    bool m_completed = false;  // the end came without a failure: the target stays
    bool m_finished = false;   // the writer completed its target
    bool m_ended = false;      // the end was reported: later calls of the reader change nothing
};
