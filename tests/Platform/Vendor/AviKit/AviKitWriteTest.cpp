// AVI files written through both shapes of the kit, read back by ffprobe and ffmpeg: frame counts,
// packets, key flags, the fourcc as given, the rate, the stream header, and the refusals.
#include "AVIFile.h"
#include "AviKitTestSupport.h"
#include "AviTestMedia.h"
#include "avilib.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The H.264 clip is made once for the whole suite and shared by the tests as a file path and as a
// list of access units. The tests only read them; whatever they write goes under out_, which is
// new for each test. Some tests index units_ directly up to 11, so the clip must give at least 12
// units.
class AviKitWrite : public ::testing::Test {
protected:
    // Order matters: the clip is placed inside dir_, and the units are cut from the finished clip.
    static void SetUpTestSuite() {
        dir_ = new zvtest::TempDir;
        clip_ = avitest::MakeH264Clip(dir_->path(), "clip", "352x288", 36);
        units_ = avitest::AccessUnits(clip_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Takes the unit to start with a four-byte start code, so byte 4 is the NAL header and its low
    // five bits are the NAL type: 0x67 & 31 = 7, an SPS. A three-byte start code would shift the
    // header and give a wrong answer. The size test keeps the index in bounds, and an empty unit
    // counts as not key.
    static bool IsKey(const std::string& unit) {
        // libx264 puts its SPS in front of every IDR picture.
        return unit.size() > 4 && (unit[4] & 31) == 7;
    }

    static zvtest::TempDir* dir_;
    static std::string clip_;
    static std::vector<std::string> units_;
    zvtest::TempDir out_;
};
zvtest::TempDir* AviKitWrite::dir_ = nullptr;
std::string AviKitWrite::clip_;
std::vector<std::string> AviKitWrite::units_;

TEST_F(AviKitWrite, CopyPassesCountFramesWithPacketsKeysAndAudio) {
    // An ffmpeg AVI with audio, copied chunk by chunk through the reader into the writer.
    const std::string source = out_.File("source.avi");
    // 50 frames at 25 a second make two seconds, and a key frame at least every 12 frames gives
    // several of them, so the later key flag comparison covers more than the first frame.
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=8000", "-frames:v", "50", "-c:v", "libx264", "-g", "12",
                     "-c:a", "pcm_s16le", "-shortest", source});
    const std::string target = out_.File("copy.avi");
    {
        AviPtr in(AVI_open_input_file(source.c_str(), 1));
        AviPtr out(AVI_open_output_file(target.c_str()));
        ASSERT_TRUE(in && out) << AVI_strerror();
        ASSERT_EQ(AVI_set_video(out.get(), AVI_video_width(in.get()), AVI_video_height(in.get()),
                                AVI_frame_rate(in.get()), AVI_video_compressor(in.get())),
                  0);
        ASSERT_EQ(
            AVI_set_audio(out.get(), AVI_audio_channels(in.get()), AVI_audio_rate(in.get()),
                          AVI_audio_bits(in.get()), AVI_audio_format(in.get()), AVI_audio_mp3rate(in.get())),
            0);
        // One buffer serves both video and audio. That works because the frame is written out
        // before the audio read replaces it.
        std::vector<char> buffer(1 << 20);
        for (long i = 0; i < AVI_video_frames(in.get()); ++i) {
            int key = 0;
            const long n = AVI_read_frame(in.get(), buffer.data(), static_cast<long>(buffer.size()), &key);
            ASSERT_GE(n, 0);
            ASSERT_EQ(AVI_write_frame(out.get(), buffer.data(), n, key), 0) << AVI_strerror();
            // The read offers the whole buffer, not one frame's worth of sound, so the copy need
            // not keep the source's audio chunk sizes. A result of zero or below writes nothing
            // here; sound lost that way would show in the audio comparison below.
            const long a = AVI_read_audio(in.get(), buffer.data(), static_cast<long>(buffer.size()));
            if (a > 0) {
                ASSERT_EQ(AVI_write_audio(out.get(), buffer.data(), a), 0) << AVI_strerror();
            }
        }
        // release() takes the handle from the AviPtr, so the deleter does not close it a second
        // time and the result of the close can be checked. If an ASSERT returns earlier, the
        // deleter still closes the file.
        EXPECT_EQ(AVI_close(out.release()), 0);
    }
    const auto probe = avitest::ProbeVideo(target, true);
    EXPECT_EQ(probe.at("codec_name"), "h264");
    EXPECT_EQ(probe.at("width"), "352");
    EXPECT_EQ(probe.at("r_frame_rate"), "25/1");
    // nb_frames is the count the file states, while nb_read_frames is what ffprobe gets by
    // decoding. Checking both catches a header that disagrees with the chunks.
    EXPECT_EQ(probe.at("nb_frames"), "50");
    EXPECT_EQ(probe.at("nb_read_frames"), "50");
    EXPECT_EQ(avitest::PacketMd5s(target), avitest::PacketMd5s(source));
    EXPECT_EQ(avitest::KeyFlags(target), avitest::KeyFlags(source));
    // Hashes the audio payload as one run of bytes without decoding it, so different chunk
    // boundaries in source and copy do not matter, but a lost, added or changed byte does.
    const auto audio = [](const std::string& path) {
        return zvtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c",
                                   "copy", "-f", "md5", "-"})
            .out;
    };
    EXPECT_EQ(audio(target), audio(source));
    EXPECT_NE(zvtest::ReadFile(target).find("idx1"), std::string::npos);
}

