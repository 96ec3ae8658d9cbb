// The merge library's readers and writers on their own: file kinds, the stream facts of a file's
// header, what the readers deliver and how they end, and what the writers make of frames.
#include "AviTestMedia.h"
#include "CAVIReader.h"
#include "CQRFReader.h"
#include "ClipcutTestSupport.h"
#include "NamedLogFront.h"
#include "QrfFormat.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <memory>
#include <thread>

using namespace cctest;

namespace {

// Collects a reader's calls; read after the reader's thread has ended.
struct Collector {
    std::vector<Call> calls;
    // A call counts as a frame only when data, a positive length and an info record all come
    // together; otherwise data and info keep their defaults and just percent and error are kept.
    // The bytes are copied, so the tests can still compare them after ReadAll has destroyed the
    // reader.
    static int On(CIFileReader*, unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent,
                  int error, void* user) {
        Call c;
        c.frame = data && length > 0 && info;
        if (c.frame) {
            c.data.assign(reinterpret_cast<const char*>(data), size_t(length));
            c.info = *info;
        }
        c.percent = percent;
        c.error = error;
        static_cast<Collector*>(user)->calls.push_back(std::move(c));
        return 0;
    }
};

// Every call the reader of the path's kind makes until its thread ends by itself.
std::vector<Call> ReadAll(const std::string& path) {
    std::unique_ptr<CIFileReader> reader(CreateFileReader(GetFileKind(path.c_str())));
    // An ASSERT macro cannot be used in a function that returns a value, so the check is repeated
    // as an early return to keep a null reader from being dereferenced.
    EXPECT_TRUE(reader);
    if (!reader) return {};
    Collector collector;
    reader->callback = &Collector::On;
    reader->user = &collector;
    EXPECT_EQ(reader->StartRead(path.c_str()), 0) << path;
    // The reader's thread is polled every 2 ms for at most 60 seconds, so a reader that does not
    // end is recorded as a failure by the check after the loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reader->ReadEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(reader->ReadEnded()) << path;
    // Collector has no lock, and it is destroyed before the reader because it is declared after
    // it. The reader must therefore be stopped before the calls are copied out and the locals go.
    reader->StopRead();
    return collector.calls;
}

// Drops the end and failure calls and keeps the order of the rest. The result holds copies, so a
// temporary from ReadAll can be passed straight in.
std::vector<Call> Frames(const std::vector<Call>& calls) {
    std::vector<Call> frames;
    for (const Call& c : calls)
        if (c.frame) frames.push_back(c);
    return frames;
}

// A 4-byte start code, a NAL header and filler. 0x65 & 0x1F is 5, an H.264 IDR slice. The length 5
// is given explicitly because the literal begins with zero bytes, at which a plain C string would
// end. The default picture is 5 + 64 = 69 bytes, and the fill character tells pictures apart.
std::string Picture(char fill, size_t size = 64) {
    return std::string("\0\0\0\1\x65", 5) + std::string(size, fill);
}

// Each test has its own folder and opens the log in it. TearDown runs before the members are
// destroyed, so the log is closed before dir goes.
class ClipcutFiles : public ::testing::Test {
protected:
    void SetUp() override { LogInit(dir.path().c_str()); }
    void TearDown() override { LogClose(); }
    // Returns the path, so a case table can create its input files while it is being built.
    std::string Put(const std::string& name, const std::string& bytes) {
        zvtest::WriteFile(dir.File(name), bytes);
        return dir.File(name);
    }
    // Three pictures in a codec that the AVI reader describes but does not deliver: FileInfoTable
    // expects its size and rate, while ReadAll gets a single failure call.
    std::string MjpegAvi() {
        const std::string path = dir.File("mjpeg.avi");
        avitest::MakeMedia(
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "3", "-c:v", "mjpeg", path});
        return path;
    }
    zvtest::TempDir dir;
};

