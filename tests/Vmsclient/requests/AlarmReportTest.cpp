// Alarm reports (manual, mobile, analysis server) and their confirmation, with the test as the BMS.
#include "AlarmTestSupport.h"
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "sessions/AlarmSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace livetest;
using alarmtest::MessageNumber;
using alarmtest::MessageText;

const char* const kDateTime =
    "{\"iYear\":2024,\"iMonth\":5,\"iDay\":6,\"iHour\":7,\"iMinute\":8,\"iSecond\":9,"
    "\"iMilliSecond\":0}";

class AlarmReport : public LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        m_stack->SetLoginValues(9100, "192.168.5.20", "op", "secret", 0);
    }
    // Runs call; the request it sends is answered under cmd with message (cmd 0: not answered).
    int Run(const std::function<int()>& call, std::string* request, int cmd = 0,
            const char* message = nullptr) {
        int rc = -12345;
        *request = Exchange([&] { rc = call(); },
                            [&](const std::string&, int sid) { return cmd ? Reply(sid, cmd, message) : ""; });
        return rc;
    }
};

TEST_F(AlarmReport, ManualAndMobileReports) {
    std::string req;
    ASSERT_EQ(
        Run([&] { return ROZediv_SDK_ClientManualAlarm(handle(), kCam, "2024-05-06 07:08:09", "manual"); },
            &req),
        0);
    EXPECT_EQ(MessageOf(req),
              std::string("{\"iAlarmNum\":1,\"iClientType\":107,\"stAlarmItem\":[{\"stAlarmSourceItem\":{"
                          "\"iDeviceType\":109,\"iPlatformID\":3,\"iDeviceID\":25,\"iChannelID\":4,"
                          "\"iChannelTypeID\":101,\"iAlarmType\":10,\"iAlarmLevelType\":1,\"iReserve\":1},"
                          "\"stDateTime\":") +
                  kDateTime + ",\"szAlarmDecri\":\"manual\"}]}");
    EXPECT_EQ(TopNumber(req, "CommandID"), 600);
    EXPECT_EQ(TopNumber(req, "DstPlatformID"), 3);
    EXPECT_EQ(TopNumber(req, "DstID"), 25);

    // Channel 0 is sent; the description passes as the caller's bytes.
    const std::string gbk = alarmtest::Gbk("手动告警");
    ASSERT_EQ(Run(
                  [&] {
                      return ROZediv_SDK_ClientManualAlarm(handle(), {3, 9, 25, 0, 101},
                                                           "2024-05-06 07:08:09", gbk.c_str());
                  },
                  &req),
              0);
    EXPECT_EQ(MessageNumber(req, "stAlarmItem.0.stAlarmSourceItem.iChannelID"), 0);
    EXPECT_EQ(MessageText(req, "stAlarmItem.0.szAlarmDecri"), gbk);

    // The time parser checks the form, not the ranges.
    ASSERT_EQ(Run(
                  [&] {
                      return ROZediv_SDK_MobileClientAlarm(handle(), 3, 61, 22, "2024-13-06 99:08:09",
                                                           "mobile");
                  },
                  &req),
              0);
    EXPECT_EQ(MessageOf(req),
              "{\"iAlarmNum\":1,\"iClientType\":111,\"stAlarmItem\":[{\"stAlarmSourceItem\":{"
              "\"iDeviceType\":111,\"iPlatformID\":3,\"iDeviceID\":61,\"iChannelID\":-1,"
              "\"iChannelTypeID\":-1,\"iAlarmType\":22,\"iAlarmLevelType\":1,\"iReserve\":1},"
              "\"stDateTime\":{\"iYear\":2024,\"iMonth\":13,\"iDay\":6,\"iHour\":99,\"iMinute\":8,"
              "\"iSecond\":9,\"iMilliSecond\":0},\"szAlarmDecri\":\"mobile\"}]}");
    EXPECT_EQ(TopNumber(req, "DstPlatformID"), 0);
    EXPECT_EQ(TopNumber(req, "DstID"), 0);
}