// The payload is the same H.264 for every tag; only the fourcc changes. Having both H264 and h264
// in the list shows that case is not folded, and "MP4 " shows that a trailing space survives.
TEST_F(AviKitWrite, FourccIsKeptAsGiven) {
    for (const char* fourcc : {"H264", "SAVC", "XVID", "MP4 ", "I420", "h264"}) {
        SCOPED_TRACE(fourcc);
        // Keeps the trailing space of "MP4 " out of the file name, giving tag_MP4.avi. The fourcc
        // passed to the writer still has it.
        const std::string path =
            out_.File(std::string("tag_") + (fourcc[3] == ' ' ? "MP4" : fourcc) + ".avi");
        {
            AviPtr out(AVI_open_output_file(path.c_str()));
            ASSERT_TRUE(out);
            ASSERT_EQ(AVI_set_video(out.get(), 352, 288, 25, fourcc), 0);
            for (const std::string& unit : units_)
                ASSERT_EQ(
                    AVI_write_frame(out.get(), unit.data(), static_cast<long>(unit.size()), IsKey(unit)), 0);
            ASSERT_EQ(AVI_close(out.release()), 0);
        }
        EXPECT_EQ(avitest::ProbeVideo(path).at("codec_tag_string"), fourcc);
        AviPtr in(AVI_open_input_file(path.c_str(), 1));
        ASSERT_TRUE(in);
        // ffprobe has confirmed the tag from outside; this checks that the kit's own reader gives
        // back the same four characters and the same number of frames.
        EXPECT_STREQ(AVI_video_compressor(in.get()), fourcc);
        EXPECT_EQ(AVI_video_frames(in.get()), static_cast<long>(units_.size()));
    }
}

// The rate goes in as a double and must come back as an exact fraction: 29.97... as 30000/1001,
// not a rounded decimal ratio, and 12.5 as 25/2. Zero and negative rates are accepted and fall
// back to 25.
TEST_F(AviKitWrite, FrameRates) {
    struct Case {
        double fps;
        const char* rate;
    };
    // A rate of 0 would make an unplayable file: it is written as 25.
    for (const Case& c : {Case{25, "25/1"}, Case{30000.0 / 1001, "30000/1001"}, Case{12.5, "25/2"},
                          Case{0, "25/1"}, Case{-3, "25/1"}}) {
        SCOPED_TRACE(c.fps);
        const std::string path = out_.File("rate.avi");
        {
            AviPtr out(AVI_open_output_file(path.c_str()));
            ASSERT_TRUE(out);
            ASSERT_EQ(AVI_set_video(out.get(), 352, 288, c.fps, "H264"), 0);
            for (size_t i = 0; i < 3; ++i)
                ASSERT_EQ(
                    AVI_write_frame(out.get(), units_[i].data(), static_cast<long>(units_[i].size()), i == 0),
                    0);
            ASSERT_EQ(AVI_close(out.release()), 0);
        }
        EXPECT_EQ(avitest::ProbeVideo(path).at("r_frame_rate"), c.rate);
    }
}

