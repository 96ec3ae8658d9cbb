// Device information, extended information, parameter blocks and arming, with the test
// answering as the BMS.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "sessions/GetDeviceInfoSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace livetest;

class DeviceInfoTest : public LoginFixture {
protected:
    // Runs call while the test answers with message under reply cmd (null: a reply without "Message").
    int Run(const std::function<int()>& call, int cmd, const std::string* message,
            std::string* request = nullptr) {
        int rc = -12345;
        std::string req = Exchange([&] { rc = call(); },
                                   [&](const std::string&, int sid) {
                                       return Reply(sid, cmd, message ? message->c_str() : nullptr);
                                   });
        if (request) *request = req;
        return rc;
    }
    int Run(const std::function<int()>& call, int cmd, const std::string& message,
            std::string* request = nullptr) {
        return Run(call, cmd, &message, request);
    }
};

std::string InfoReply(int model, const std::string& conn) {
    return "{\"iOperResult\":0,\"iPlatformID\":3,\"iDevID\":25,\"szDevConn\":\"" + conn +
           "\",\"szLoginName\":\"admin\",\"szLoginPWD\":\"" + std::string(40, 'w') +
           "\",\"iModelID\":" + std::to_string(model) + "}";
}

DeviceInfo Sentinel() {
    DeviceInfo d;
    memset(&d, 0x5a, sizeof d);
    return d;
}

bool Untouched(const DeviceInfo& d) {
    const DeviceInfo s = Sentinel();
    return memcmp(&d, &s, sizeof d) == 0;
}

TEST_F(DeviceInfoTest, ModelTableGivesStreamTypeAndSdkKind) {
    static_assert(sizeof(DeviceInfo) == 276);
    struct Case {
        int model, streamType, sdkKind, port;
    };
    const Case cases[] = {
        {10001, 4100, -1, 8000},      {20001, 4102, -1, 8000},      {30001, 4868, 30001, 8000},
        {40002, 4098, -1, 8000},      {50001, 4096, -1, 77},        {60001, 5888, -1, 8000},
        {70001, 6144, -1, 8000},      {100001, 5120, 100001, 8000}, {110001, 4104, 150001, 8000},
        {150001, 4106, 150001, 8000}, {170001, 9472, -1, 8000},     {190001, 9984, -1, 8000},
        {210001, 10496, -1, 8000},    {220001, 12544, -1, 8000},    {230001, 13056, -1, 8000},
        {240001, 13824, -1, 8000},    {250001, 14336, -1, 8000},
    };
    for (const Case& c : cases) {
        const std::string reply = InfoReply(c.model, "Ip:10.1.2.3, Port:8000, Mac:00-11 [CodeID:77]");
        DeviceInfo info = Sentinel();
        std::string req;
        ASSERT_EQ(Run([&] { return ROZediv_SDK_GetDeviceInfo(handle(), kCam, &info); }, 741, reply, &req), 0)
            << c.model;
        EXPECT_EQ(MessageOf(req), "{\"iDevID\":25,\"iPlatformID\":3}");
        EXPECT_EQ(TopNumber(req, "CommandID"), 740);
        EXPECT_EQ(TopNumber(req, "DstPlatformID"), 3);
        EXPECT_EQ(TopNumber(req, "DstID"), 25);
        EXPECT_EQ(info.iStreamType, c.streamType) << c.model;
        EXPECT_EQ(info.iSDKType, c.sdkKind) << c.model;
        EXPECT_STREQ(info.szIPAddress, "10.1.2.3") << c.model;
        EXPECT_EQ(info.iPort, c.port) << c.model;
        EXPECT_STREQ(info.szLoginName, "admin");
        EXPECT_EQ(std::string(info.szPassword), std::string(31, 'w'));  // cut to its field
        EXPECT_EQ(info.szReserved1[0], 0x5a);                           // reserved bytes stay
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetDeviceType(handle(), kCam); }, 741, reply), c.streamType)
            << c.model;
    }
}

