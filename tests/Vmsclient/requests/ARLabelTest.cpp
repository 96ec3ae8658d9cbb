// AR labels kept on the platform: add, change or delete one and read a channel's labels.
#include "AlarmTestSupport.h"
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "sessions/ARLabelSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace livetest;

// A label whose 20 points are all filled, (1,2), (11,12) up to (191,192), while iPosNum is set
// apart from them. A test can so claim a negative count or 21 points and see what the SDK makes of
// the number alone.
ARLabelInfo Label(int points) {
    ARLabelInfo l{};
    l.enType = 2;
    l.iLableID = 17;
    l.iLevel = 1;
    for (int i = 0; i < 20; ++i) l.points[i] = {10 * i + 1, 10 * i + 2};
    l.iPosNum = points;
    strcpy(l.szContent, "gate");
    strcpy(l.szSubContent, "north");
    strcpy(l.szLink, "http://cam/gate");
    strcpy(l.szCmdLine, "open");
    return l;
}

// The starting values tell "never called" (count -1, calls 0) from "called with an empty list".
struct Got {
    int count = -1;
    std::vector<ARLabelItem> labels;
    int calls = 0;
};
void KeepLabelItems(int count, const ARLabelItem* labels, void* user) {
    Got* g = static_cast<Got*>(user);
    ++g->calls;
    g->count = count;
    // Copied inside the callback, so the checks afterwards do not depend on how long the SDK keeps
    // its array.
    g->labels.assign(labels, labels + count);
}
// Holds the result when the callback gets a null user value and so has no Got to write to. Its
// call count adds up over the process, and QueryARLabel tests expect exactly one.
Got g_nullUser;
void KeepWithoutUser(int count, const ARLabelItem* labels, void* user) {
    EXPECT_EQ(user, nullptr);
    KeepLabelItems(count, labels, &g_nullUser);
}

class ARLabel : public LoginFixture {
protected:
    // Makes the SDK call and answers its request with the given CommandID and message under the
    // request's session id. The SDK's return value comes back, and the request text goes to
    // request when one is given.
    int Run(const std::function<int()>& call, int cmd, const std::string& message,
            std::string* request = nullptr, int delayMs = 0) {
        // A value no test expects, so a call that never finished cannot pass for a result.
        int rc = -12345;
        std::string req = Exchange([&] { rc = call(); },
                                   [&](const std::string&, int sid) {
                                       // The wait comes before the reply is built, which keeps the
                                       // SDK call waiting for that long.
                                       if (delayMs)
                                           std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                                       return Reply(sid, cmd, message.c_str());
                                   });
        if (request) *request = req;
        return rc;
    }
};

