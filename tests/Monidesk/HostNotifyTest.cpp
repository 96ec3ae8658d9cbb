// Monidesk's JSON texts and the host notification callback.
#include <gtest/gtest.h>

#include <json/json.h>

#include <atomic>
#include <random>
#include <thread>

#include "HostNotify.h"
#include "MonideskTestUtil.h"
#include "ZVJson.h"
#include "zv_test_support.h"

namespace {

// ---- the writer against python's json ---------------------------------------------------------

// An 8-bit text as the platform and the host send them: GBK pairs, ASCII, quotes, backslashes,
// control bytes and DEL.
std::string RandomText(std::mt19937& rng) {
    std::string text;
    // Counts draws, not bytes: a pair adds two bytes, so a text has 0 to 24 bytes, and the empty
    // text is among the cases.
    const int length = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < length; ++i) {
        switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0:
            case 1:
                text += static_cast<char>(std::uniform_int_distribution<int>(0x81, 0xFE)(rng));
                // The second byte may be 0x5C, the code of a backslash, so a pair such as 0x81
                // 0x5C looks like an escape to code that goes byte by byte.
                text += static_cast<char>(std::uniform_int_distribution<int>(0x40, 0xFE)(rng));
                break;
            case 2:
                text += static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
                break;
            case 3:
                text += "\"\\/"[std::uniform_int_distribution<int>(0, 2)(rng)];
                break;
            case 4:
                // Starts at 0x01 because the texts also travel through c_str(): a NUL would cut
                // the message's text short while its description kept all of it.
                text += static_cast<char>(std::uniform_int_distribution<int>(0x01, 0x1F)(rng));
                break;
            default:
                // A lone high byte can end the text or stand before an unrelated one, so the text
                // need not be whole GBK pairs.
                text += static_cast<char>(std::uniform_int_distribution<int>(0x7F, 0xFF)(rng));
        }
    }
    return text;
}

// A random value and its description for the oracle (texts in hex).
Json::Value RandomValue(std::mt19937& rng, int depth, std::string& spec) {
    // Arrays and objects come up only at depths 0 to 2. At depth 3 only the four plain kinds are
    // left, which ends the recursion.
    const int kind = std::uniform_int_distribution<int>(0, depth > 2 ? 3 : 5)(rng);
    switch (kind) {
        case 0: {
            const std::string text = RandomText(rng);
            // Hex keeps the description free of the very escaping that is being tested.
            spec += "{\"s\":\"" + mdtest::Hex(text) + "\"}";
            return Json::Value(text);
        }
        case 1: {
            const int number = std::uniform_int_distribution<int>(INT32_MIN, INT32_MAX)(rng);
            spec += std::to_string(number);
            return Json::Value(number);
        }
        case 2: {
            const bool flag = rng() & 1;
            spec += flag ? "true" : "false";
            return Json::Value(flag);
        }
        case 3: {
            const int small = std::uniform_int_distribution<int>(-20, 20)(rng);
            spec += std::to_string(small);
            return Json::Value(small);
        }
        case 4: {
            // The elements append their own descriptions to the same spec, so it grows in step
            // with the array: 5 and true give {"a":[5,true]}.
            Json::Value array(Json::arrayValue);
            spec += "{\"a\":[";
            const int n = std::uniform_int_distribution<int>(0, 4)(rng);
            for (int i = 0; i < n; ++i) {
                if (i) spec += ',';
                array.append(RandomValue(rng, depth + 1, spec));
            }
            spec += "]}";
            return array;
        }
        default: {
            Json::Value object(Json::objectValue);
            spec += "{\"o\":[";
            const int n = std::uniform_int_distribution<int>(0, 5)(rng);
            bool first = true;
            for (int i = 0; i < n; ++i) {
                const std::string key = RandomText(rng);
                // A repeated key is dropped before anything is written for it, so the object and
                // its description keep the same members. The object may then have fewer than n.
                if (object.isMember(key)) continue;
                if (!first) spec += ',';
                first = false;
                // Members are described as pairs in the order they were drawn, not sorted: key
                // "ab" with value 5 gives ["6162",5]. Sorting is thus left to the writer and the
                // oracle.
                spec += "[\"" + mdtest::Hex(key) + "\",";
                object[key] = RandomValue(rng, depth + 1, spec);
                spec += ']';
            }
            spec += "]}";
            return object;
        }
    }
}

