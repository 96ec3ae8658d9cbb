// The converter as the client SDK drives it: ROZediv_SDK_ConvertStart on a module folder that
// holds the SDK and convert_sdk/libRecaster.so, on recordings of the SDK's own QRF writer.
#include "AviTestMedia.h"
#include "DBStorage.h"
#include "ModuleTree.h"
#include "ROZediv_SDK.h"
#include "RecordFileWriter.h"
#include "RecordsTestSupport.h"
#include "VendorStreamHeader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// One callback as it arrived. A progress of 100 or a nonzero status marks the end of a conversion.
struct Report {
    int id, progress, status;
};

// Collects the reports of one conversion under mu_, so the callback and the waiting test may run
// on different threads. The object's address travels as the callback's user pointer, so it must
// outlive the conversion.
class Reports {
public:
    static void Callback(int id, int progress, int status, void* user) {
        auto* self = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> g(self->mu_);
        self->reports_.push_back({id, progress, status});
        self->cv_.notify_all();
    }
    // Only the newest report is looked at, so an end must be the last one to arrive. Returns false
    // if none has come after 120 seconds.
    bool WaitEnd() {
        std::unique_lock<std::mutex> g(mu_);
        return cv_.wait_for(g, std::chrono::seconds(120), [&] {
            return !reports_.empty() && (reports_.back().progress == 100 || reports_.back().status != 0);
        });
    }
    // Hands out a copy, so the caller can walk it without holding the lock.
    std::vector<Report> Get() {
        std::lock_guard<std::mutex> g(mu_);
        return reports_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Report> reports_;
};

class RecasterClient : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousDir = cwd;
        ASSERT_EQ(chdir(tree.Folder().c_str()), 0);  // nothing of the test lands in the build folder
        rectest::OpenTestLog();
        ModuleTree::LoadLinkedLibraries(ZV_TEST_BIN_DIR "/libVmsclient.so");
        // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL
        // keeps the copy's symbols out of the global scope, so the tests reach them through Sdk().
        vms = dlopen(tree.Put(ZV_TEST_BIN_DIR "/libVmsclient.so", "libVmsclient.so").c_str(),
                     RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(vms, nullptr) << dlerror();
        ModuleTree::LoadLinkedLibraries(ZV_TEST_BIN_DIR "/convert_sdk/libRecaster.so");
        // The converter must be in its subfolder beside the SDK copy before the SDK is
        // initialised.
        tree.Put(ZV_TEST_BIN_DIR "/convert_sdk/libRecaster.so", "convert_sdk/libRecaster.so");
        ASSERT_EQ(Sdk<decltype(&ROZediv_SDK_Init)>("ROZediv_SDK_Init")(), 0);
    }
    // gtest runs this even after a fatal failure in SetUp, so vms may still be null here.
    void TearDown() override {
        // The SDK copy stays loaded: its own threads may still be winding down in it.
        if (vms) {
            EXPECT_EQ(Sdk<decltype(&ROZediv_SDK_UnInit)>("ROZediv_SDK_UnInit")(), 0);
        }
        // Members are destroyed after TearDown, so the process has left the tree's folder before
        // tree goes.
        EXPECT_EQ(chdir(previousDir.c_str()), 0);
    }
    // F comes from decltype on the header's declaration, which is never evaluated, so naming the
    // function there does not call it or need it linked.
    template <class F>
    F Sdk(const char* name) {
        return reinterpret_cast<F>(Sym(vms, name));
    }

    // Converts through the SDK; the start result, and the reports in *out.
    int Convert(const std::string& source, const std::string& target, std::vector<Report>* out) {
        const ZVFV_CONVERT_PARAM task{source.c_str(), target.c_str(), nullptr};
        Reports reports;
        int id = 0;
        // The SDK gets the address of the local reports object, so the end is awaited and the
        // conversion stopped before this function returns.
        const int rc = Sdk<decltype(&ROZediv_SDK_ConvertStart)>("ROZediv_SDK_ConvertStart")(
            &task, &id, &Reports::Callback, &reports);
        // A refused start brings no end report, and waiting for one would only use up the 120
        // seconds.
        if (rc == 0) {
            EXPECT_TRUE(reports.WaitEnd()) << source;
            EXPECT_EQ(Sdk<decltype(&ROZediv_SDK_ConvertStop)>("ROZediv_SDK_ConvertStop")(id), 0);
            for (const Report& r : reports.Get()) EXPECT_EQ(r.id, id);
        }
        *out = reports.Get();
        return rc;
    }