TEST_F(ARLabel, OperationRequests) {
    std::string req;
    ASSERT_EQ(Run([&] { return ROZediv_SDK_OperARLabel(handle(), kCam, 1, Label(3)); }, 1096,
                  "{\"iOperResult\":0}", &req),
              0);
    // Compared as whole text, so the order of members counts too. Of the 20 filled points only the
    // first three may appear, ending with (21,22).
    EXPECT_EQ(MessageOf(req),
              "{\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4,\"iOperType\":1,\"stLableInfo\":{"
              "\"enType\":2,\"iLableID\":17,\"iLevel\":1,\"szContent\":\"gate\",\"szSubContent\":\"north\","
              "\"szLink\":\"http://cam/gate\",\"szCmdLine\":\"open\",\"iPosNum\":3,\"PosArray\":["
              "{\"iXpos\":1,\"iYpos\":2},{\"iXpos\":11,\"iYpos\":12},{\"iXpos\":21,\"iYpos\":22}]}}");
    EXPECT_EQ(TopNumber(req, "CommandID"), 1095);
    // The request is addressed to the camera's platform and device; the channel travels only
    // inside the message.
    EXPECT_EQ(TopNumber(req, "DstPlatformID"), 3);
    EXPECT_EQ(TopNumber(req, "DstID"), 25);

    struct Case {
        const char* what;
        int points;
        int cmd;
        const char* message;
        int delayMs;
        int result;
        // Kept apart from points because the two can differ: with -4 the array is empty, yet
        // iPosNum still goes out as -4.
        int sentPoints;
    };
    // A nonzero iOperResult becomes the return value as it is (26). A reply with another CommandID
    // gives 10015, and one without iOperResult gives 10006.
    const Case cases[] = {
        {"no points", 0, 1096, "{\"iOperResult\":0}", 0, 0, 0},
        {"negative count", -4, 1096, "{\"iOperResult\":0}", 0, 0, 0},
        {"all 20 points", 20, 1096, "{\"iOperResult\":0}", 0, 0, 20},
        {"answer after 2.3 s", 1, 1096, "{\"iOperResult\":0}", 2300, 0, 1},
        {"platform code", 1, 1096, "{\"iOperResult\":26}", 0, 26, 1},
        {"other CommandID", 1, 1098, "{\"iOperResult\":0}", 0, 10015, 1},
        {"no iOperResult", 1, 1096, "{}", 0, 10006, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run([&] { return ROZediv_SDK_OperARLabel(handle(), kCam, 3, Label(c.points)); }, c.cmd,
                      c.message, &req, c.delayMs),
                  c.result)
            << c.what;
        // root owns the parsed tree and pos points into it, so root has to live until the size is
        // checked.
        Json root = Parse(req);
        cJSON* pos = cJSON_GetObjectItem(
            cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "Message"), "stLableInfo"), "PosArray");
        EXPECT_EQ(cJSON_GetArraySize(pos), c.sentPoints) << c.what;
        EXPECT_EQ(alarmtest::MessageNumber(req, "stLableInfo.iPosNum"), c.points) << c.what;
    }

    // Texts that fill their whole field go without running past it.
    ARLabelInfo full = Label(1);
    // Overwrites the terminator as well. The request must hold exactly the field's 256 characters
    // and nothing of what follows in the structure.
    memset(full.szCmdLine, 'c', sizeof full.szCmdLine);
    ASSERT_EQ(Run([&] { return ROZediv_SDK_OperARLabel(handle(), kCam, 1, full); }, 1096,
                  "{\"iOperResult\":0}", &req),
              0);
    EXPECT_EQ(alarmtest::MessageText(req, "stLableInfo.szCmdLine"), std::string(256, 'c'));
}

