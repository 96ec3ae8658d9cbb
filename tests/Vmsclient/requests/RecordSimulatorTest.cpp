// Device information and recording requests over the network against the platform simulator.
#include "BMSSessionStack.h"
#include "ROZediv_SDK.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the SDK's exports against a Python simulator started as a child process, so requests travel
// over a real local connection. SetUp has a fixed order: SDK init, simulator start, which yields
// the port, then login with that port. A failed ASSERT there skips the test body but not TearDown,
// which is why logout depends on m_login being set. TearDown goes the other way and stops the
// simulator last, so logout still has a peer. Results come back through out parameters or through
// callbacks that copy records into a container passed as the user pointer.
class RecordSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        CBMSSessionStack::SetReleasePauseMs(0);
        ASSERT_EQ(ROZediv_SDK_Init(), 0);
        m_port =
            m_sim.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                               "--platform-id", "3", "--domains", "1", "--devices", "4", "--channels", "2"});
        ASSERT_GT(m_port, 0);
        ASSERT_EQ(ROZediv_SDK_Login(&m_login, "127.0.0.1", m_port, "user", "pass", 0), 0);
    }
    void TearDown() override {
        if (m_login) ROZediv_SDK_Logout(m_login);
        ROZediv_SDK_UnInit();
        m_sim.Stop();
    }

    zvtest::ChildProcess m_sim;
    int m_port = 0;
    void* m_login = nullptr;
};

TEST_F(RecordSimulator, DeviceInformationAndParameters) {
    const NodeRecord cam{3, 1, 261, 2, 101};
    DeviceInfo info{};
    ASSERT_EQ(ROZediv_SDK_GetDeviceInfo(m_login, cam, &info), 0);
    EXPECT_STREQ(info.szIPAddress, "10.0.1.5");
    EXPECT_EQ(info.iPort, 8261);
    EXPECT_STREQ(info.szPassword, "dev261");
    EXPECT_EQ(info.iSDKType, 30001);
    EXPECT_EQ(ROZediv_SDK_GetDeviceType(m_login, cam), 4868);
    int encode = -1;
    ASSERT_EQ(ROZediv_SDK_GetDeviceExtInfo(m_login, cam, &encode), 0);
    EXPECT_EQ(encode, 2);

    // The text holds non-ASCII characters, so the length passed on is xml.size(), a count of bytes
    // and not of characters.
    const std::string xml = "<param><osd>门口</osd></param>";
    ASSERT_EQ(ROZediv_SDK_SetDevicePara(m_login, 261, xml.c_str(), int(xml.size())), 0);
    std::vector<char> buffer(524288);
    // The export takes the address of this pointer, so the result is read through out and not
    // through buffer. The storage stays owned by the vector.
    char* out = buffer.data();
    ASSERT_EQ(ROZediv_SDK_GetDevicePara(m_login, cam, "<get/>", 6, &out), 0);
    EXPECT_NE(std::string(out).find("<param><osd>"), std::string::npos) << out;
    EXPECT_EQ(ROZediv_SDK_DeploymentDefence(m_login, cam, 1), 0);
}

// Copies the record, so the entry stays usable after the callback returns. It appends, so a vector
// used for two queries would hold both results.
void KeepFileInfo(const NodeRecord*, const RecordFileInfo* info, void* user) {
    static_cast<std::vector<RecordFileInfo>*>(user)->push_back(*info);
}