TEST_F(DeviceInfoTest, ConnectionTextAndFailuresLeaveTheRecord) {
    struct Case {
        const char* what;
        std::string message;
        int cmd;
        int result;
    };
    const Case cases[] = {
        {"unknown model", InfoReply(99999, "Ip:1.2.3.4, Port:80, Mac:x"), 741, 0},
        {"platform code", "{\"iOperResult\":14}", 741, 14},
        {"no Ip marker", InfoReply(30001, "Port:80, Mac:x"), 741, 10088},
        {"no Port marker", InfoReply(30001, "Ip:1.2.3.4, Mac:x"), 741, 10088},
        {"no Mac marker", InfoReply(30001, "Ip:1.2.3.4, Port:80"), 741, 10088},
        {"Port right after Ip", InfoReply(30001, "Ip:Port:80, Mac:x"), 741, 10088},
        {"Mac right after Port", InfoReply(30001, "Ip:1.2.3.4, Port:Mac:"), 741, 10088},
        {"code model without code", InfoReply(50001, "Ip:1.2.3.4, Port:80, Mac:x"), 741, 10088},
        {"empty connection text", InfoReply(30001, ""), 741, 10088},
        {"other CommandID", InfoReply(30001, "Ip:1.2.3.4, Port:80, Mac:x"), 742, 10015},
        {"no Message", "", 741, 10006},  // unreadable: completed with 10006
    };
    for (const Case& c : cases) {
        DeviceInfo info = Sentinel();
        const std::string* message = c.message.empty() ? nullptr : &c.message;
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetDeviceInfo(handle(), kCam, &info); }, c.cmd, message),
                  c.result)
            << c.what;
        EXPECT_TRUE(Untouched(info)) << c.what;
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetDeviceType(handle(), kCam); }, c.cmd, message), 0)
            << c.what;
    }
    // A port text without digits is 0; the address is cut to its field.
    const std::string longIp(200, '9');
    DeviceInfo info = Sentinel();
    ASSERT_EQ(Run([&] { return ROZediv_SDK_GetDeviceInfo(handle(), kCam, &info); }, 741,
                  InfoReply(30001, "Ip:" + longIp.substr(0, 100) + ", Port:x1, Mac:")),
              0);
    EXPECT_EQ(info.iPort, 0);
    EXPECT_EQ(std::string(info.szIPAddress), longIp.substr(0, 100));
}

TEST_F(DeviceInfoTest, BadArgumentsSendNothing) {
    DeviceInfo info{};
    int encode = 0;
    char buffer[16];
    char* out = buffer;
    char* none = nullptr;
    struct Case {
        const char* what;
        int got, want;
    };
    const Case cases[] = {
        {"info, platform -1", ROZediv_SDK_GetDeviceInfo(handle(), {-1, 0, 25, 4, 101}, &info), 10013},
        {"info, channel -1", ROZediv_SDK_GetDeviceInfo(handle(), {3, 0, 25, -1, 101}, &info), 10013},
        {"info, no record", ROZediv_SDK_GetDeviceInfo(handle(), kCam, nullptr), 10013},
        {"info, unknown login", ROZediv_SDK_GetDeviceInfo(reinterpret_cast<void*>(0x3), kCam, &info), 10012},
        {"type, device -1", ROZediv_SDK_GetDeviceType(handle(), {3, 0, -1, 4, 101}), 0},
        {"ext, no output", ROZediv_SDK_GetDeviceExtInfo(handle(), kCam, nullptr), 10013},
        {"ext, device -1", ROZediv_SDK_GetDeviceExtInfo(handle(), {3, 0, -1, 4, 101}, &encode), 10013},
        {"para, no text", ROZediv_SDK_GetDevicePara(handle(), kCam, nullptr, 0, &out), 10013},
        {"para, no output", ROZediv_SDK_GetDevicePara(handle(), kCam, "<a/>", 4, nullptr), 10013},
        {"para, no buffer", ROZediv_SDK_GetDevicePara(handle(), kCam, "<a/>", 4, &none), 10013},
        {"set para, device -1", ROZediv_SDK_SetDevicePara(handle(), -1, "<a/>", 4), 10013},
        {"set para, no text", ROZediv_SDK_SetDevicePara(handle(), 25, nullptr, 0), 10013},
        {"arming, channel -1", ROZediv_SDK_DeploymentDefence(handle(), {3, 0, 25, -1, 101}, 1), 10013},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_TRUE(m_link.Pop(50).empty());
    // A failed send is the request's real result.
    m_link.SetConnected(false);
    EXPECT_EQ(ROZediv_SDK_GetDeviceInfo(handle(), kCam, &info), 10006);
    EXPECT_EQ(ROZediv_SDK_GetDevicePara(handle(), kCam, "<a/>", 4, &out), 10011);
    EXPECT_EQ(ROZediv_SDK_SetDevicePara(handle(), 25, "<a/>", 4), 10006);
}

std::string ExtReply(const std::string& extend) {
    return "{\"iOperResult\":0,\"ExtendParam\":" + extend + "}";
}

TEST_F(DeviceInfoTest, ExtendedInformationReadsTheInnerJson) {
    struct Case {
        const char* what;
        std::string message;
        int cmd;
        int result;
        int encode;
    };
    const Case cases[] = {
        {"encode type", ExtReply("\"{\\\"basicparam\\\":{\\\"encodetype\\\":5}}\""), 1120, 0, 5},
        {"no encode type", ExtReply("\"{\\\"basicparam\\\":{\\\"x\\\":1}}\""), 1120, 0, -7},
        {"no basicparam", ExtReply("\"{\\\"other\\\":{}}\""), 1120, 10088, -7},
        {"inner text not JSON", ExtReply("\"{basic\""), 1120, 10088, -7},
        {"ExtendParam not a text", ExtReply("{\"basicparam\":{\"encodetype\":5}}"), 1120, 10088, -7},
        {"no ExtendParam", "{\"iOperResult\":0}", 1120, 10088, -7},
        {"no iOperResult", "{\"ExtendParam\":\"{}\"}", 1120, 10088, -7},
        {"platform code", "{\"iOperResult\":57}", 1120, 57, -7},
        {"other CommandID", ExtReply("\"{\\\"basicparam\\\":{\\\"encodetype\\\":5}}\""), 1121, 10015, -7},
    };
    for (const Case& c : cases) {
        int encode = -7;
        std::string req;
        EXPECT_EQ(Run(
                      [&] {
                          return ROZediv_SDK_GetDeviceExtInfo(handle(), {3, 9, 25, 4, -1}, &encode);
                      },
                      c.cmd, c.message, &req),
                  c.result)
            << c.what;
        EXPECT_EQ(encode, c.encode) << c.what;
        EXPECT_EQ(MessageOf(req), "{\"iDevID\":25,\"iChannlID\":4,\"iPlatformID\":3,\"iNodeType\":-1}");
        EXPECT_EQ(TopNumber(req, "CommandID"), 1119);
    }
}

TEST_F(DeviceInfoTest, ParameterBlockFillsTheBufferUpToItsSize) {
    // The printed "Message" of a reply holding only "pXMLData" of n bytes.
    auto printedSize = [](size_t n) {
        Json m(cJSON_CreateObject());
        cJSON_AddStringToObject(m.get(), "pXMLData", std::string(n, 'x').c_str());
        return PrintJson(m.get()).size();
    };
    const size_t overhead = printedSize(0);
    std::vector<char> buffer(kDeviceParaBufferSize, '#');
    char* out = buffer.data();
    struct Case {
        const char* what;
        size_t textBytes;  // printed length wanted, terminator not counted
        int result;
    };
    const Case cases[] = {
        {"largest that fits", kDeviceParaBufferSize - 2, 0},
        {"one byte too many", kDeviceParaBufferSize - 1, 10013},
        {"far too large", kDeviceParaBufferSize + 1000, 10013},
    };
    for (const Case& c : cases) {
        std::fill(buffer.begin(), buffer.end(), '#');
        const std::string message = "{\"pXMLData\":\"" + std::string(c.textBytes - overhead, 'x') + "\"}";
        std::string req;
        ASSERT_EQ(printedSize(c.textBytes - overhead), c.textBytes);
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetDevicePara(handle(), kCam, "<get/>", 6, &out); }, 733,
                      message, &req),
                  c.result)
            << c.what;
        EXPECT_EQ(MessageOf(req), "{\"iLen\":6,\"pXMLData\":\"<get/>\"}");
        if (c.result == 0) {
            EXPECT_EQ(strlen(out), c.textBytes);
            EXPECT_EQ(buffer.back(), '#');
        } else {
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '#'), kDeviceParaBufferSize) << c.what;
        }
    }
    // No "iOperResult" check: the caller reads the platform's answer from the text.
    ASSERT_EQ(Run([&] { return ROZediv_SDK_GetDevicePara(handle(), kCam, "<get/>", 6, &out); }, 733,
                  "{\"iOperResult\":1}"),
              0);
    EXPECT_EQ(std::string(out), "{\n\t\"iOperResult\":\t1\n}");
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetDevicePara(handle(), kCam, "<get/>", 6, &out); }, 731,
                  "{\"iOperResult\":0}"),
              10011);
}

