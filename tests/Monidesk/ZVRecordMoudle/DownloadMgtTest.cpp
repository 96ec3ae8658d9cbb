// The record download and query manager against the client SDK's test double.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "RecordTestSupport.h"
#include "HostNotify.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVRecordMoudle/RecordDownloadMgt.h"
#include "common_ui/ShareFunc.h"

namespace {

using Lines = std::vector<std::string>;
using recordtest::Summary;

// Runs the one shared download manager against a scripted SDK and checks both what its calls
// return and what the host is told. A start returns 0 even when the SDK refuses it, so the outcome
// is read from the notifications through Notes(), while vmsfake supplies results and records
// calls. The manager is a singleton whose jobs outlive a test, so the fixture cleans it before and
// after. The tests go from choosing an index through progress and job information to calls made
// from inside callbacks, and end with the record queries.
class DownloadMgt : public recordtest::RecordTest {
protected:
    // Cleaning comes before the fake's reset and the Take, so calls or texts caused by dropping
    // old jobs do not show up in the test's own record.
    void SetUp() override {
        RecordTest::SetUp();
        m = CRecordDownloadMgt::GetInstance();
        m->CleanUp();
        vmsfake::Reset();
        texts->Take();
    }
    void TearDown() override {
        m->CleanUp();
        RecordTest::TearDown();
    }
    // An index of -1 lets the manager choose. The returned value tells only whether an index was
    // found, not whether the download began.
    int ByFile(int index, const char* fileId = "FID") {
        return m->DownloadRecord(fileId, "1_2_3_4_101", 0, 0, 0, "dom", "/tmp/out.qrf", "2020-01-01 00:00:00",
                                 "2020-01-01 01:00:00", 1, index, 16, "ocx-d");
    }
    // A null file ID is what makes this a download by time; the other arguments match ByFile.
    int ByTime(int index) {
        return m->DownloadRecord(nullptr, "1_2_3_4_101", 0, 0, 0, "dom", "/tmp/out.qrf", "2020-01-01 00:00:00",
                                 "2020-01-01 01:00:00", 1, index, 16, "ocx-d");
    }
    // The manager allocates the text and the caller releases it with free(); a null pointer
    // becomes an empty string.
    std::string Info(int index) {
        char* out = nullptr;
        EXPECT_EQ(m->GetDownLoadInfoByIndex(index, &out), 0);
        std::string text = out ? out : "";
        free(out);
        return text;
    }
    CRecordDownloadMgt* m = nullptr;
};

TEST_F(DownloadMgt, IndexesAreChosenFromOneToTenAndAFailedStartFreesItsIndex) {
    EXPECT_EQ(m->SeekFreeDownLoadIndex(), 1);
    // Leaves a gap at 3, which shows that the lowest free index is chosen rather than the one
    // after the highest.
    for (int i : {1, 2, 4}) ASSERT_EQ(ByFile(i, ("F" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(m->SeekFreeDownLoadIndex(), 3);
    // Three jobs plus these seven fill 1 to 10, and 11 is then the answer for "none free".
    for (int i = 0; i < 7; ++i) ASSERT_EQ(ByFile(-1, ("G" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(m->SeekFreeDownLoadIndex(), 11);
    texts->Take();
    EXPECT_EQ(ByFile(0), -1);  // full: nothing is notified
    EXPECT_EQ(Notes(), Lines{});
    // An index the caller gives is used as it is, also above ten.
    EXPECT_EQ(ByFile(12, "H"), 0);
    // The status call answers with the index of the job that has this ID.
    EXPECT_EQ(m->TestFileDownLoadStatus("H"), 12);
    // A taken index keeps its job: the new start reports -1.
    texts->Take();
    // The call returns 0 all the same. The note carries F2, the ID of the job holding index 2, and
    // not "other".
    EXPECT_EQ(ByFile(2, "other"), 0);
    EXPECT_EQ(Notes(), (Lines{"DownloadRecordFile|-1|nIndex=2|szFileID=F2|szNodeID=1_2_3_4_101"}));
    // A refused start is reported and frees the index.
    m->CleanUp();
    vmsfake::QueueResult("StartDownload", VMS_CONNECT_FAILED);
    EXPECT_EQ(ByFile(-1), 0);
    EXPECT_EQ(Notes(), (Lines{"DownloadRecordFile|" + std::to_string(VMS_CONNECT_FAILED) +
                              "|nIndex=1|szFileID=FID|szNodeID=1_2_3_4_101"}));
    EXPECT_EQ(m->SeekFreeDownLoadIndex(), 1);
    // Without a login: 10012, and no SDK call.
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    vmsfake::Reset();
    EXPECT_EQ(ByTime(-1), 0);
    // Only the start of the text is compared: rfind with position 0 matches nowhere but at the
    // beginning.
    EXPECT_EQ(Notes().at(0).rfind("DownloadRecordFileByTime|" + std::to_string(VMS_LOGIN_NOT_FOUND), 0), 0u);
    EXPECT_TRUE(vmsfake::CallsOf("StartDownload").empty());
    EXPECT_EQ(m->SeekFreeDownLoadIndex(), 1);
}

TEST_F(DownloadMgt, ATimeDownloadIsNamedByNodeAndSpanAndItsProgressComesFromTheStamp) {
    ASSERT_EQ(ByTime(-1), 0);
    // Without a file ID the job is named node_start_end, and that name finds it again.
    const std::string id = "1_2_3_4_101_2020-01-01 00:00:00_2020-01-01 01:00:00";
    EXPECT_EQ(Notes(), (Lines{"DownloadRecordFileByTime|0|nIndex=1|szFileID=" + id + "|szNodeID=1_2_3_4_101"}));
    EXPECT_EQ(m->TestFileDownLoadStatus(std::string(id).c_str()), 1);
    EXPECT_EQ(m->TestFileDownLoadStatus(nullptr), 0);
    EXPECT_EQ(m->TestFileDownLoadStatus("nope"), -1);
    const int s = ConvertStrToTime("2020-01-01 00:00:00");
    // One stamp is used per progress call. The span is 3600 s, so 900 s in gives 900 * 100 / 3600
    // = 25, and 3600 s gives 100.
    vmsfake::SetValues("GetRecordDownloadTimeStamp", {s + 900, s + 3600});
    int p = -1;
    EXPECT_EQ(m->GetRecordDownLoadProgressByTime(1, &p), 0);
    EXPECT_EQ(p, 25);
    EXPECT_EQ(m->GetRecordDownLoadProgressByTime(1, &p), 0);
    EXPECT_EQ(p, 100);
    // Finished: status 0, the index stays taken; speed questions need a running job.
    EXPECT_NE(Info(1).find("\"nDownLoadStatus\":0"), std::string::npos);
    int speed = 0;
    EXPECT_EQ(m->GetRecordDownloadSpeed(1, &speed), -1);
    EXPECT_EQ(m->SeekFreeDownLoadIndex(), 2);
    // Stops check the kind of the job.
    EXPECT_EQ(m->StopDownloadByFile(1, "x"), -1);
    EXPECT_EQ(m->StopDownloadByTime(1, "2020-01-01 01:00:00"), 0);
    EXPECT_EQ(m->SeekFreeDownLoadIndex(), 1);
    // The stop before has already removed job 1, so there is nothing left at this index to stop.
    EXPECT_EQ(m->StopDownloadByTime(1, ""), -1);
    EXPECT_EQ(m->GetRecordDownloadProgress(5, &p), -1);
}

TEST_F(DownloadMgt, InformationIsAnObjectOrAnArrayOfFourteenKeysAsPythonReadsIt) {
    // Prints one line per JSON text, so each text from Info must end with a line break for the
    // joined input to split properly.
    const char* script =
        "import json,sys\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    m=json.loads(line); d=m.get('data')\n"
        "    if d is None: print(m['action'], m['code'], 'none'); continue\n"
        "    jobs = d if isinstance(d, list) else [d]\n"
        "    print(type(d).__name__, [len(j) for j in jobs], [j['nIndex'] for j in jobs], jobs[-1]['szJsonExt'])\n";
    auto python = [&](const std::string& lines) {
        const zvtest::ProcessResult r = zvtest::RunProcess({ZV_PYTHON, "-c", script}, lines);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    // Asked before any job exists: both the whole list (0) and a single index give an answer
    // without data.
    std::string in = Info(0) + Info(7);
    ASSERT_EQ(ByFile(3, "A"), 0);
    ASSERT_EQ(ByTime(5), 0);
    // The whole text is kept with the job its nIndex names. Index 4 has no job and "garbage" names
    // none, so both are refused.
    EXPECT_EQ(m->DownLoadAttribute(R"({"nIndex": 3, "x": 1})"), 0);
    EXPECT_EQ(m->DownLoadAttribute(R"({"nIndex": 4})"), -1);
    EXPECT_EQ(m->DownLoadAttribute("garbage"), -1);
    in += Info(3) + Info(0);
    // Index 3 gives one object and index 0 an array of all jobs. The last line ends in a blank
    // because job 5 has an empty szJsonExt.
    EXPECT_EQ(python(in), "GetDownLoadInfoByIndex 0 none\nGetDownLoadInfoByIndex 0 none\n"
                          "dict [14] [3] {\"nIndex\": 3, \"x\": 1}\n"
                          "list [14, 14] [3, 5] \n");
}

// The host calls the manager from inside its notification, and from inside the SDK's calls (a
// query's result callback, a start): it is answered, its stop and its next start are made, and
// the first start returns. The manager holds no lock over either.
TEST_F(DownloadMgt, TheHostMayCallTheManagerFromInsideItsNotificationAndTheSdksCalls) {
    struct Inside {
        CRecordDownloadMgt* m;
        // Only the first notification makes the nested calls; the nested start notifies too and
        // would otherwise start downloads over and over.
        int depth = 0;
        std::vector<std::string> seen;
        static void OnText(const char* json, void* user) {
            auto* self = static_cast<Inside*>(user);
            self->seen.push_back(Summary(json));
            if (self->depth++ > 0) return;
            char* out = nullptr;
            self->m->GetDownLoadInfoByIndex(1, &out);
            self->seen.push_back(out && std::strstr(out, "\"nDownLoadStatus\":2") ? "info 1 downloading" : "info?");
            free(out);
            self->seen.push_back("free " + std::to_string(self->m->SeekFreeDownLoadIndex()));
            self->seen.push_back("test " + std::to_string(self->m->TestFileDownLoadStatus("FID")));
            // Takes index 2, as job 1 is still held; its own notification arrives before this call
            // returns.
            self->m->DownloadRecord("G", "1_2_3_4_101", 0, 0, 0, "dom", "/tmp/g.qrf", "2020-01-01 00:00:00",
                                    "2020-01-01 01:00:00", 1, -1, 16, "ocx-d");
            self->seen.push_back("stop " + std::to_string(self->m->StopDownloadByFile(1, "2020-01-01 01:00:00")));
        }
    } inside{m};
    texts.reset();
    SetHostNotifyCallBack(&Inside::OnText, &inside);
    // Inside the SDK's start, too.
    vmsfake::SetHook("StartDownload", [&] { inside.seen.push_back("free " + std::to_string(m->SeekFreeDownLoadIndex())); });
    std::atomic<bool> done{false};
    // A lock held over the callback would block for good, so the start runs on its own thread and
    // the test waits about ten seconds at most.
    std::thread host([&] {
        ByFile(-1);
        done = true;
    });
    for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) {
        fprintf(stderr, "the download start waits for its own notification's calls\n");
        // A blocked thread can't be joined, so the process ends here instead of hanging.
        std::abort();
    }
    host.join();
    vmsfake::SetHook("StartDownload", nullptr);
    EXPECT_EQ(inside.seen,
              (Lines{"free 2", "DownloadRecordFile|0|nIndex=1|szFileID=FID|szNodeID=1_2_3_4_101",
                     "info 1 downloading", "free 2", "test 1", "free 3",
                     "DownloadRecordFile|0|nIndex=2|szFileID=G|szNodeID=1_2_3_4_101", "stop 0"}));
    EXPECT_EQ(m->TestFileDownLoadStatus("FID"), -1);
    EXPECT_EQ(m->TestFileDownLoadStatus("G"), 2);

    // A query's result callback starts a download.
    SRecordQueryParam q{};
    snprintf(q.szNodeID, sizeof q.szNodeID, "1_2_3_4_101");
    // With depth above 0 the callback only records, so the query part makes no nested calls from
    // notifications.
    inside.depth = 1;
    vmsfake::SetHook("RecordFileQuery", [&] { ByFile(-1, "Q"); });
    done = false;
    std::thread query([&] {
        m->RecordQueryByFile(&q, nullptr, nullptr, 1);
        done = true;
    });
    for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) {
        fprintf(stderr, "the query holds the manager's lock over the SDK's call\n");
        std::abort();
    }
    query.join();
    vmsfake::SetHook("RecordFileQuery", nullptr);
    // Index 1 was freed by the stop of FID, while G still holds 2.
    EXPECT_EQ(m->TestFileDownLoadStatus("Q"), 1);
    // The callback points at the local `inside`, so it must be removed before the test returns.
    SetHostNotifyCallBack(nullptr, nullptr);
    texts = std::make_unique<livetest::HostTexts>();
}

TEST_F(DownloadMgt, QueriesPassTheHostRecordOnWithPagingByStorageType) {
    // The host's record: three texts of 128 bytes, then five 32-bit numbers.
    static_assert(offsetof(SRecordQueryParam, szStartTime) == 128);
    // Three texts of 128 bytes end at 384; the third number is then at 392 and the fifth at 400.
    // The host fills this record itself, so moving a field breaks it.
    static_assert(offsetof(SRecordQueryParam, nStorageType) == 384);
    static_assert(offsetof(SRecordQueryParam, nRecordType) == 392);
    static_assert(offsetof(SRecordQueryParam, nQueryType) == 400);
    SRecordQueryParam q{};
    snprintf(q.szNodeID, sizeof q.szNodeID, "1_2_3_4_101");
    snprintf(q.szStartTime, sizeof q.szStartTime, "2020-01-01 00:00:00");
    memset(q.szEndTime, 'x', sizeof q.szEndTime);  // not terminated: read to its end only
    q.nRecordType = 7;
    struct Case {
        int storageType;
        int platId;
        int wantPlatform;  // what reaches the SDK (0 passed: the node's platform, 1)
        int startRow, rows;
    };
    // Storage type 0 passes the caller's platform 9 on, while 3 and 1 replace it with 1. Only type
    // 1 asks for a page, rows from 1 and 1000 of them; the others send -1 for both.
    for (const Case& c : {Case{0, 9, 9, -1, -1}, Case{3, 9, 1, -1, -1}, Case{1, 9, 1, 1, 1000}}) {
        SCOPED_TRACE(c.storageType);
        vmsfake::Reset();
        q.nStorageType = c.storageType;
        q.nQueryType = 0;
        EXPECT_EQ(m->RecordQueryByFile(&q, nullptr, nullptr, c.platId), 0);
        const auto calls = vmsfake::CallsOf("RecordFileQuery");
        ASSERT_EQ(calls.size(), 1u);
        RecordFileQueryParam sent{};
        // The fake keeps the parameter as raw bytes, so the size must match before they are copied
        // back into the struct.
        ASSERT_EQ(calls[0].record.size(), sizeof sent);
        memcpy(&sent, calls[0].record.data(), sizeof sent);
        EXPECT_EQ(sent.iDstPlatformID, c.wantPlatform);
        EXPECT_EQ(sent.iStorageType, c.storageType);
        EXPECT_EQ(sent.iRelevantReason, 7);
        EXPECT_EQ(sent.iSortWay, 1);
        EXPECT_EQ(sent.iStartRowIndex, c.startRow);
        EXPECT_EQ(sent.iWantedRcdNum, c.rows);
        EXPECT_STREQ(sent.szStartTime, "2020-01-01 00:00:00");
        // All 128 bytes held 'x' with no terminator; 127 arrive, leaving room for the closing
        // zero.
        EXPECT_EQ(std::string(sent.szEndTime), std::string(127, 'x'));
    }
    // Query type 1 belongs to the query by time and 0 to the one by file; each refuses the other's
    // with -1.
    q.nQueryType = 1;
    EXPECT_EQ(m->RecordQueryByFile(&q, nullptr, nullptr, 0), -1);
    EXPECT_EQ(m->RecordQueryByTime(&q, nullptr, nullptr, 0), 0);
    q.nQueryType = 0;
    EXPECT_EQ(m->RecordQueryByTime(&q, nullptr, nullptr, 0), -1);
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    q.nQueryType = 1;
    // Unlike a download start, a query returns the missing login directly.
    EXPECT_EQ(m->RecordQueryByTime(&q, nullptr, nullptr, 0), VMS_LOGIN_NOT_FOUND);
}

}  // namespace