// A rate set once chunks were written goes into the headers at close (the main header's
// microseconds a frame, the stream's scale and rate); the chunks and the sound stay as written.
TEST_F(AviKitWrite, ARateSetAfterTheFirstChunksIsWrittenAtClose) {
    // 640 bytes are 320 samples, which at 8000 Hz last as long as one frame at 25 a second. All
    // bytes are equal, so the expected sound can be built from its length alone.
    const std::string pcm(640, '\x10');  // 40 ms of 8000 Hz 16-bit mono
    // Covers a change before the first chunk, in the middle, and after the last one. The last
    // value is never reached by i in the loop, so it has its own call after it.
    for (size_t setAfter : {size_t(0), size_t(10), units_.size()}) {
        SCOPED_TRACE(setAfter);
        const std::string path = out_.File("later.avi");
        {
            AviPtr out(AVI_open_output_file(path.c_str()));
            ASSERT_TRUE(out);
            // There is no video format yet, so there is no rate to replace and the call is
            // refused.
            EXPECT_EQ(AVI_set_video_rate(out.get(), 30000, 1001), -1);
            EXPECT_EQ(AVI_errno, AVI_ERR_NO_FORMAT);
            ASSERT_EQ(AVI_set_video(out.get(), 352, 288, 25, "H264"), 0);
            ASSERT_EQ(AVI_set_audio(out.get(), 1, 8000, 16, 1, 0), 0);
            // Unlike AVI_set_video, which turns a rate of 0 into 25, this call refuses it. The
            // rate of 25 stays until the valid call below.
            EXPECT_EQ(AVI_set_video_rate(out.get(), 0, 1), -1);
            EXPECT_EQ(AVI_errno, AVI_ERR_BAD_ARG);
            for (size_t i = 0; i < units_.size(); ++i) {
                if (i == setAfter) {
                    ASSERT_EQ(AVI_set_video_rate(out.get(), 30000, 1001), 0);
                }
                ASSERT_EQ(AVI_write_frame(out.get(), units_[i].data(), static_cast<long>(units_[i].size()),
                                          IsKey(units_[i])),
                          0);
                ASSERT_EQ(AVI_write_audio(out.get(), pcm.data(), static_cast<long>(pcm.size())), 0);
            }
            if (setAfter == units_.size()) {
                ASSERT_EQ(AVI_set_video_rate(out.get(), 30000, 1001), 0);
            }
            ASSERT_EQ(AVI_close(out.release()), 0) << AVI_strerror();
        }
        avitest::StoredVideoHeader stored;
        ASSERT_TRUE(avitest::ReadVideoHeader(path, &stored));
        EXPECT_EQ(stored.scale, 1001u);
        EXPECT_EQ(stored.rate, 30000u);
        EXPECT_EQ(stored.length, units_.size());
        const std::string bytes = zvtest::ReadFile(path);
        const size_t avih = bytes.find("avih");
        ASSERT_NE(avih, std::string::npos);
        uint32_t microseconds = 0;
        // The tag is followed by a four-byte chunk size, so the first field of the main header,
        // the microseconds a frame, starts 8 bytes after the tag begins. It may be unaligned
        // there, hence the memcpy.
        std::memcpy(&microseconds, bytes.data() + avih + 8, sizeof microseconds);
        // 1001 / 30000 of a second is 33366.67 microseconds, stored without the fraction. Had the
        // header kept the first rate of 25, this would be 40000.
        EXPECT_EQ(microseconds, 33366u);
        const auto probe = avitest::ProbeVideo(path, true);
        EXPECT_EQ(probe.at("r_frame_rate"), "30000/1001");
        EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(units_.size()));
        EXPECT_EQ(avitest::PacketMd5s(path), avitest::PacketMd5s(clip_));
        const zvtest::ProcessResult sound = zvtest::RunProcess(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"});
        ASSERT_EQ(sound.exitCode, 0) << sound.err;
        // One 640-byte block for each unit, unchanged: the new video rate must not stretch, cut or
        // resample the sound.
        EXPECT_EQ(sound.out, std::string(units_.size() * pcm.size(), '\x10'));
    }
}

// A frame of zero bytes still takes a slot. If the writer skipped it, the file would hold 11
// frames and everything after index 5 would move one place forward.
TEST_F(AviKitWrite, DroppedFrameKeepsItsPlace) {
    const std::string path = out_.File("dropped.avi");
    {
        AviPtr out(AVI_open_output_file(path.c_str()));
        ASSERT_TRUE(out);
        ASSERT_EQ(AVI_set_video(out.get(), 352, 288, 25, "H264"), 0);
        for (size_t i = 0; i < 12; ++i) {
            // The two branches yield a temporary string, a copy in the case of units_[i], and the
            // const reference keeps it alive until the end of this pass.
            const std::string& unit = i == 5 ? std::string() : units_[i];
            ASSERT_EQ(AVI_write_frame(out.get(), unit.data(), static_cast<long>(unit.size()), i == 0), 0);
        }
        ASSERT_EQ(AVI_close(out.release()), 0);
    }
    AviPtr in(AVI_open_input_file(path.c_str(), 1));
    ASSERT_TRUE(in);
    ASSERT_EQ(AVI_video_frames(in.get()), 12);
    std::vector<char> buffer(1 << 20);
    for (long i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const long n = AVI_read_frame(in.get(), buffer.data(), static_cast<long>(buffer.size()), nullptr);
        // An empty frame reads as 0 bytes, which is distinct from a negative error result. The key
        // flag pointer may be null when the caller does not need it.
        ASSERT_EQ(n, i == 5 ? 0 : static_cast<long>(units_[static_cast<size_t>(i)].size()));
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(n)),
                  i == 5 ? "" : units_[static_cast<size_t>(i)]);
    }
}