TEST_F(RecordSimulator, QueryPlayLockAndRecord) {
    const NodeRecord cam{3, 1, 2, 1, 101};
    RecordFileQueryParam q{};
    q.iDstPlatformID = 3;
    q.iStorageType = 1;
    strcpy(q.szStartTime, "2017-01-13 08:00:00");
    strcpy(q.szEndTime, "2017-01-13 10:00:00");
    // Paging: start at row 2 and take 2 rows out of a total of 4. The first record returned
    // therefore has iRowIndex 2 and begins at 08:30, which fits half-hour files counted from 1 at
    // 08:00.
    q.iStartRowIndex = 2;
    q.iWantedRcdNum = 2;
    std::vector<RecordFileInfo> files;
    ASSERT_EQ(ROZediv_SDK_RecordFileQuery(m_login, cam, q, &KeepFileInfo, &files), 0);
    // Must be an ASSERT, since files[0] is read below and again for the lock and the URL.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_STREQ(files[0].szFileName, "3_2_1_201701130830.qrf");
    EXPECT_STREQ(files[0].szStartTime, "2017-01-13 08:30:00:00");
    EXPECT_EQ(files[0].iRowIndex, 2);
    EXPECT_EQ(files[0].iTotals, 4);
    EXPECT_EQ(files[0].iLockState, 1);

    // Lock the file; the next query shows it locked.
    RecordLockParam lock{};
    strcpy(lock.szFileName, files[0].szFileName);
    lock.iOperation = 1;
    lock.iLockTimeLen = 3600;
    ASSERT_EQ(ROZediv_SDK_VODSRecordLock(m_login, cam, lock), 0);
    // A fresh vector is needed because KeepFileInfo appends: with the old one, index 0 would still
    // be the record from before the lock. The query is unchanged, so again[0] is the same row as
    // files[0].
    std::vector<RecordFileInfo> again;
    ASSERT_EQ(ROZediv_SDK_RecordFileQuery(m_login, cam, q, &KeepFileInfo, &again), 0);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].iLockState, 2);

    RecordURLParam p{};
    p.iRequestType = 1;
    p.iDstPlatformID = 3;
    strcpy(p.szFileName, files[0].szFileName);
    char url[256];
    int len = sizeof url;
    ASSERT_EQ(ROZediv_SDK_GetRecordURLByBMS(m_login, cam, p, url, &len), 0);
    EXPECT_STREQ(url, "rtsp://127.0.0.1:554/vod/play/3_2_1?3_2_1_201701130830.qrf");

    std::vector<VODSRecordResult> started;
    // The lambda captures nothing, so the unary plus at the call can turn it into a plain function
    // pointer. Its target has to come in through user.
    auto keep = [](const VODSRecordResult* r, void* user) {
        static_cast<std::vector<VODSRecordResult>*>(user)->push_back(*r);
    };
    ASSERT_EQ(ROZediv_SDK_StartVODSRecord(m_login, cam, 600, +keep, &started), 0);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_GT(started[0].iTaskID, 0);
    EXPECT_EQ(ROZediv_SDK_StopVODSRecord(m_login, cam, int(started[0].iTaskID)), 0);
    // Only the first stop of a task returns 0, so these two calls cannot change places.
    EXPECT_EQ(ROZediv_SDK_StopVODSRecord(m_login, cam, int(started[0].iTaskID)), 33);  // already stopped
    EXPECT_EQ(ROZediv_SDK_StartDevManualRecord(m_login, cam, 60), 0);
    EXPECT_EQ(ROZediv_SDK_StopDevManualRecord(m_login, cam), 0);

    struct Month {
        // Starts at -1 so that a callback that never ran cannot pass for the expected version 6.
        int version = -1;
        std::vector<uint16_t> ids;
    } month;
    auto onMonth = [](int version, const uint16_t* ids, void* user) {
        auto* m = static_cast<Month*>(user);
        m->version = version;
        // The callback receives no count. It reads exactly 32 entries, so the array handed over
        // must have at least that many.
        m->ids.assign(ids, ids + 32);
    };
    ASSERT_EQ(ROZediv_SDK_RecordMonthRetrieval(m_login, RecordMonthParam{6, 3, 2, 10, 1, 2017, 2}, +onMonth,
                                               &month),
              0);
    EXPECT_EQ(month.version, 6);
    // Compares the whole array: entries 0 and 1 carry 10 and 20, and the other 30 must be zero.
    std::vector<uint16_t> want(32, 0);
    want[0] = 10;
    want[1] = 20;
    EXPECT_EQ(month.ids, want);
}

}  // namespace