TEST_F(AlarmReport, RefusedReportsSendNothing) {
    struct Case {
        const char* what;
        int got, want;
    };
    const Case cases[] = {
        {"manual, device 0",
         ROZediv_SDK_ClientManualAlarm(handle(), {3, 9, 0, 4, 101}, "2024-05-06 07:08:09", "d"), 10013},
        {"manual, no time", ROZediv_SDK_ClientManualAlarm(handle(), kCam, nullptr, "d"), 10013},
        {"manual, no description",
         ROZediv_SDK_ClientManualAlarm(handle(), kCam, "2024-05-06 07:08:09", nullptr), 10013},
        {"manual, bad time", ROZediv_SDK_ClientManualAlarm(handle(), kCam, "now", "d"), 10013},
        {"mobile, no description",
         ROZediv_SDK_MobileClientAlarm(handle(), 3, 1, 2, "2024-05-06 07:08:09", nullptr), 10013},
        {"mobile, bad time", ROZediv_SDK_MobileClientAlarm(handle(), 3, 1, 2, "2024/05/06", "d"), 10013},
        {"analysis, no XML", ROZediv_SDK_IntelligentVideoServerAlarm(handle(), nullptr), 10013},
        {"confirm, count 0", ROZediv_SDK_AlarmConfirm(handle(), 0, nullptr, nullptr), 10013},
        {"confirm, no lists", ROZediv_SDK_AlarmConfirm(handle(), 2, nullptr, nullptr), 10013},
        {"unknown login",
         ROZediv_SDK_MobileClientAlarm(reinterpret_cast<void*>(0x5), 3, 1, 2, "2024-05-06 07:08:09", "d"),
         10012},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_TRUE(m_link.Pop(50).empty());
    // A notice that cannot be sent keeps the session's preset result.
    m_link.SetConnected(false);
    EXPECT_EQ(ROZediv_SDK_ClientManualAlarm(handle(), kCam, "2024-05-06 07:08:09", "d"), 10006);
}

TEST_F(AlarmReport, AnalysisServerXml) {
    const auto& xml = alarmtest::XmlCases();
    ASSERT_EQ(xml.size(), 13u);
    struct Sent {
        const char* name;
        int alarmType;
        bool hasTime;
        std::string url;
    };
    const std::string base = "http://10.0.0.9:8080/";
    const Sent sent[] = {
        {"good", 105, true, base + "2024-05-06/192.168.5.20/3_#_25_4_101/A77.jpg"},
        {"gbk", 105, true, base + "2024-05-06/192.168.5.20/3_#_25_4_101/" + alarmtest::Gbk("告警1") + ".jpg"},
        {"no_algorithm", 299, true, base + "2024-05-06/192.168.5.20/3_#_25_4_101/A77.jpg"},
        {"bad_time", 105, false, base + "0000-00-00/192.168.5.20/3_#_25_4_101/A77.jpg"},
    };
    for (const Sent& s : sent) {
        std::string req;
        ASSERT_EQ(
            Run([&] { return ROZediv_SDK_IntelligentVideoServerAlarm(handle(), xml.at(s.name).c_str()); },
                &req),
            0)
            << s.name;
        EXPECT_EQ(TopNumber(req, "DstPlatformID"), 3) << s.name;
        EXPECT_EQ(TopNumber(req, "DstID"), 25) << s.name;
        EXPECT_EQ(MessageNumber(req, "iClientType"), 109) << s.name;
        const std::string src = "stAlarmItem.0.stAlarmSourceItem.";
        EXPECT_EQ(MessageNumber(req, src + "iDeviceType"), 109);
        EXPECT_EQ(MessageNumber(req, src + "iPlatformID"), 3);
        EXPECT_EQ(MessageNumber(req, src + "iDeviceID"), 25);
        EXPECT_EQ(MessageNumber(req, src + "iChannelID"), 4);
        EXPECT_EQ(MessageNumber(req, src + "iChannelTypeID"), 101);
        EXPECT_EQ(MessageNumber(req, src + "iAlarmType"), s.alarmType) << s.name;
        EXPECT_EQ(MessageNumber(req, src + "iAlarmLevelType"), 2);
        EXPECT_EQ(MessageNumber(req, "stAlarmItem.0.stDateTime.iSecond"), s.hasTime ? 9 : -99999) << s.name;
        EXPECT_EQ(MessageText(req, "stAlarmItem.0.szAlarmDecri"), s.url) << s.name;
    }

    struct Refused {
        const char* name;
        int result;
        const char* log;  // UTF-8, null: none of the XML lines
    };
    const Refused refused[] = {
        {"malformed", 39, "解析智能告警xml参数失败, 参数为 : "},
        {"no_top", 39, "解析智能告警xml参数失败，第一级节点为空"},
        {"no_second", 39, "解析智能告警xml参数失败，第二级节点为空"},
        {"no_third", 39, "解析智能告警xml参数失败，第三级节点为空"},
        {"device_node", 10013, nullptr},
        {"no_channel", 10013, nullptr},
        {"not_operation", 10013, nullptr},
        {"wrong_command", 10013, nullptr},
        {"no_command", 10013, nullptr},
    };
    for (const Refused& r : refused) {
        const size_t mark = alarmtest::LogSize();
        EXPECT_EQ(ROZediv_SDK_IntelligentVideoServerAlarm(handle(), xml.at(r.name).c_str()), r.result)
            << r.name;
        const std::string log = alarmtest::LogSince(mark);
        if (r.log) {
            EXPECT_NE(log.find(alarmtest::Gbk(r.log)), std::string::npos) << r.name;
        } else {
            // Other tests' processes share the log: only a refusal of this very text counts.
            EXPECT_EQ(log.find(alarmtest::Gbk("解析智能告警xml参数失败, 参数为 : ") + xml.at(r.name) + "\n"),
                      std::string::npos)
                << r.name;
        }
    }
    // The parse failure line carries the text it could not read.
    const size_t mark = alarmtest::LogSize();
    EXPECT_EQ(ROZediv_SDK_IntelligentVideoServerAlarm(handle(), ""), 39);
    EXPECT_NE(alarmtest::LogSince(mark).find(alarmtest::Gbk("解析智能告警xml参数失败, 参数为 : ")),
              std::string::npos);
    EXPECT_EQ(ROZediv_SDK_IntelligentVideoServerAlarm(handle(), xml.at("malformed").c_str()), 39);
    EXPECT_NE(alarmtest::LogSince(mark).find(xml.at("malformed")), std::string::npos);
    EXPECT_TRUE(m_link.Pop(50).empty());
}

// Outside XML nested far deeper than an alarm, or merely long: refused as unreadable without the
// parser going down its levels, and only the start of the text reaches the log.
TEST_F(AlarmReport, DeepOrLongAnalysisXmlIsRefusedWithABoundedLogLine) {
    std::string deep;
    for (int i = 0; i < 40000; ++i) deep += "<a>";
    for (int i = 0; i < 40000; ++i) deep += "</a>";
    const std::string good = alarmtest::XmlCases().at("good");
    const std::string longMalformed = good.substr(0, good.size() - 1) + std::string(300000, 'x');
    std::string nested = good;  // the good alarm, then 300 levels more inside its alarm element
    const size_t inner = nested.find("/>");
    ASSERT_NE(inner, std::string::npos);
    std::string levels;
    for (int i = 0; i < 300; ++i) levels += "<b>";
    for (int i = 0; i < 300; ++i) levels += "</b>";
    nested.replace(inner, 2, ">" + levels + "</alarm>");
    ASSERT_NE(nested.find("<alarm "), std::string::npos) << nested.substr(0, 300);
    const struct {
        const char* what;
        const std::string& xml;
    } cases[] = {{"40000 levels", deep}, {"300 KB unreadable", longMalformed}, {"300 levels inside an alarm", nested}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = alarmtest::LogSize();
        EXPECT_EQ(ROZediv_SDK_IntelligentVideoServerAlarm(handle(), c.xml.c_str()), 39);
        // The log beside the program is shared with the other tests' processes: the case's line is
        // the refusal that ends with its own length.
        const std::string log = alarmtest::LogSince(mark);
        const std::string head = alarmtest::Gbk("解析智能告警xml参数失败, 参数为 : ");
        const std::string size = "...(" + std::to_string(c.xml.size()) + " bytes)";
        std::string line;
        for (size_t at = log.find(head); at != std::string::npos && line.empty(); at = log.find(head, at + 1)) {
            const std::string candidate = log.substr(at, log.find('\n', at) - at);
            if (candidate.find(size) != std::string::npos) line = candidate;
        }
        ASSERT_FALSE(line.empty()) << "no bounded refusal of the text: " << log.substr(0, 300);
        EXPECT_EQ(line.compare(head.size(), 64, c.xml, 0, 64), 0) << "the start of the text";
        EXPECT_LT(line.size(), 2000u) << "the whole text was logged";
    }
    EXPECT_TRUE(m_link.Pop(50).empty());
}

TEST_F(AlarmReport, Confirmation) {
    const int64_t ids[3] = {5, -2, (int64_t(1) << 62) + 1};
    const int32_t statuses[3] = {1, 2, 3};
    std::string req;
    EXPECT_EQ(Run([&] { return ROZediv_SDK_AlarmConfirm(handle(), 3, ids, statuses); }, &req, 609,
                  "{\"iOperResult\":0}"),
              0);
    EXPECT_EQ(MessageOf(req),
              "{\"iNum\":3,\"stAlarmConfirmItem\":[{\"iAlarmID\":5,\"iAlarmStatus\":1},"
              "{\"iAlarmID\":-2,\"iAlarmStatus\":2},{\"iAlarmID\":4.6116860184273879e+18,"
              "\"iAlarmStatus\":3}]}");
    // The large id keeps its low bits on the wire (a reader with 64-bit integers gets it back).
    EXPECT_NE(req.find("4611686018427387905"), std::string::npos);
    EXPECT_EQ(TopNumber(req, "CommandID"), 606);
    EXPECT_EQ(TopNumber(req, "DstPlatformID"), kPlatformId);
    EXPECT_EQ(TopNumber(req, "DstID"), kPlatformId);
    struct Case {
        const char* what;
        int cmd;
        const char* message;
        int result;
    };
    const Case cases[] = {
        {"607 is not the answer", 607, "{\"iOperResult\":0}", 10015},
        {"platform code", 609, "{\"iOperResult\":22}", 22},
        {"no iOperResult", 609, "{}", 10006},
        {"no Message", 609, nullptr, 10006},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            Run([&] { return ROZediv_SDK_AlarmConfirm(handle(), 1, ids, statuses); }, &req, c.cmd, c.message),
            c.result)
            << c.what;
}

}  // namespace