TEST_F(ARLabel, RefusedRequestsSendNothing) {
    Got got;
    struct Case {
        const char* what;
        int got, want;
    };
    // The calls run while the table is being built, with nobody answering, so each has to be
    // refused before it would wait for a reply. 21 is one more than the points array holds; a
    // negative count, by contrast, is accepted in the test above.
    const Case cases[] = {
        {"oper, channel 0", ROZediv_SDK_OperARLabel(handle(), {3, 9, 25, 0, 101}, 1, Label(1)), 10013},
        {"oper, device 0", ROZediv_SDK_OperARLabel(handle(), {3, 9, 0, 4, 101}, 1, Label(1)), 10013},
        {"oper, 21 points", ROZediv_SDK_OperARLabel(handle(), kCam, 1, Label(21)), 10013},
        {"query, channel 0",
         ROZediv_SDK_QueryARLabelInfo(handle(), {3, 9, 25, 0, 101}, &KeepLabelItems, &got), 10013},
        {"query, device -1",
         ROZediv_SDK_QueryARLabelInfo(handle(), {3, 9, -1, 4, 101}, &KeepLabelItems, &got), 10013},
        {"query, unknown login",
         ROZediv_SDK_QueryARLabelInfo(reinterpret_cast<void*>(0x9), kCam, &KeepLabelItems, &got), 10012},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Looked at once after all the cases: a single request sent by any of them would be found
    // here.
    EXPECT_TRUE(m_link.Pop(50).empty());
    EXPECT_EQ(got.calls, 0);
}

// pos is inserted as raw JSON so that a test can choose the spelling of its keys. The link of 300
// characters is longer than its field and shows the cut.
std::string LabelJson(int id, const char* pos, const std::string& content = "gate") {
    return "{\"enType\":1,\"iLableID\":" + std::to_string(id) + ",\"iLevel\":2,\"stPos\":" + pos +
           ",\"szContent\":\"" + content + "\",\"szSubContent\":\"sub\",\"szLink\":\"" +
           std::string(300, 'l') + "\",\"szCmdLine\":\"run\"}";
}

TEST_F(ARLabel, QueryReplies) {
    // The two labels differ on purpose: the first spells iYPos and has a short text, the second
    // spells iYpos and has 400 characters.
    const std::string two = "[" + LabelJson(5, "{\"iXpos\":5,\"iYPos\":6}") + "," +
                            LabelJson(6, "{\"iXpos\":7,\"iYpos\":8}", std::string(400, 'x')) + "]";
    // A null num leaves iLableNum out of the reply, which is not the same case as a count of "0".
    auto reply = [](const char* num, const std::string& list) {
        std::string s = "{\"iOperResult\":0";
        if (num) s += std::string(",\"iLableNum\":") + num;
        return s + ",\"stLable\":" + list + "}";
    };
    struct Case {
        const char* what;
        int cmd;
        std::string message;
        int result;
        int count;  // -1: no call
    };
    // The smaller of iLableNum and the array's length decides: 1 with two labels gives one, 9 with
    // two gives two. A missing count, list or iOperResult, or a list that is no array, gives
    // 10088; an empty list has its own code, 10016.
    const Case cases[] = {
        {"two labels", 1098, reply("2", two), 0, 2},
        {"count below the array", 1098, reply("1", two), 0, 1},
        {"count above the array", 1098, reply("9", two), 0, 2},
        {"empty list", 1098, reply("0", "[]"), 10016, -1},
        {"list not an array", 1098, reply("1", "{}"), 10088, -1},
        {"no list", 1098, "{\"iOperResult\":0,\"iLableNum\":1}", 10088, -1},
        {"no count", 1098, reply(nullptr, two), 10088, -1},
        {"no iOperResult", 1098, "{\"iLableNum\":1}", 10088, -1},
        {"platform code", 1098, "{\"iOperResult\":41}", 41, -1},
        {"other CommandID", 1096, reply("2", two), 10015, -1},
    };
    for (const Case& c : cases) {
        Got got;
        std::string req;
        EXPECT_EQ(Run([&] { return ROZediv_SDK_QueryARLabelInfo(handle(), kCam, &KeepLabelItems, &got); },
                      c.cmd, c.message, &req),
                  c.result)
            << c.what;
        EXPECT_EQ(MessageOf(req), "{\"iPlatformID\":3,\"iDevID\":25,\"iChnID\":4}");
        // The labels come in one call for the whole list, not one call per label; after an error
        // there is no call.
        EXPECT_EQ(got.calls, c.count < 0 ? 0 : 1) << c.what;
        if (c.count >= 0) {
            EXPECT_EQ(got.count, c.count) << c.what;
        }
        // Both labels are indexed below, so this is limited to the cases that deliver two.
        if (c.count == 2) {
            const ARLabelItem& a = got.labels[0];
            EXPECT_EQ(a.enType, 1);
            EXPECT_EQ(a.iLableID, 5);
            EXPECT_EQ(a.iLevel, 2);
            EXPECT_EQ(a.x, 5);
            EXPECT_EQ(a.y, 6);
            EXPECT_STREQ(a.szContent, "gate");
            EXPECT_STREQ(a.szSubContent, "sub");
            // 300 characters are cut to 255, which leaves room for the terminator.
            EXPECT_EQ(std::string(a.szLink), std::string(255, 'l'));
            EXPECT_STREQ(a.szCmdLine, "run");
            // The reply's y key has a capital P; the request's spelling is not read.
            EXPECT_EQ(got.labels[1].x, 7);
            EXPECT_EQ(got.labels[1].y, 0);
            EXPECT_EQ(std::string(got.labels[1].szContent), std::string(255, 'x'));
        }
    }
    // A null callback only reads; a null user value is still handed over.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_QueryARLabelInfo(handle(), kCam, nullptr, nullptr); }, 1098,
                  reply("2", two)),
              0);
    // KeepWithoutUser checks that null arrives as the user value and stores the labels in
    // g_nullUser.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_QueryARLabelInfo(handle(), kCam, &KeepWithoutUser, nullptr); },
                  1098, reply("2", two)),
              0);
    EXPECT_EQ(g_nullUser.calls, 1);
}

}  // namespace