// The calls run in a fixed order because each refusal depends on the state the handle has reached:
// no format, then a format, then a first chunk. AVI_errno is read right after the failing call,
// before another call can change it. A refused call must leave the handle usable for the next
// step.
TEST_F(AviKitWrite, Refusals) {
    EXPECT_EQ(AVI_open_output_file("/nonexistent/dir/x.avi"), nullptr);
    EXPECT_EQ(AVI_errno, AVI_ERR_OPEN);
    const std::string path = out_.File("refused.avi");
    AviPtr out(AVI_open_output_file(path.c_str()));
    ASSERT_TRUE(out);
    const std::string& unit = units_[0];
    EXPECT_EQ(AVI_write_frame(out.get(), unit.data(), static_cast<long>(unit.size()), 1), -1);
    EXPECT_EQ(AVI_errno, AVI_ERR_NO_FORMAT);
    EXPECT_EQ(AVI_set_video(out.get(), 0, 288, 25, "H264"), -1);
    EXPECT_EQ(AVI_errno, AVI_ERR_BAD_ARG);
    ASSERT_EQ(AVI_set_video(out.get(), 352, 288, 25, "H264"), 0);
    EXPECT_EQ(AVI_write_frame(out.get(), nullptr, 10, 1), -1);
    EXPECT_EQ(AVI_errno, AVI_ERR_BAD_ARG);
    ASSERT_EQ(AVI_write_frame(out.get(), unit.data(), static_cast<long>(unit.size()), 1), 0);
    // The streams are fixed by the first chunk.
    EXPECT_EQ(AVI_write_audio(out.get(), unit.data(), 64), -1);
    // Writing sound without an audio format gives this error, whereas trying to add the format now
    // gives AVI_ERR_STARTED, since one frame is already in the file.
    EXPECT_EQ(AVI_errno, AVI_ERR_NO_AUDIO);
    EXPECT_EQ(AVI_set_audio(out.get(), 1, 8000, 16, 1, 0), -1);
    EXPECT_EQ(AVI_errno, AVI_ERR_STARTED);
    EXPECT_EQ(AVI_set_video(out.get(), 704, 576, 25, "H264"), -1);
    EXPECT_EQ(AVI_errno, AVI_ERR_STARTED);
    EXPECT_EQ(AVI_close(out.release()), 0);
    // Only the one accepted frame may be in the file; the refused writes must have left nothing
    // behind.
    EXPECT_EQ(avitest::ProbeVideo(path, true).at("nb_read_frames"), "1");
}