// Each case is one line with a value's description and the bytes the writer made of it; one python
// run then compares them all. The fixed seed repeats the same cases on each run, so a mismatch can
// be reproduced.
TEST(JsonText, MatchesPythonsCompactSortedOutputOverEightBitTexts) {
    std::mt19937 rng(20240531);
    std::string lines;
    int cases = 0;
    for (; cases < 400; ++cases) {
        std::string spec;
        Json::Value value;
        if (cases % 2) {
            value = RandomValue(rng, 0, spec);
        } else {
            // The shape of a host message: code, ocx id, action and data.
            std::string dataSpec;
            // Starts at depth 1 since the message object around it is already one level.
            const Json::Value data = RandomValue(rng, 1, dataSpec);
            const std::string ocx = RandomText(rng);
            const std::string action = RandomText(rng);
            const int code = std::uniform_int_distribution<int>(0, 20100)(rng);
            value = MakeHostMessage(code, ocx.c_str(), action.c_str(), data);
            // Data that is a text, number, flag or array is set by hand, so that the message holds
            // exactly what dataSpec describes.
            if (!data.isObject() && !data.isNull()) value["data"] = data;
            // The keys are listed as code, ocxID, action, data, while the writer has to put them
            // out as action, code, data, ocxID.
            spec = "{\"o\":[[\"" + mdtest::Hex("code") + "\"," + std::to_string(code) + "],[\"" +
                   mdtest::Hex("ocxID") + "\",{\"s\":\"" + mdtest::Hex(ocx) + "\"}],[\"" +
                   mdtest::Hex("action") + "\",{\"s\":\"" + mdtest::Hex(action) + "\"}],[\"" +
                   mdtest::Hex("data") + "\"," + dataSpec + "]]}";
        }
        // The output goes in as hex too, as its line feed and its bytes above 0x7F would break a
        // file of one JSON text per line.
        lines += "{\"value\":" + spec + ",\"out\":\"" + mdtest::Hex(WriteJsonText(value)) + "\"}\n";
    }
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("cases.jsonl"), lines);
    const auto r = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Monidesk/json_oracle.py", dir.File("cases.jsonl")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The count must be there as well: an exit code of 0 alone would not show that all 400 cases
    // were read.
    EXPECT_NE(r.out.find(std::to_string(cases) + " cases, 0 mismatches"), std::string::npos) << r.out;
}

TEST(JsonText, ReadingRefusesBadTextAndDeepNesting) {
    Json::Value v;
    EXPECT_FALSE(ReadJsonText(nullptr, v));
    EXPECT_FALSE(ReadJsonText("{\"a\":", v));
    // The brackets match, so it is the depth of 5000 that gets this text refused, not its syntax.
    EXPECT_FALSE(ReadJsonText((std::string(5000, '[') + std::string(5000, ']')).c_str(), v));
    ASSERT_TRUE(ReadJsonText("// note\n{\"a\": 1 /* one */}", v));
    int a = 0;
    EXPECT_TRUE(JsonMemberInt(v, "a", a));
    EXPECT_EQ(a, 1);
    std::string s;
    // A number is not turned into a text, and a value that is no object has no members: both give
    // false, not an error.
    EXPECT_FALSE(JsonMemberString(v, "a", s));
    EXPECT_FALSE(JsonMemberInt(Json::Value(3), "a", a));
}

TEST(JsonText, CommentsOfAReadTextAreNotWrittenBack) {
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"// host comment\n[1,{\"a\":null},\"x\"]", "[1,{\"a\":null},\"x\"]\n"},
        {"{\"a\":1 // one\n}", "{\"a\":1}\n"},
        {"[1 /* c */, 2] // t", "[1,2]\n"},
    };
    // The output is a single line, so a // comment written into it would swallow everything after
    // it, closing brackets included.
    for (const Case& c : cases) {
        Json::Value read, again;
        ASSERT_TRUE(ReadJsonText(c.text, read)) << c.text;
        const std::string written = WriteJsonText(read);
        EXPECT_EQ(written, c.written) << c.text;
        // A copy of a part keeps its comments too.
        Json::Value message(Json::objectValue);
        message["data"] = read;
        // Reading the message again shows that the wrapped part still is valid JSON with the same
        // value.
        ASSERT_TRUE(ReadJsonText(WriteJsonText(message).c_str(), again)) << c.text;
        EXPECT_EQ(again["data"], read) << c.text;
    }
}

// ---- the notification callback -----------------------------------------------------------------

struct Received {
    std::vector<std::string> texts;
    // Runs parallel to texts: entry i of both comes from the same call.
    std::vector<void*> users;
    std::vector<bool> endsInNul;
};
// Globals, because the callback is a plain function pointer and the user pointer is itself under
// test. Two of them show which registration a message reached.
Received g_first;
Received g_second;

void KeepFirst(const char* json, void* user) {
    // Copies the text, so the checks after the call do not depend on how long the sender keeps it.
    g_first.texts.emplace_back(json);
    g_first.users.push_back(user);
}
void KeepSecond(const char* json, void* user) {
    g_second.texts.emplace_back(json);
    g_second.users.push_back(user);
}

// The registration is shared by the whole process, so each test starts with empty records and
// leaves no callback behind.
class HostNotify : public ::testing::Test {
protected:
    void SetUp() override {
        g_first = Received{};
        g_second = Received{};
    }
    // Tests register addresses of their own locals as user, which are gone once the test returns.
    void TearDown() override { SetHostNotifyCallBack(nullptr, nullptr); }
};