    // The clip recorded by the SDK's QRF writer, behind a stream header of the makers' kind.
    std::string RecordClip() {
        VMSCLIENT::CDBStorage db;
        EXPECT_EQ(db.Open(), 0);
        const std::string file = tree.Folder() + "record/clip.qrf";
        DownloadRecord record{};
        record.iPlatformID = 1;
        record.iDeviceID = 7;
        record.iChannelID = 1;
        // The record was zeroed and its last byte is never written, so the path stays terminated
        // even if it is cut.
        strncpy(record.szLocalPath, file.c_str(), sizeof record.szLocalPath - 1);
        strcpy(record.szStartTime, "2024-03-05 09:07:02");
        record.iRecordType = -1;
        record.iRecordFromType = 2;
        CRecordFileWriter writer(&db);
        EXPECT_EQ(writer.OpenRecord("", record), 0);
        VENDOR_STREAM_HEADER header{};
        memcpy(header.magic, VENDOR_STREAM_MAGIC, 4);
        header.videoCodec = 17;
        header.width = 160;
        header.height = 120;
        header.frameRate = 25;
        // Time 999 puts the header one second before the first picture, and 17 repeats the
        // header's codec.
        RecordPacketInfo info{0, 25, 999, 0, 17, 0};
        writer.SetStreamHeader(reinterpret_cast<const uint8_t*>(&header), sizeof header, &info);
        const auto units = rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
        EXPECT_EQ(units.size(), 50u);
        for (size_t i = 0; i < units.size(); ++i) {
            // Integer division gives pictures 0 to 24 the time 1000 and 25 to 49 the time 1001,
            // two seconds in all, like the span from 09:07:02 to 09:07:04.
            info = RecordPacketInfo{units[i].key ? 1 : 2, 25, int32_t(1000 + i / 25), 0, 17, 0};
            writer.InputPacket(reinterpret_cast<const uint8_t*>(units[i].bytes.data()),
                               int(units[i].bytes.size()), &info);
        }
        // The writer holds a pointer to db, so the record is closed while the database is still
        // open.
        EXPECT_EQ(writer.CloseRecord("2024-03-05 09:07:04"), 0);
        db.Close();
        return file;
    }

    DataHome home;
    ModuleTree tree;
    std::string previousDir;
    void* vms = nullptr;
};

// One end, 100 with status 0, and rising progress before it.
void ExpectFinished(const std::vector<Report>& reports) {
    // Protects back() from an empty list. It leaves only this helper; the calling test goes on.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().progress, 100);
    EXPECT_EQ(reports.back().status, 0);
    int hundreds = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        hundreds += reports[i].progress == 100;
        EXPECT_EQ(reports[i].status, 0);
        // Progress must rise strictly: 0, 40, 100 passes, while 40, 40 fails.
        if (i) {
            EXPECT_GT(reports[i].progress, reports[i - 1].progress);
        }
    }
    EXPECT_EQ(hundreds, 1);
}

// Each conversion reads the previous one's output, so a loss at any step shows up in the last
// file. Equal packet sums mean the compressed pictures were carried over, not encoded again.
TEST_F(RecasterClient, RecordedQrfToAviToQrfToAviKeepsTheClipsPictures) {
    const std::vector<std::string> clip = avitest::PacketMd5s(rectest::H264Clip());
    ASSERT_EQ(clip.size(), 50u);
    const std::string recorded = RecordClip();

    std::vector<Report> reports;
    const std::string avi = tree.Folder() + "out/clip.avi";
    ASSERT_EQ(Convert(recorded, avi, &reports), 0);
    ExpectFinished(reports);
    EXPECT_EQ(avitest::PacketMd5s(avi), clip);
    EXPECT_EQ(avitest::PictureMd5s(avi), avitest::PictureMd5s(rectest::H264Clip()));
    EXPECT_EQ(avitest::ProbeVideo(avi).at("width"), "160");

    const std::string qrfFile = tree.Folder() + "out/again.qrf";
    ASSERT_EQ(Convert(avi, qrfFile, &reports), 0);
    ExpectFinished(reports);
    const rectest::QrfSummary s = rectest::ParseQrf(qrfFile);
    ASSERT_TRUE(s.ok) << s.error;
    // The 50 pictures plus the index, which counts as a frame of its own.
    EXPECT_EQ(s.frames.size(), 51u);
    EXPECT_TRUE(s.hasIndex);

    const std::string again = tree.Folder() + "out/again.avi";
    ASSERT_EQ(Convert(qrfFile, again, &reports), 0);
    ExpectFinished(reports);
    EXPECT_EQ(avitest::PacketMd5s(again), clip);
    // Packet sums do not cover the key flags, so these are compared separately between the two AVI
    // files.
    EXPECT_EQ(avitest::KeyFlags(again), avitest::KeyFlags(avi));
}

TEST_F(RecasterClient, ConverterResultsReachTheCallerAsSdkCodes) {
    const std::string empty = tree.PutText("empty.qrf", "");
    std::vector<Report> reports;
    EXPECT_EQ(Convert(empty, tree.Folder() + "out.avi", &reports), 10069);
    // x.mp4 is never created, yet the code differs from the one for an unusable source: the
    // extension decides first.
    EXPECT_EQ(Convert(tree.Folder() + "x.mp4", tree.Folder() + "out.avi", &reports), 10071);
    // Convert replaces the list on each call, so this speaks for the second refusal only.
    EXPECT_TRUE(reports.empty());
    // A failure after the start arrives as the status of the one end report.
    const std::string xvid = tree.Folder() + "xvid.avi";
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "5", "-c:v", "mpeg4",
                     "-vtag", "XVID", xvid});
    ASSERT_EQ(Convert(xvid, tree.Folder() + "out.qrf", &reports), 0);
    // The nonzero status alone ends the wait; progress need not reach 100.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, 6);
}

}  // namespace