// The AVIFile shape as the stream transform uses it, releasing stream and file in either order.
TEST_F(AviKitWrite, AviFileStreamHeaderFormatAndKeyFrames) {
    for (bool fileFirst : {false, true}) {
        SCOPED_TRACE(fileFirst);
        const std::string path = out_.File("avifile.avi");
        AVIFileInit();
        PAVIFILE file = nullptr;
        ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
        AVISTREAMINFOA info{};
        info.fccType = streamtypeVIDEO;
        // The handler is lower case here and the format's compression below is upper case, so the
        // checks at the end can tell whether each was stored in its own field.
        info.fccHandler = mmioFOURCC('h', '2', '6', '4');
        info.dwScale = 1;
        info.dwRate = 25;
        info.dwQuality = static_cast<DWORD>(-1);
        info.dwSuggestedBufferSize = 352 * 288 * 4;
        info.rcFrame.right = 352;
        info.rcFrame.bottom = 288;
        std::strcpy(info.szName, "VideoStream7");
        PAVISTREAM stream = nullptr;
        ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
        PAVISTREAM second = nullptr;
        // A file takes one video stream. The refusal must not disturb the first stream, which is
        // used from here on.
        EXPECT_EQ(AVIFileCreateStreamA(file, &second, &info), AVIERR_UNSUPPORTED);
        // Frames are refused until the stream has a format, so AVIStreamSetFormat has to come
        // between creating the stream and the first write.
        EXPECT_EQ(AVIStreamWrite(stream, 0, 1, const_cast<char*>(units_[0].data()),
                                 static_cast<LONG>(units_[0].size()), AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_BADFORMAT);
        BITMAPINFOHEADER format{};
        format.biSize = sizeof format;
        format.biWidth = 352;
        format.biHeight = 288;
        format.biPlanes = 1;
        format.biBitCount = 16;
        format.biCompression = mmioFOURCC('H', '2', '6', '4');
        format.biSizeImage = 352 * 288 * 2;
        // 39 is one byte short of the 40-byte BITMAPINFOHEADER. The refusal leaves the stream
        // without a format, and the full size is then accepted.
        EXPECT_EQ(AVIStreamSetFormat(stream, 0, &format, 39), AVIERR_BADSIZE);
        ASSERT_EQ(AVIStreamSetFormat(stream, 0, &format, sizeof format), AVIERR_OK);
        for (size_t i = 0; i < units_.size(); ++i) {
            LONG samples = 0, bytes = 0;
            ASSERT_EQ(AVIStreamWrite(stream, static_cast<LONG>(i), 1, const_cast<char*>(units_[i].data()),
                                     static_cast<LONG>(units_[i].size()),
                                     IsKey(units_[i]) ? AVIIF_KEYFRAME : 0, &samples, &bytes),
                      AVIERR_OK);
            EXPECT_EQ(samples, 1);
            EXPECT_EQ(bytes, static_cast<LONG>(units_[i].size()));
        }
        // The stream holds a reference to its file. Releasing the file first therefore returns 1,
        // and the stream's release then lets go of both; in the other order each release returns
        // 0. Both must be released before the file is probed.
        if (fileFirst) {
            EXPECT_EQ(AVIFileRelease(file), 1u);  // the stream still holds it
            EXPECT_EQ(AVIStreamRelease(stream), 0u);
        } else {
            EXPECT_EQ(AVIStreamRelease(stream), 0u);
            EXPECT_EQ(AVIFileRelease(file), 0u);
        }
        AVIFileExit();

        const auto probe = avitest::ProbeVideo(path, true);
        EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(units_.size()));
        EXPECT_EQ(probe.at("TAG:title"), "VideoStream7");
        std::vector<bool> keys;
        for (const std::string& unit : units_) keys.push_back(IsKey(unit));
        EXPECT_EQ(avitest::KeyFlags(path), keys);
        EXPECT_EQ(avitest::PictureMd5s(path), avitest::PictureMd5s(clip_));
        // The stored header and format as given.
        avitest::StoredVideoHeader stored;
        ASSERT_TRUE(avitest::ReadVideoHeader(path, &stored));
        EXPECT_EQ(stored.handler, "h264");
        EXPECT_EQ(stored.suggestedBufferSize, 352u * 288 * 4);
        EXPECT_EQ(stored.quality, 0xFFFFFFFFu);
        EXPECT_EQ(stored.rate, 25u);
        EXPECT_EQ(stored.scale, 1u);
        EXPECT_EQ(stored.length, units_.size());
        // The frame rectangle is stored as left, top, right, bottom, so indexes 2 and 3 are the
        // right and bottom edges set above.
        EXPECT_EQ(stored.frame[2], 352);
        EXPECT_EQ(stored.frame[3], 288);
        EXPECT_EQ(stored.formatSize, 40u);
        EXPECT_EQ(stored.bitCount, 16);
        EXPECT_EQ(stored.sizeImage, 352u * 288 * 2);
        EXPECT_EQ(stored.compression, "H264");
    }
}

// Needs no clip, so it stands outside the fixture. It covers opening for reading, which is not
// supported, a path that cannot be created, and null arguments, which yield an error code or, for
// the release, a count of 0 instead of a crash.
TEST(AviKitFileRefusals, OpenModesAndPaths) {
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpenA(&file, "/tmp/never.avi", OF_READ, nullptr), AVIERR_UNSUPPORTED);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(AVIFileOpenA(&file, "/nonexistent/dir/x.avi", OF_WRITE | OF_CREATE, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(AVIFileOpenA(nullptr, "/tmp/x.avi", OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamWrite(nullptr, 0, 1, nullptr, 0, 0, nullptr, nullptr), AVIERR_BADHANDLE);
    EXPECT_EQ(AVIFileRelease(nullptr), 0u);
}

}  // namespace