TEST_F(HostNotify, OcxMessageTextIsEscapedGbkWithALineFeed) {
    int user = 0;
    SetHostNotifyCallBack(KeepFirst, &user);
    const std::string description = mdtest::Gbk("电视墙被抢占,请至电视墙主控界面重新申请权限") + "\"q\\";
    SendOcxMessage("ocx\"1", description);
    ASSERT_EQ(g_first.texts.size(), 1u);
    EXPECT_EQ(g_first.texts[0], "{\"action\":\"OcxMessage\",\"code\":0,\"data\":{\"description\":\"" +
                                    mdtest::Gbk("电视墙被抢占,请至电视墙主控界面重新申请权限") +
                                    "\\\"q\\\\\"},\"ocxID\":\"ocx\\\"1\"}\n");
    EXPECT_EQ(g_first.users[0], &user);

    // Out-parameter texts have no ocx id; data defaults to an empty object.
    EXPECT_EQ(WriteJsonText(MakeHostMessage(20001, nullptr, "GetLiveDispWndInfo", Json::Value())),
              "{\"action\":\"GetLiveDispWndInfo\",\"code\":20001,\"data\":{}}\n");
}

// This text has no code or data member. Its keys are in byte order, capitals first, which puts
// action behind OperResult.
TEST_F(HostNotify, ReloginHasItsOwnForm) {
    EXPECT_EQ(
        MakeReloginText(),
        "{\"ErrDescription\":\"0\",\"ErrID\":\"0\",\"ErrPara\":{\"Para1\":\"\",\"Para2\":\"\",\"Para3\":\"\","
        "\"Para4\":\"\",\"Para5\":\"\",\"Para6\":\"\"},\"OcxID\":\"\",\"OperResult\":true,\"action\":"
        "\"Relogin\"}\n");
}

TEST_F(HostNotify, WithoutACallbackNothingIsSent) {
    SetHostNotifyCallBack(KeepFirst, nullptr);
    // Removing the callback still stores the user pointer given with it, as the last check shows.
    SetHostNotifyCallBack(nullptr, &g_first);
    EXPECT_FALSE(SendHostText("{}\n"));
    EXPECT_FALSE(SendHostMessage(0, "", "DBClickCurWndDisp", Json::Value()));
    EXPECT_TRUE(g_first.texts.empty());
    // Both variables start with other values, so the checks prove that the getter overwrites them,
    // the null callback included.
    HostNotifyCallBack callback = KeepFirst;
    void* user = &user;
    GetHostNotifyCallBack(&callback, &user);
    EXPECT_EQ(callback, nullptr);
    EXPECT_EQ(user, &g_first);
}

TEST_F(HostNotify, RegisteringAgainRedirectsEveryLaterMessage) {
    int a = 0, b = 0;
    SetHostNotifyCallBack(KeepFirst, &a);
    HostNotifyCallBack kept;
    void* keptUser;
    GetHostNotifyCallBack(&kept, &keptUser);  // a copy, as the TV-wall dialog keeps one
    SetHostNotifyCallBack(KeepSecond, &b);
    Json::Value data(Json::objectValue);
    data["nCurDispSplit"] = 4;
    EXPECT_TRUE(SendHostMessage(0, "x", "DBClickCurWndDisp", data));
    // The kept pair still reaches KeepFirst with &a: registering again changes what later sends
    // use, not copies taken before.
    kept("copy", keptUser);
    EXPECT_EQ(g_second.texts,
              std::vector<std::string>{
                  "{\"action\":\"DBClickCurWndDisp\",\"code\":0,\"data\":{\"nCurDispSplit\":4},"
                  "\"ocxID\":\"x\"}\n"});
    EXPECT_EQ(g_second.users[0], &b);
    EXPECT_EQ(g_first.texts, std::vector<std::string>{"copy"});
    EXPECT_EQ(g_first.users[0], &a);
}

// A sender on another thread sees one registered pair or the other, never a mix.
std::atomic<int> g_mixed{0};
std::atomic<int> g_sent{0};
// Only the addresses matter; they tell the two pairs apart.
int g_userA = 0, g_userB = 0;
void CheckA(const char*, void* user) {
    // CheckA is only registered together with &g_userA, so another user here means that a sender
    // took its function from one pair and its user from the other.
    if (user != &g_userA) ++g_mixed;
    ++g_sent;
}
void CheckB(const char*, void* user) {
    if (user != &g_userB) ++g_mixed;
    ++g_sent;
}

TEST_F(HostNotify, ThePairChangesAsOneUnit) {
    g_mixed = 0;
    g_sent = 0;
    SetHostNotifyCallBack(CheckA, &g_userA);
    std::atomic<bool> done{false};
    std::thread registrar([&] {
        for (int i = 0; !done; ++i) {
            // Round 0 registers B, as A is in place already; from then on the pairs alternate
            // until the sends are over.
            if (i % 2)
                SetHostNotifyCallBack(CheckA, &g_userA);
            else
                SetHostNotifyCallBack(CheckB, &g_userB);
        }
    });
    for (int i = 0; i < 20000; ++i) SendHostText("{}\n");
    // Must come before the join, since the registrar loops until it sees this.
    done = true;
    registrar.join();
    EXPECT_EQ(g_mixed, 0);
    // Every send reached exactly one callback, so no sender met an empty registration between two
    // pairs.
    EXPECT_EQ(g_sent, 20000);
}

}  // namespace
