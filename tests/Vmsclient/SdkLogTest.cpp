// The SDK log's texts: code-page conversion, secret masking, the result-text table and the JSON
// envelope's key order (read back by python's json with the pairs kept in order).
#include "ClientSDK.h"
#include "ROZediv_SDK.h"
#include "SdkLog.h"
#include "VmsTestSupport.h"
#include "sessions/ISession.h"
#include "sessions/PlatformMessage.h"

#include <gtest/gtest.h>

namespace {

TEST(SdkText, SystemTextsLeaveTheCodeInGbk) {
    for (const char* t : {"查找不到相关的会话", "设备不存在，或者不可以使用",
                          "录像回放/下载接入数已达到最大值", "ascii only"})
        EXPECT_EQ(AcpText(t), vmstest::Gbk(t)) << t;
}

TEST(SdkText, ResultTableSearchesInOrderAndKnowsSeventyFiveCodes) {
    int known = 0;
    for (int code = -5; code < 200; ++code) known += PlatformResultText(code) != nullptr;
    EXPECT_EQ(known, 75);
    EXPECT_EQ(PlatformResultText(47), nullptr);
    EXPECT_EQ(PlatformResultText(59), nullptr);
    EXPECT_STREQ(PlatformResultText(52), vmstest::Gbk("设备不支持该功能").c_str());
    EXPECT_STREQ(PlatformResultText(30), PlatformResultText(49));
    EXPECT_STREQ(PlatformResultText(57), PlatformResultText(67));
}

// Secret values, and the user information of addresses, never reach a log line.
TEST(SdkText, SecretValuesAreMasked) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {R"({"szUserName":"admin","szPassword":"s3cret"})",
         R"({"szUserName":"admin","szPassword":"******"})"},
        {"{\n\t\"szLoginPWD\" :  \"a\\\"b\",\n\t\"x\": 1}",
         "{\n\t\"szLoginPWD\" :  \"******\",\n\t\"x\": 1}"},
        {R"({"szPsw":"","szPswHint":"k"})", R"({"szPsw":"******","szPswHint":"******"})"},
        {R"({"note":"szPassword","v":"x"})", R"({"note":"szPassword","v":"x"})"},
        {R"({"szPassword":123})", R"({"szPassword":123})"},
        {R"(not json "szPassword":"leak)", R"(not json "szPassword":"******)"},
        {R"({"szUserName":"a\"szPassword\":\"b"})", R"({"szUserName":"a\"szPassword\":\"b"})"},
        {R"({"szStreamURI":"rtsp://admin:s3cret@10.0.0.1:554/live"})",
         R"({"szStreamURI":"rtsp://******@10.0.0.1:554/live"})"},
        {"at http://u@h/x and tcp://h:1/a", "at http://******@h/x and tcp://h:1/a"},
        // A password may hold '/', '?', '#' and '@' unencoded: all up to the last '@' is masked, so
        // an '@' of a path or query hides what comes before it too ("h:1/a" might be a password).
        {R"({"szStreamURI":"rtsp://admin:pa/ss@10.0.0.1:554/live"})",
         R"({"szStreamURI":"rtsp://******@10.0.0.1:554/live"})"},
        {"rtsp://admin:p?w#d@[::1]:554/live rtsp://u/x:pw@h/p http://u:p@x/y@h",
         "rtsp://******@[::1]:554/live rtsp://******@h/p http://******@h"},
        {"tcp://h:1/a@b and rtsp://h/c?u=x@y", "tcp://******@b and rtsp://******@y"},
        // No host after the '@': the whole authority.
        {"rtsp://admin:pw@/live, http://u:p/q@ and http://u:p@h^/x",
         "rtsp://******/live, http://****** and http://******/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

// Addresses inside JSON strings are written the JSON way: "\/" for '/', and a password may hold an
// escaped quote, an escaped backslash or a space. The string's closing quote ends the address.
TEST(SdkText, JsonEscapedAddressesAreMasked) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {R"({"szStreamURI":"rtsp:\/\/admin:pw@10.0.0.1:554\/live"})",
         R"({"szStreamURI":"rtsp:\/\/******@10.0.0.1:554\/live"})"},
        {R"({"szStreamURI":"rtsp://admin:p\"w@10.0.0.1/live"})", R"({"szStreamURI":"rtsp://******@10.0.0.1/live"})"},
        {R"({"szStreamURI":"rtsp://admin:p\\w@10.0.0.1/live"})",
         R"({"szStreamURI":"rtsp://******@10.0.0.1/live"})"},
        {R"({"szStreamURI":"rtsp://admin:p w@10.0.0.1/live","n":1})",
         R"({"szStreamURI":"rtsp://******@10.0.0.1/live","n":1})"},
        {R"({"a":"rtsp:\/\/u:p\" x\\y@h:1\/s","b":"http://k@h"})",
         R"({"a":"rtsp:\/\/******@h:1\/s","b":"http://******@h"})"},
        // An escaped '/' of the password stays hidden: all up to the last '@'.
        {R"(["rtsp:\/\/u:a\/b@h\/p"])", R"(["rtsp:\/\/******@h\/p"])"},
        // No host after it: the whole authority, escapes and all.
        {R"(["rtsp:\/\/u:p@\/live"])", R"(["rtsp:\/\/******\/live"])"},
        // Any JSON spelling of the separator, and JSON inside a JSON string with its escapes doubled.
        {R"({"url":"rtsp:\u002f\u002fadmin:SECRETpw@10.0.0.1\u002flive"})",
         R"({"url":"rtsp:\u002f\u002f******@10.0.0.1\u002flive"})"},
        {R"({"url":"rtsp:/\/admin:SECRETpw@h/live"})", R"({"url":"rtsp:/\/******@h/live"})"},
        {R"({"body":"{\"url\":\"rtsp:\\/\\/admin:SECRETpw@h\\/live\"}"})",
         R"({"body":"{\"url\":\"rtsp:\\/\\/******@h\\/live\"}"})"},
        {R"({"body":"{\"url\":\"rtsp:\\\/\\\/admin:SECRETpw@h\\\/live\"}"})",
         R"({"body":"{\"url\":\"rtsp:\\\/\\\/******@h\\\/live\"}"})"},
        {R"({"d":"{\"b\":\"{\\\"u\\\":\\\"rtsp:\\\\\\\/\\\\\\\/a:SECRETpw@h\\\\\\\/x\\\"}\"}"})",
         R"({"d":"{\"b\":\"{\\\"u\\\":\\\"rtsp:\\\\\\\/\\\\\\\/******@h\\\\\\\/x\\\"}\"}"})"},
        // An escaped quote outside a string opens none, so the address's own string is read whole.
        {R"(msg=\"x\" url="rtsp://admin:SECRET\"pw@h")", R"(msg=\"x\" url="rtsp://******@h")"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

TEST(PlatformMessage, EnvelopeKeysComeInTheTableOrder) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    ASSERT_TRUE(AddEnvelope(root.get(), 65535, 4294967295u, 7, 3, 9, 101));
    cJSON* msg = cJSON_AddObjectToObject(root.get(), "Message");
    cJSON_AddStringToObject(msg, "szName", "\xc9\xe8\xb1\xb8");
    std::string text = PrintJson(root.get());
    ASSERT_NE(text.find('\n'), std::string::npos);  // the formatted form
    auto r = zvtest::RunProcess(
        {zvtest::Python(), "-c",
         "import sys, json\n"
         "d = json.loads(sys.stdin.buffer.read().decode('gbk'), object_pairs_hook=lambda p: p)\n"
         "print([k for k, v in d]); print(dict(d)['SrcPlatformID'], dict(d)['SessionId'])\n"
         "print(dict(dict(d)['Message'])['szName'].encode('gbk').hex())"},
        text);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "['SessionId', 'SrcPlatformID', 'SysID', 'DstPlatformID', 'DstID', 'CommandID', 'Message']\n"
              "4294967295 65535\n"
              "c9e8b1b8\n");
}

TEST(PlatformMessage, GetJsonItemLogsWhatIsMissing) {
    vmstest::OpenTestLog();
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(R"({"a":1})"));
    cJSON* item = nullptr;
    EXPECT_TRUE(GetJsonItem("a", root.get(), &item));
    EXPECT_EQ(item->valueint, 1);
    EXPECT_FALSE(GetJsonItem("bKey", root.get(), &item));
    EXPECT_FALSE(GetJsonItem(nullptr, root.get(), &item));
    EXPECT_FALSE(GetJsonItem("a", nullptr, &item));
    std::string log = vmstest::LogText();
    EXPECT_NE(log.find(vmstest::Gbk("获取json节点[bKey]出错")), std::string::npos);
    EXPECT_NE(log.find(vmstest::Gbk("获取json节点出错,参数值为空")), std::string::npos);
}

}  // namespace

namespace {

// "Vmsclient.ini" read the way the INI library reads it: exact section and key names, other
// parse errors keep what was read.
TEST(ClientConfig, LevelsComeFromTheIniLibrary) {
    struct Case {
        const char* text;
        int console, file;
    };
    const Case cases[] = {
        {"[LOGLEVEL]\nCONSOLE_LEVEL=3\nLOGFILE_LEVEL=2\n", 3, 2},
        {"[LOGLEVEL]\r\nCONSOLE_LEVEL = 4\r\n", 4, 1},
        {"[LOGLEVEL]\nCONSOLE_LEVEL=x\nLOGFILE_LEVEL=\n", 1, 1},
        {"[OTHER]\nCONSOLE_LEVEL=3\n[LOGLEVEL]\nLOGFILE_LEVEL=4\n", 1, 4},
        {"[loglevel]\nconsole_level=3\n", 1, 1},
        {"stray text\n[LOGLEVEL]\nCONSOLE_LEVEL=2\n", 1, 1},
        {"", 1, 1},
    };
    zvtest::TempDir dir;
    CClientSDK* sdk = GetClientSDK();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zvtest::WriteFile(dir.File("Vmsclient.ini"), c.text);
        EXPECT_EQ(sdk->LoadConfig(dir.path() + "/"), 0);
        EXPECT_EQ(sdk->ConsoleLevel(), c.console);
        EXPECT_EQ(sdk->FileLevel(), c.file);
    }
}

TEST(ClientConfig, AMissingFileIsNotedInTheLogNotOnTheHostsOutput) {
    vmstest::OpenTestLog();
    zvtest::TempDir dir;
    CClientSDK* sdk = GetClientSDK();
    testing::internal::CaptureStdout();
    EXPECT_EQ(sdk->LoadConfig(dir.path() + "/"), 10002);
    // The test binary's own folder holds no "Vmsclient.ini" either.
    ASSERT_EQ(ROZediv_SDK_Init(), 0);
    ROZediv_SDK_UnInit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(vmstest::LogText().find("can no find config file"), std::string::npos);
}

}  // namespace