// Case does not matter, and only what follows the last dot counts: ".avi" with no stem is an AVI,
// "a.qrf.bak" is nothing, and in "d.qrf/file" the text after the dot is "qrf/file", which is no
// known extension.
TEST(ClipcutKinds, TheExtensionFromTheLastDotDecidesExactly) {
    const struct {
        const char* path;
        int kind;
    } cases[] = {
        {"a.qrf", CLIP_KIND_QRF},  {"/x/A.QRF", CLIP_KIND_QRF},    {"b.Avi", CLIP_KIND_AVI},
        {".avi", CLIP_KIND_AVI},   {"a.qrf.bak", CLIP_KIND_NONE},  {"a.qrfx", CLIP_KIND_NONE},
        {"qrf", CLIP_KIND_NONE},   {"d.qrf/file", CLIP_KIND_NONE}, {"a.mp4", CLIP_KIND_NONE},
        {nullptr, CLIP_KIND_NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFileKind(c.path), c.kind) << (c.path ? c.path : "NULL");
    // The expected reader is worked out from the number itself, so a number equal to none of the
    // constants must give neither reader. dynamic_cast of a null pointer is null, so a factory
    // that returns nothing for such a number passes as well.
    for (int kind : {int(CLIP_KIND_QRF), int(CLIP_KIND_AVI), int(CLIP_KIND_AVI_OTHER), int(CLIP_KIND_NONE), 1,
                     2, 3, 6}) {
        std::unique_ptr<CIFileReader> reader(CreateFileReader(kind));
        const bool qrf = dynamic_cast<CQRFReader*>(reader.get()) != nullptr;
        const bool avi = dynamic_cast<CAVIReader*>(reader.get()) != nullptr;
        EXPECT_EQ(qrf, kind == CLIP_KIND_QRF) << kind;
        EXPECT_EQ(avi, kind == CLIP_KIND_AVI || kind == CLIP_KIND_AVI_OTHER) << kind;
    }
}

// Every record starts out filled with kUnset, so a field that still holds it was not written by
// GetFileInfo. The failing cases expect the compared fields to be untouched, not zeroed.
TEST_F(ClipcutFiles, FileInfoTable) {
    const std::vector<QrfPiece> one = {{qrf::kFrameVideo, true, 1, Picture('a')}};
    const QrfStream audio{2, 779, 0, 0, 0, 0};
    std::string badMagic = QrfFile({{}}, one, false);
    // Flipping one bit changes the byte whatever its value, so the magic is sure to differ while
    // the rest of the file stays legal.
    badMagic[0] ^= 1;
    // No case expects -7 as a real value. For the unsigned time stamp it needs the explicit cast,
    // since a negative constant in a braced initializer would be a narrowing error.
    constexpr int kUnset = -7;
    // The expected info shows what each reader fills in: QRF gives the frame type, AVI leaves it
    // alone, and MJPG also leaves the codec alone although the result is 0. The 39-byte case is
    // one byte short of the 40-byte header with one stream.
    const struct {
        const char* name;
        std::string path;
        int result;
        ZVFV_FRAME_INFO info;  // kUnset: left as it was
    } cases[] = {
        // The fraction byte holds the decimal digits after the point, as the players read it: the
        // record has the whole part.
        {"QRF rate 50 and fraction 2",
         Put("half.qrf", QrfFile({{1, 17, 704, 576, 50, 2}}, one, true)),
         0,
         {1, 17, 704, 576, 50, kUnset, uint32_t(kUnset)}},
        {"QRF rate 29 and fraction 97",
         Put("ntsc.qrf", QrfFile({{1, 17, 704, 576, 29, 97}}, one, true)),
         0,
         {1, 17, 704, 576, 29, kUnset, uint32_t(kUnset)}},
        {"QRF rate without fraction",
         Put("plain.qrf", QrfFile({{1, 4865, 352, 288, 30, 0}}, one, true)),
         0,
         {1, 4865, 352, 288, 30, kUnset, uint32_t(kUnset)}},
        {"QRF second descriptor counts",
         Put("two.qrf", QrfFile({audio, {1, 16, 320, 240, 15, 0}}, one, true)),
         0,
         {1, 16, 320, 240, 15, kUnset, uint32_t(kUnset)}},
        {"QRF second descriptor is audio",
         Put("va.qrf", QrfFile({{}, audio}, one, true)),
         CLIPCUT_E_FAIL,
         {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, uint32_t(kUnset)}},
        {"QRF of audio",
         Put("a.qrf", QrfFile({audio}, one, true)),
         CLIPCUT_E_FAIL,
         {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, uint32_t(kUnset)}},
        {"QRF of version 2",
         Put("v2.qrf", QrfFile({{}}, one, true, 2)),
         CLIPCUT_E_FAIL,
         {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, uint32_t(kUnset)}},
        {"QRF of another magic",
         Put("magic.qrf", badMagic),
         CLIPCUT_E_FAIL,
         {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, uint32_t(kUnset)}},
        {"QRF of 39 bytes",
         Put("short.qrf", QrfFile({{}}, {}, false).substr(0, 39)),
         CLIPCUT_E_FAIL,
         {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, uint32_t(kUnset)}},
        {"QRF missing",
         dir.File("missing.qrf"),
         CLIPCUT_E_INPUT,
         {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, uint32_t(kUnset)}},
        {"AVI of H.264", Clip({"176x144", 5, 25}), 0, {kUnset, 17, 176, 144, 25, kUnset, uint32_t(kUnset)}},
        {"AVI of XVID",
         Clip({"320x240", 5, 30, true}),
         0,
         {kUnset, 16, 320, 240, 30, kUnset, uint32_t(kUnset)}},
        {"AVI of MJPG", MjpegAvi(), 0, {kUnset, kUnset, 160, 120, 25, kUnset, uint32_t(kUnset)}},
        {"AVI missing",
         dir.File("missing.avi"),
         CLIPCUT_E_INPUT,
         {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, uint32_t(kUnset)}},
        {"AVI of text",
         Put("text.avi", "not a RIFF file"),
         CLIPCUT_E_INPUT,
         {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, uint32_t(kUnset)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The kind comes from the name alone, so even the missing files get a reader, and the
        // error under test is the one from GetFileInfo.
        std::unique_ptr<CIFileReader> reader(CreateFileReader(GetFileKind(c.path.c_str())));
        ASSERT_TRUE(reader);
        ZVFV_FRAME_INFO info{kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, uint32_t(kUnset)};
        EXPECT_EQ(reader->GetFileInfo(c.path.c_str(), &info), c.result);
        EXPECT_EQ(info.frameType, c.info.frameType);
        EXPECT_EQ(info.codecId, c.info.codecId);
        EXPECT_EQ(info.width, c.info.width);
        EXPECT_EQ(info.height, c.info.height);
        EXPECT_EQ(info.frameRate, c.info.frameRate);
        // Compared with kUnset directly rather than with the table: a file's header says nothing
        // about a single picture, so this field must stay untouched in every case.
        EXPECT_EQ(info.keyFrame, kUnset);
    }
}

TEST_F(ClipcutFiles, QrfReaderDeliversPicturesAndHeadersAndTellsItsEnd) {
    using namespace qrf;
    // The types expected below are 64 for the stream header, 1 for a picture and 8 for the index.
    // The two audio frames are read but not delivered, so they appear in no list.
    const std::vector<QrfPiece> body = {
        {kFrameStreamHeader, false, 99, "HEADER"}, {kFrameVideo, true, 100, Picture('a')},
        {kFrameAudio, false, 100, "aud1"},         {kFrameVideo, false, 100, Picture('b')},
        {kFrameVideo, true, 101, Picture('c')},    {kFrameAudio, false, 101, "aud2"},
    };
    const QrfStream stream{1, 4865, 352, 288, 12, 0};
    std::vector<QrfPiece> videoLast = body;
    // Without the closing audio frame the file ends in a picture, so the last delivery itself can
    // carry 100. With the audio last, nothing is delivered at the end of the file and a separate
    // end call is needed.
    videoLast.pop_back();
    const std::string indexed = QrfFile({stream}, body, true);
    std::string badMagic = QrfFile({stream}, body, false);
    // The first frame header is at 40 and the second at 40 + 12 + 6 = 58, so a search from 60
    // passes both and finds the third at 58 + 12 + 69 = 139. The stream header and one picture are
    // still delivered before it.
    badMagic.replace(badMagic.find("MfrQ", 60), 4, "XfrQ");  // the third frame's header
    std::string earlyIndex = QrfFile({stream}, {body[0], body[1]}, true);
    // A second file's frames without their file header are appended behind a complete file.
    // Picture 'b' lies after the index and must not be delivered, because the reader ends at the
    // index.
    earlyIndex += QrfFile({stream}, {body[3]}, false).substr(CQRFReader::kFileHeader);
    const struct {
        const char* name;
        std::string bytes;
        std::vector<int> types;  // of the frames delivered
        int lastPercent;         // of the last call
        bool endCall;            // the last call is the end call (error 8) rather than a frame
    } cases[] = {
        {"with an index", indexed, {64, 1, 1, 1, 8}, 100, false},
        {"without an index, a picture last", QrfFile({stream}, videoLast, false), {64, 1, 1, 1}, 100, false},
        {"without an index, audio last", QrfFile({stream}, body, false), {64, 1, 1, 1}, -1, true},
        {"cut inside the last frame", indexed.substr(0, indexed.size() - 3), {64, 1, 1, 1}, -1, true},
        {"another magic in mid-file", badMagic, {64, 1}, -1, true},
        {"an index before the end", earlyIndex, {64, 1, 8}, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Call> calls = ReadAll(Put("in.qrf", c.bytes));
        ASSERT_FALSE(calls.empty());
        std::vector<int> types;
        for (const Call& f : Frames(calls)) {
            types.push_back(f.info.frameType);
            EXPECT_EQ(f.info.codecId, 4865);
            EXPECT_EQ(f.info.width, 352);
            EXPECT_EQ(f.info.height, 288);
            EXPECT_EQ(f.info.frameRate, 12);
        }
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(calls.back().frame, !c.endCall);
        if (c.endCall) {
            EXPECT_EQ(calls.back().error, CLIPCUT_READ_END);
        } else {
            EXPECT_EQ(calls.back().percent, c.lastPercent);
        }
        // The frames' percent rises to 100 at most once; the end call repeats the last.
        int last = -1;
        // A frame with a negative percent has none to report and is passed over. Starting last at
        // -1 lets the first real value be 0, and the strict comparison rejects a repeated value.
        for (const Call& f : Frames(calls)) {
            if (f.percent >= 0) {
                EXPECT_GT(f.percent, last);
                last = f.percent;
            }
            EXPECT_EQ(f.error, 0);
        }
        if (c.endCall) {
            EXPECT_EQ(calls.back().percent, last);
        }
    }
    // The frames as stored: payloads, key flags and time stamps.
    const std::vector<Call> frames = Frames(ReadAll(Put("in.qrf", indexed)));
    // The header, three pictures and the index. The loop below stops at four because the index was
    // made by QrfFile and has no piece in body; body[2], the audio, is skipped in expected.
    ASSERT_EQ(frames.size(), 5u);
    const QrfPiece* expected[] = {&body[0], &body[1], &body[3], &body[4]};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(frames[i].data, expected[i]->payload) << i;
        EXPECT_EQ(frames[i].info.keyFrame, expected[i]->key ? 1 : 0) << i;
        EXPECT_EQ(frames[i].info.timeStamp, expected[i]->time) << i;
    }
}

// A file header that is not acceptable gives CLIPCUT_READ_ILLEGAL; a legal header with an unusable
// stream kind or no complete frame behind it gives CLIPCUT_READ_FAILED. ReadAll expects StartRead
// to return 0 even here, so the callback is the only place where these errors show.
TEST_F(ClipcutFiles, QrfReaderFailuresAreOneCallWithTheirCode) {
    const std::vector<QrfPiece> one = {{qrf::kFrameVideo, true, 1, Picture('a')}};
    std::string badMagic = QrfFile({{}}, one, false);
    badMagic[3] ^= 0x40;
    const std::string whole = QrfFile({{}}, one, false);
    // The header with one stream takes 40 bytes, so 48 leave only 8 for the second descriptor. 40
    // + 12 + 20 keeps a frame header and 20 of its 69 payload bytes. The run of 'M' repeats the
    // first byte of the frame marker "MfrQ", so a search meets a possible start at every byte and
    // no match.
    const struct {
        const char* name;
        std::string bytes;
        int error;
    } cases[] = {
        {"another magic", badMagic, CLIPCUT_READ_ILLEGAL},
        {"version 2", QrfFile({{}}, one, false, 2), CLIPCUT_READ_ILLEGAL},
        {"20 bytes", whole.substr(0, 20), CLIPCUT_READ_ILLEGAL},
        {"two streams named, one there", QrfFile({{}, {}}, {}, false).substr(0, 48), CLIPCUT_READ_ILLEGAL},
        {"stream of kind 3", QrfFile({{3, 17}}, one, false), CLIPCUT_READ_FAILED},
        {"no whole frame", whole.substr(0, 40 + 12 + 20), CLIPCUT_READ_FAILED},
        {"no frame at all", whole.substr(0, 40) + std::string(20000, 'M'), CLIPCUT_READ_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Call> calls = ReadAll(Put("bad.qrf", c.bytes));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_FALSE(calls[0].frame);
        EXPECT_EQ(calls[0].percent, 0);
        EXPECT_EQ(calls[0].error, c.error);
    }
}

TEST_F(ClipcutFiles, FramesLargerThanTheReadersBuffersArriveWhole) {
    // 6 << 20 is 6291456 filler bytes, plus the 5 bytes in front.
    const std::string big = Picture('z', 6 << 20);
    const std::vector<Call> qrfFrames =
        Frames(ReadAll(Put("big.qrf", QrfFile({{}}, {{qrf::kFrameVideo, true, 5, big}}, true))));
    ASSERT_EQ(qrfFrames.size(), 2u);  // the picture and the index
    EXPECT_EQ(qrfFrames[0].data, big);

    const std::string aviPath = dir.File("big.avi");
    // Written with the AVI library directly instead of CAVIReader's writer, so a failure here
    // points at the reading side.
    avi_t* avi = AVI_open_output_file(aviPath.c_str());
    ASSERT_NE(avi, nullptr);
    ASSERT_EQ(AVI_set_video(avi, 160, 120, 25, "H264"), 0);
    ASSERT_EQ(AVI_write_frame(avi, big.data(), long(big.size()), 1), 0);
    // The length is passed because the literal holds zero bytes. 0x41 & 0x1F is 1, a slice that is
    // no IDR picture, so the key flag is 0.
    ASSERT_EQ(AVI_write_frame(avi, "\0\0\0\1\x41", 5, 0), 0);
    ASSERT_EQ(AVI_close(avi), 0);
    const std::vector<Call> aviFrames = Frames(ReadAll(aviPath));
    ASSERT_EQ(aviFrames.size(), 2u);
    EXPECT_EQ(aviFrames[0].data, big);
    // Two frames in the file, so each one is worth half.
    EXPECT_EQ(aviFrames[0].percent, 50);
    EXPECT_EQ(aviFrames[1].percent, 100);
}

TEST_F(ClipcutFiles, AviReaderDeliversEachPictureWithTheAudioReadWithIt) {
    // Ten pictures with PCM sound, so each picture adds 10 percent.
    const std::string path = Clip({"160x120", 10, 25, false, true});
    const std::vector<Call> calls = ReadAll(path);
    ASSERT_FALSE(calls.empty());
    EXPECT_FALSE(calls.back().frame);
    EXPECT_EQ(calls.back().error, CLIPCUT_READ_END);
    std::vector<std::string> pictures;
    std::string audio;
    std::vector<int> percents;
    ZVFV_FRAME_INFO picture{};
    // Rebuilds the pictures, the joined sound and one percent per picture. A picture followed by
    // audio arrives with -1 and its audio brings the value; if several audio deliveries follow one
    // picture, all but the last must also carry -1, or the check on percents.back() fails.
    for (const Call& c : Frames(calls)) {
        if (c.info.frameType == ZVFV_FRAME_VIDEO) {
            pictures.push_back(c.data);
            percents.push_back(c.percent);
            picture = c.info;
        } else {
            ASSERT_EQ(c.info.frameType, ZVFV_FRAME_AUDIO);
            ASSERT_FALSE(pictures.empty());  // audio follows the picture it was read with
            // The frame's percent comes with its last delivery: the reader's end is no earlier
            // than its last audio.
            EXPECT_EQ(percents.back(), -1);
            percents.back() = c.percent;
            // An audio delivery carries the record of its picture with only the type changed, so
            // its codec is the video's, not one of the sound.
            EXPECT_EQ(c.info.codecId, picture.codecId);
            EXPECT_EQ(c.info.keyFrame, picture.keyFrame);
            EXPECT_EQ(c.info.timeStamp, picture.timeStamp);
            audio += c.data;
        }
        EXPECT_EQ(c.info.codecId, 17);
        EXPECT_EQ(c.info.width, 160);
        EXPECT_EQ(c.info.frameRate, 25);
    }
    EXPECT_EQ(percents, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    std::vector<std::string> md5s;
    for (const std::string& p : pictures) md5s.push_back(avitest::Md5(p));
    EXPECT_EQ(md5s, avitest::PacketMd5s(path));
    // "-c copy" passes the stored samples through without decoding, so they can be compared byte
    // for byte with what the reader delivered.
    const zvtest::ProcessResult pcm = zvtest::RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "s16le", "-"});
    ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
    // Without this check, two empty strings would compare equal and hide missing sound.
    EXPECT_FALSE(audio.empty());
    EXPECT_EQ(audio, pcm.out);

    // MPEG-4 tagged "XVID" is read as codec 16; other codes are refused through the callback.
    const std::vector<Call> xvid = Frames(ReadAll(Clip({"160x120", 3, 25, true})));
    ASSERT_EQ(xvid.size(), 3u);
    EXPECT_EQ(xvid[0].info.codecId, 16);
    const std::vector<Call> mjpeg = ReadAll(MjpegAvi());
    // Starting the read succeeds and the refusal arrives as the only call.
    ASSERT_EQ(mjpeg.size(), 1u);
    EXPECT_FALSE(mjpeg[0].frame);
    EXPECT_EQ(mjpeg[0].error, CLIPCUT_READ_FAILED);
}

TEST_F(ClipcutFiles, QrfWriterFillsItsHeaderAtTheFirstPictureAndIndexesOnlyPictures) {
    using namespace qrf;
    const std::string path = dir.File("out.qrf");
    CQRFReader writer;
    // The temporary string lives until the end of the whole expression, so the pointer is valid
    // during the call.
    EXPECT_EQ(writer.WriteFrame(reinterpret_cast<unsigned char*>(Picture('x').data()), 10, nullptr),
              CLIPCUT_WRITE_FAILED);  // no output yet
    ASSERT_EQ(writer.CreateTargetFile(path.c_str()), 0);
    // The payload is taken by value, which gives WriteFrame the mutable bytes its parameter type
    // asks for, even when a literal is passed.
    auto write = [&](int type, int key, uint32_t time, std::string payload) {
        const ZVFV_FRAME_INFO info{type, 17, 320, 240, 30, key, time};
        return writer.WriteFrame(reinterpret_cast<unsigned char*>(payload.data()), int(payload.size()),
                                 &info);
    };
    EXPECT_EQ(write(ZVFV_FRAME_HEADER, 0, 0, "HEADER"), 0);
    EXPECT_EQ(write(ZVFV_FRAME_AUDIO, 1, 0, "aud0"), 0);  // an AVI chunk's record keeps its picture's flag
    // This record, the first of a picture, supplies the codec, size and rate checked in the file
    // header below; the stream header and the audio before it do not fill it in.
    EXPECT_EQ(write(ZVFV_FRAME_VIDEO, 1, 0, Picture('a')), 0);
    EXPECT_EQ(write(ZVFV_FRAME_AUDIO, 1, 0, "aud1"), 0);
    EXPECT_EQ(write(ZVFV_FRAME_VIDEO, 0, 1, Picture('b')), 0);
    // An unknown type, and below it a payload one byte over the limit, are refused without ending
    // the output: the close still returns 0 and neither shows up when the file is read back.
    EXPECT_EQ(write(3, 0, 1, "odd"), CLIPCUT_WRITE_FAILED);
    const std::string tooLong(kMaxPayload + 1, 'x');
    EXPECT_EQ(write(ZVFV_FRAME_VIDEO, 0, 1, tooLong), CLIPCUT_WRITE_FAILED);
    EXPECT_EQ(writer.CloseTarget(), 0);

    // python's reader of the format takes it; the header is one video stream of the first picture.
    const zvtest::ProcessResult r = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = zvtest::ReadFile(path);
    QrfFileHeader fh;
    QrfStreamDesc sd;
    // The structs are copied out because the string's bytes need not be aligned for them.
    memcpy(&fh, bytes.data(), sizeof fh);
    memcpy(&sd, bytes.data() + sizeof fh, sizeof sd);
    EXPECT_EQ(fh.magic, kFileMagic);
    EXPECT_EQ(fh.headerLength, 40);
    EXPECT_EQ(fh.streamCount, 1);
    EXPECT_EQ(sd.streamKind, kStreamVideo);
    EXPECT_EQ(sd.codec, 17u);
    EXPECT_EQ(sd.width, 320);
    EXPECT_EQ(sd.height, 240);
    EXPECT_EQ(sd.frameRate, 30);
    const std::vector<Call> frames = Frames(ReadAll(path));
    std::vector<int> types;
    for (const Call& f : frames) types.push_back(f.info.frameType);
    EXPECT_EQ(types, (std::vector<int>{64, 1, 1, 8}));  // audio is read and dropped
    // "HEADER" has 6 bytes and "aud0" has 4, each behind a 12-byte frame header, so the key
    // picture starts at 40 + 18 + 16 = 74, which is 0x4a in the index check below.
    EXPECT_EQ(frames[0].data, "HEADER");  // what came before the first picture follows the 40 bytes
    // One index entry: the key picture at 40 + (12 + 6) + (12 + 4).
    EXPECT_EQ(frames.back().data.substr(4, 8), std::string("\0\0\0\0\x4a\0\0\0", 8));

    // Without a picture the reserved header stays blank.
    const std::string blank = dir.File("blank.qrf");
    // The same writer object takes a second output. The blank header also shows that nothing of
    // the first file's picture is carried over into the next one.
    ASSERT_EQ(writer.CreateTargetFile(blank.c_str()), 0);
    EXPECT_EQ(write(ZVFV_FRAME_HEADER, 0, 0, "HEADER"), 0);
    EXPECT_EQ(writer.CloseTarget(), 0);
    EXPECT_EQ(zvtest::ReadFile(blank).substr(0, 40), std::string(40, '\0'));
}

TEST_F(ClipcutFiles, AviWriterNamesTheCodecAndTakesAudioOnlyWithAFormat) {
    const std::string picture = Picture('p');
    // The same bytes serve for every type and codec, because it is the info record, not the
    // content, that decides how the writer treats a frame.
    auto write = [&](CAVIReader& w, int type, int codec) {
        const ZVFV_FRAME_INFO info{type, codec, 160, 120, 25, 1, 0};
        return w.WriteFrame(reinterpret_cast<unsigned char*>(const_cast<char*>(picture.data())),
                            int(picture.size()), &info);
    };
    {
        CAVIReader writer;
        EXPECT_EQ(write(writer, ZVFV_FRAME_VIDEO, 16), CLIPCUT_WRITE_FAILED);  // no output yet
        ASSERT_EQ(writer.CreateTargetFile(dir.File("other.avi").c_str()), 0);
        // 4865 is a codec number for which the writer has no four-character code, so the frame is
        // refused and the output stays empty.
        EXPECT_EQ(write(writer, ZVFV_FRAME_VIDEO, 4865), CLIPCUT_WRITE_NO_FOURCC);
        // Nothing was written: no empty file is made, and the writer says so.
        EXPECT_EQ(writer.CloseTarget(), CLIPCUT_WRITE_FAILED);
        EXPECT_FALSE(std::filesystem::exists(dir.File("other.avi")));
    }
    // One output per codec number the writer can name. Each gets a header, a picture and an audio
    // frame, and the stored length of 1 shows that only the picture became a video frame.
    const struct {
        int codec;
        const char* fourcc;
    } codecs[] = {{16, "XVID"}, {17, "H264"}, {18, "SAVC"}, {1538, "I420"}};
    for (const auto& c : codecs) {
        SCOPED_TRACE(c.fourcc);
        CAVIReader writer;
        const std::string path = dir.File(std::string(c.fourcc) + ".avi");
        ASSERT_EQ(writer.CreateTargetFile(path.c_str()), 0);
        EXPECT_EQ(write(writer, ZVFV_FRAME_HEADER, c.codec), 0);  // not written, but it sets the format
        EXPECT_EQ(write(writer, ZVFV_FRAME_VIDEO, c.codec), 0);
        // The refused audio frame does not spoil the output: the close below still succeeds.
        EXPECT_EQ(write(writer, ZVFV_FRAME_AUDIO, c.codec), CLIPCUT_WRITE_FAILED);  // no audio format
        EXPECT_EQ(writer.CloseTarget(), 0);
        avitest::StoredVideoHeader h;
        ASSERT_TRUE(avitest::ReadVideoHeader(path, &h));
        EXPECT_EQ(h.handler, c.fourcc);
        EXPECT_EQ(h.length, 1u);
    }
    CAVIReader writer;
    const std::string path = dir.File("audio.avi");
    ASSERT_EQ(writer.CreateTargetFile(path.c_str()), 0);
    AviAudioFormat pcm;
    ASSERT_TRUE(CAVIReader::ReadAudioFormat(Clip({"160x120", 10, 25, false, true}).c_str(), &pcm));
    // mp3rate is compared with itself, so any value passes; the other fields must match 8000 Hz,
    // 16-bit mono PCM.
    EXPECT_EQ(pcm, (AviAudioFormat{1, 8000, 16, 1, pcm.mp3rate}));
    // The format is set after the output is created and before its first frame; with it, the kind
    // of audio frame refused in the loop above is accepted.
    writer.SetAudioFormat(pcm);
    EXPECT_EQ(write(writer, ZVFV_FRAME_VIDEO, 17), 0);
    // The picture's bytes stand in as samples, which works because PCM gives a meaning to any byte
    // values.
    EXPECT_EQ(write(writer, ZVFV_FRAME_AUDIO, 17), 0);
    EXPECT_EQ(writer.CloseTarget(), 0);
    const zvtest::ProcessResult probe =
        zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=codec_name,sample_rate", "-of", "csv=p=0", path});
    EXPECT_EQ(probe.out, "pcm_s16le,8000\n");
}

}  // namespace