TEST_F(DeviceInfoTest, SetParametersAndArmingReturnThePlatformResult) {
    struct Case {
        const char* what;
        std::function<int()> call;
        int cmd;
        std::string message;
        int result;
    };
    auto set = [&] { return ROZediv_SDK_SetDevicePara(handle(), 25, "<set a=\"1\"/>", 12); };
    auto arm = [&] { return ROZediv_SDK_DeploymentDefence(handle(), {3, 9, 25, 4, -1}, 1); };
    const Case cases[] = {
        {"set, accepted", set, 731, "{\"iOperResult\":0}", 0},
        {"set, no iOperResult", set, 731, "{}", 0},
        {"set, refused", set, 731, "{\"iOperResult\":26}", 26},
        {"set, other CommandID", set, 733, "{\"iOperResult\":0}", 10015},
        {"arm, accepted", arm, 533,
         "{\"iOperResult\":0,\"iCmdType\":1,\"stDevInfo\":{\"iPlatformID\":3,\"iDevID\":25}}", 0},
        {"arm, no iCmdType", arm, 533, "{\"iOperResult\":0}", 10006},
        {"arm, refused", arm, 533, "{\"iOperResult\":37}", 37},
    };
    for (const Case& c : cases) {
        std::string req;
        EXPECT_EQ(Run(c.call, c.cmd, c.message, &req), c.result) << c.what;
        if (TopNumber(req, "CommandID") == 730) {
            EXPECT_EQ(MessageOf(req), "{\"iLen\":12,\"pXMLData\":\"<set a=\\\"1\\\"/>\"}");
            EXPECT_EQ(TopNumber(req, "DstPlatformID"), kPlatformId);  // the login's platform
            EXPECT_EQ(TopNumber(req, "DstID"), 25);
        } else {
            EXPECT_EQ(MessageOf(req),
                      "{\"iCmdType\":1,\"iNum\":1,\"DevInfoList\":[{\"iDevID\":25,\"iPlatformID\":3}]}");
            EXPECT_EQ(TopNumber(req, "DstPlatformID"), 3);
        }
    }
}

}  // namespace
