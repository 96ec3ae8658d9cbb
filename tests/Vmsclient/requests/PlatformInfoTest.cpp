// Platform version, platform id, system information, journal pages and user rights, with the
// test answering as the BMS.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"
#include "RequestCallbacks.h"
#include "SdkLog.h"
#include "sessions/FamilyRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace livetest;

// Compared as one joined string, so the order of the keys is checked as well as their presence.
const char* const kEnvelope = "SessionId,SrcPlatformID,SysID,DstPlatformID,DstID,CommandID";
// Comes out as "4.0.0.44420": major, minor, inner, then revision.
const char* const kVersion =
    "{\"iOperResult\":0,\"iMajorVersion\":4,\"iMinorVersion\":0,\"iInnerVersion\":0,\"iRevVersion\":44420}";

class PlatformInfo : public LoginFixture {
protected:
    // A login id of its own, so that what an earlier test's login learned is not this one's.
    void FreshLogin() {
        // Static, so the count runs on across tests and no id is handed out twice in one run. The
        // first one used is 50001, well away from the fixture's kLoginId.
        static uint32_t next = 50000;
        // The platform id stays the same, so the login id alone tells one login from the next.
        m_stack->SetIdentity(kPlatformId, ++next);
    }
};

// user must point at a vector of exactly this pair type, as the cast is unchecked. The name is
// copied into a string.
void KeepEntry(int id, const char* name, void* user) {
    static_cast<std::vector<std::pair<int, std::string>>*>(user)->emplace_back(id, name);
}
// Adds two strings for each page, the four counts joined with '/' and then the JSON text, so one
// page makes the vector grow by 2.
void KeepPage(const JournalQueryResult* page, void* user) {
    auto* out = static_cast<std::vector<std::string>*>(user);
    out->push_back(std::to_string(page->iTotalRows) + "/" + std::to_string(page->iRowStart) + "/" +
                   std::to_string(page->iPageRows) + "/" + std::to_string(page->iRowNums));
    out->push_back(page->szJson);
}

TEST_F(PlatformInfo, RequestShapes) {
    char buf[64];
    unsigned size = sizeof buf;
    int platform = 0;
    std::string text;
    std::vector<std::pair<int, std::string>> entries;
    std::vector<std::string> pages;
    // Without a new login id, a platform id learned earlier would answer the second case locally,
    // and there would be no request to inspect.
    FreshLogin();
    struct Case {
        const char* what;
        std::function<int()> call;
        int reply;
        const char* answer;
        int cmd;
        std::string message;
        std::string keys;
        double dstPlatform, dstId;
    };
    // reply is the CommandID the test answers with and cmd the one it expects to be sent. The
    // first four answers are numbered one above their request, while user rights uses 1004 both
    // ways. Version and user rights send no Message; user rights puts its data in a top-level
    // szOut and is addressed to 0/0. The lambdas write into the locals declared above, which
    // therefore have to outlive the loop.
    const Case cases[] = {
        {"version", [&] { return ROZediv_SDK_GetPlatVersion(handle(), buf, &size); }, 1023, kVersion, 1022,
         "<none>", kEnvelope, 7, 0},
        {"platform id", [&] { return ROZediv_SDK_GetPlatformID(handle(), &platform); }, 701,
         "{\"iOperResult\":0,\"iNodeNum\":0,\"iNodeSum\":0,\"szUpNodeId\":\"9_#_#_#_#\","
         "\"stCmdNodeItemInfo\":[]}",
         700, "{}", std::string(kEnvelope) + ",Message", 7, 7},
        {"alarm types", [&] { return ROZediv_SDK_QuerySysInfo(handle(), 5, &KeepEntry, &entries); }, 302,
         "{\"iOperResult\":0,\"iNum\":0,\"AlarmTypeItem\":[]}", 301,
         "{\"iRequestType\":5,\"iClientType\":107}", std::string(kEnvelope) + ",Message", 7, 7},
        {"journal",
         [&] { return ROZediv_SDK_JournalQuery(handle(), "Login", "", 20, 10, &KeepPage, &pages); }, 822,
         "{\"iOperResult\":0}", 821,
         "{\"iRowStart\":20,\"iPageRows\":10,\"czFuncName\":\"Login\",\"czArgs\":\"\"}",
         std::string(kEnvelope) + ",Message", 7, 7},
        {"user rights",
         [&] { return ROZediv_SDK_GetUserRightInfo(handle(), 1, "rights", 2, &KeepText, &text); }, 1004,
         "{\"iOperResult\":0}", 1004, "<none>", std::string(kEnvelope) + ",szOut", 0, 0},
    };
    for (const Case& c : cases) {
        std::string req;
        EXPECT_EQ(Run(c.call, c.reply, c.answer, &req), 0) << c.what;
        EXPECT_EQ(TopNumber(req, "CommandID"), c.cmd) << c.what;
        EXPECT_EQ(MessageOf(req), c.message) << c.what;
        EXPECT_EQ(TopKeys(req), c.keys) << c.what;
        EXPECT_EQ(TopNumber(req, "DstPlatformID"), c.dstPlatform) << c.what;
        EXPECT_EQ(TopNumber(req, "DstID"), c.dstId) << c.what;
        EXPECT_EQ(TopNumber(req, "SrcPlatformID"), kPlatformId) << c.what;
    }
    // Filled by the first case in the loop, as platform was by the second, where the 9 is the
    // leading field of szUpNodeId.
    EXPECT_STREQ(buf, "4.0.0.44420");
    EXPECT_EQ(platform, 9);
}

TEST_F(PlatformInfo, VersionBufferNeedsRoomForTheTerminator) {
    struct Case {
        unsigned size;
        int rc;
        // The size goes in and out. A refusal sets it to the bytes needed, 12; a success leaves
        // what the caller passed, so 64 stays 64 and is not the text's length.
        unsigned sizeAfter;
    };
    // "4.0.0.44420" is 11 characters: 12 bytes with the terminator.
    const Case cases[] = {{3, 10037, 12}, {11, 10037, 12}, {12, 0, 12}, {64, 0, 64}};
    for (const Case& c : cases) {
        char buf[64];
        // A known fill, so that a write to the first byte by a refused call would show.
        memset(buf, 'x', sizeof buf);
        unsigned size = c.size;
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetPlatVersion(handle(), buf, &size); }, 1023, kVersion), c.rc)
            << c.size;
        EXPECT_EQ(size, c.sizeAfter) << c.size;
        if (c.rc == 0) {
            EXPECT_EQ(std::string(buf), "4.0.0.44420");
        } else {
            EXPECT_EQ(buf[0], 'x') << "nothing written on refusal";
        }
    }
    char buf[64];
    unsigned size = sizeof buf;
    // Negative parts keep their sign, so the dots are the separators and a '-' belongs to the
    // number after it.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetPlatVersion(handle(), buf, &size); }, 1023,
                  "{\"iOperResult\":0,\"iMajorVersion\":-4,\"iMinorVersion\":1,\"iInnerVersion\":2,"
                  "\"iRevVersion\":-3}"),
              0);
    EXPECT_STREQ(buf, "-4.1.2.-3");
    // A reply without one of the numbers is unreadable: the caller sees no reply.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetPlatVersion(handle(), buf, &size); }, 1023,
                  "{\"iOperResult\":0,\"iMajorVersion\":4,\"iMinorVersion\":0,\"iInnerVersion\":0}"),
              10006);
    // With a nonzero iOperResult the version numbers are not required: the platform's code, 63, is
    // returned rather than 10006.
    EXPECT_EQ(
        Run([&] { return ROZediv_SDK_GetPlatVersion(handle(), buf, &size); }, 1023, "{\"iOperResult\":63}"),
        63);
    EXPECT_EQ(ROZediv_SDK_GetPlatVersion(handle(), buf, nullptr), 10013);
    EXPECT_EQ(ROZediv_SDK_GetPlatVersion(handle(), nullptr, &size), 10013);
}

TEST_F(PlatformInfo, PlatformIdIsLearnedOncePerLogin) {
    struct Case {
        const char* what;
        const char* reply;
        // The id variable is input as well as output, and this is its value before the call.
        int passedIn;
        int rc, id;
    };
    // The platform is the first field of a node id. With iNodeNum 2 the first list entry gives 13
    // although szUpNodeId says 12. With iNodeNum 0 the list is ignored even though it holds an
    // entry. A '#' or a 0 in that field names no platform. If the reply names none, a caller's 5
    // stands with result 0, while a caller's 0 gives result 1. The array must be present even when
    // the count is 0, otherwise the result is 10006.
    const Case cases[] = {
        {"upper node only",
         "{\"iOperResult\":0,\"iNodeNum\":0,\"iNodeSum\":0,\"szUpNodeId\":\"12_#_#_#_#\","
         "\"stCmdNodeItemInfo\":[]}",
         0, 0, 12},
        {"first entry wins",
         "{\"iOperResult\":0,\"iNodeNum\":2,\"iNodeSum\":2,\"szUpNodeId\":\"12_#_#_#_#\","
         "\"stCmdNodeItemInfo\":["
         "{\"szNodeId\":\"13_1_#_#_99\"},{\"szNodeId\":\"14_1_#_#_99\"}]}",
         0, 0, 13},
        {"count 0 ignores the entry",
         "{\"iOperResult\":0,\"iNodeNum\":0,\"iNodeSum\":1,\"szUpNodeId\":\"#_#_#_#_#\","
         "\"stCmdNodeItemInfo\":["
         "{\"szNodeId\":\"13_1_#_#_99\"}]}",
         0, 1, 0},
        {"no platform field",
         "{\"iOperResult\":0,\"iNodeNum\":1,\"iNodeSum\":1,\"szUpNodeId\":\"0_#_#_#_#\","
         "\"stCmdNodeItemInfo\":[{\"szNodeId\":\"#_1_#_#_99\"}]}",
         0, 1, 0},
        {"caller's value counts",
         "{\"iOperResult\":0,\"iNodeNum\":0,\"iNodeSum\":0,\"szUpNodeId\":\"#\","
         "\"stCmdNodeItemInfo\":[]}",
         5, 0, 5},
        {"list without its array",
         "{\"iOperResult\":0,\"iNodeNum\":0,\"iNodeSum\":0,\"szUpNodeId\":\"12_#_#_#_#\"}", 0, 10006, 0},
        {"platform error", "{\"iOperResult\":53}", 0, 53, 0},
    };
    for (const Case& c : cases) {
        // Each case needs a login that has learned nothing, or the 12 from the first case would be
        // returned without a request.
        FreshLogin();
        int id = c.passedIn;
        EXPECT_EQ(Run([&] { return ROZediv_SDK_GetPlatformID(handle(), &id); }, 701, c.reply), c.rc)
            << c.what;
        EXPECT_EQ(id, c.id) << c.what;
        // Leaves out the failures and the case where the id came from the caller and not from the
        // platform.
        if (c.rc == 0 && c.passedIn == 0) {
            // Learned: asked again, this login answers without a request.
            int again = 0;
            // Called directly, not through Run, because no request is expected and Run would spend
            // its full wait looking for one.
            EXPECT_EQ(ROZediv_SDK_GetPlatformID(handle(), &again), 0) << c.what;
            EXPECT_EQ(again, c.id) << c.what;
            EXPECT_TRUE(m_link.Pop(50).empty()) << c.what;
        }
    }
    // Another login on the same connection has learned nothing yet.
    FreshLogin();
    int id = 0;
    // 21 occurs in none of the cases above, so an id remembered from another login could not pass
    // for it.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetPlatformID(handle(), &id); }, 701,
                  "{\"iOperResult\":0,\"iNodeNum\":0,\"iNodeSum\":0,\"szUpNodeId\":\"21_#_#_#_#\","
                  "\"stCmdNodeItemInfo\":[]}"),
              0);
    EXPECT_EQ(id, 21);
    EXPECT_EQ(ROZediv_SDK_GetPlatformID(handle(), nullptr), 10013);
}

TEST_F(PlatformInfo, SystemInformation) {
    std::vector<std::pair<int, std::string>> got;
    // Type 7 is answered from a list inside the SDK: ten entries with ids 101 to 110, in that
    // order, and nothing sent.
    EXPECT_EQ(ROZediv_SDK_QuerySysInfo(handle(), 7, &KeepEntry, &got), 0);
    ASSERT_EQ(got.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[size_t(i)].first, 101 + i);
    // The expected name goes through AcpText because the entries are handed out in the encoding it
    // produces, not in that of the source literal.
    EXPECT_EQ(got[0].second, AcpText("平台管理服务"));
    EXPECT_EQ(got[6].second, AcpText("中心客户端"));
    // A missing callback is accepted here, unlike in the journal and rights calls, which answer
    // 10013.
    EXPECT_EQ(ROZediv_SDK_QuerySysInfo(handle(), 7, nullptr, nullptr), 0);
    // These types succeed without calling back, so got still has its ten entries at the end of
    // this block.
    for (int type : {4, 8, -1})
        EXPECT_EQ(ROZediv_SDK_QuerySysInfo(handle(), type, &KeepEntry, &got), 0) << type;
    EXPECT_TRUE(m_link.Pop(50).empty()) << "types 4, 7 and 8 send nothing";
    EXPECT_EQ(got.size(), 10u);

    got.clear();
    // Longer than the SDK passes on: the 200 characters come out cut to 127.
    const std::string longName(200, 'n');
    const std::string reply =
        "{\"iOperResult\":0,\"iNum\":1,\"AlarmTypeItem\":[{\"alarmTypeID\":3,\"alarmTypeName\":"
        "\"motion\"},{\"alarmTypeID\":9,\"alarmTypeName\":\"" +
        longName + "\"}]}";
    EXPECT_EQ(
        Run([&] { return ROZediv_SDK_QuerySysInfo(handle(), 6, &KeepEntry, &got); }, 302, reply.c_str()), 0);
    ASSERT_EQ(got.size(), 2u) << "every entry of the array, whatever iNum says";
    EXPECT_EQ(got[0], std::make_pair(3, std::string("motion")));
    EXPECT_EQ(got[1].second, std::string(127, 'n'));
    // An entry without its name makes the reply unreadable; nothing is handed out.
    got.clear();
    EXPECT_EQ(Run([&] { return ROZediv_SDK_QuerySysInfo(handle(), 5, &KeepEntry, &got); }, 302,
                  "{\"iOperResult\":0,\"iNum\":1,\"AlarmTypeItem\":[{\"alarmTypeID\":3}]}"),
              10006);
    // The platform's code is returned even though the reply has no AlarmTypeItem.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_QuerySysInfo(handle(), 5, &KeepEntry, &got); }, 302,
                  "{\"iOperResult\":26}"),
              26);
    // Covers both failed calls above, since got was cleared before the first of them.
    EXPECT_TRUE(got.empty());
}

TEST_F(PlatformInfo, JournalAndRights) {
    std::vector<std::string> pages;
    // The reply leaves out the start row and the page size, so 40 and 20 are taken from the
    // request. The total of 45 and the row count of 5 come from the reply.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_JournalQuery(handle(), "f", "a", 40, 20, &KeepPage, &pages); },
                  822, "{\"iOperResult\":0,\"iTotalRows\":45,\"iRowNums\":5,\"rows\":[1,2,3,4,5]}"),
              0);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], "45/40/20/5") << "counts missing from the reply are the request's";
    // The tabs and line breaks are those of cJSON's formatted print. The reply had none, so the
    // page text is printed again from the parsed reply and is not the bytes received.
    EXPECT_EQ(pages[1],
              "{\n\t\"iOperResult\":\t0,\n\t\"iTotalRows\":\t45,\n\t\"iRowNums\":\t5,\n\t\"rows\":\t[1, 2, "
              "3, 4, 5]\n}");
    EXPECT_EQ(Run([&] { return ROZediv_SDK_JournalQuery(handle(), "f", "a", 0, 20, &KeepPage, &pages); }, 822,
                  "{\"iOperResult\":45}"),
              45);
    // Still the two strings of the first page: the failed query did not call back.
    EXPECT_EQ(pages.size(), 2u);

    std::string text = "untouched";
    // The rights reply is handed over whatever its result; only the CommandID is checked.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetUserRightInfo(handle(), 0, "x", 0, &KeepText, &text); }, 1004,
                  "{\"iOperResult\":25}"),
              0);
    // Printed again from the parsed reply, as the journal page is.
    EXPECT_EQ(text, "{\n\t\"iOperResult\":\t25\n}");
    text = "untouched";
    // Answered under 1005 instead of 1004, so the text is not handed over, although its
    // iOperResult is 0.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetUserRightInfo(handle(), 0, "x", 0, &KeepText, &text); }, 1005,
                  "{\"iOperResult\":0}"),
              10015);
    // A null message makes Run send no answer, so the call has to give up by itself. It then
    // returns 10006, the same code as for an unreadable reply.
    EXPECT_EQ(Run([&] { return ROZediv_SDK_GetUserRightInfo(handle(), 0, "x", 0, &KeepText, &text); }, 1004,
                  nullptr),
              10006);
    EXPECT_EQ(text, "untouched");

    struct Case {
        const char* what;
        int got, want;
    };
    // The calls run while this array is being built, on the test's own thread with nobody
    // answering, so each must be refused without waiting for a reply. The loop below only compares
    // the results. In the last case a null callback is no error for type 7, so the 10012 comes
    // from the login, which is checked even when the answer would be local.
    const Case bad[] = {
        {"journal, no callback", ROZediv_SDK_JournalQuery(handle(), "f", "a", 0, 1, nullptr, &pages), 10013},
        {"journal, no function", ROZediv_SDK_JournalQuery(handle(), nullptr, "a", 0, 1, &KeepPage, &pages),
         10013},
        {"journal, no args", ROZediv_SDK_JournalQuery(handle(), "f", nullptr, 0, 1, &KeepPage, &pages),
         10013},
        {"rights, no callback", ROZediv_SDK_GetUserRightInfo(handle(), 0, "x", 0, nullptr, &text), 10013},
        {"rights, no text", ROZediv_SDK_GetUserRightInfo(handle(), 0, nullptr, 0, &KeepText, &text), 10013},
        {"unknown login",
         ROZediv_SDK_GetUserRightInfo(reinterpret_cast<void*>(0x3), 0, "x", 0, &KeepText, &text), 10012},
        {"unknown login, type 7", ROZediv_SDK_QuerySysInfo(reinterpret_cast<void*>(0x3), 7, nullptr, nullptr),
         10012},
    };
    for (const Case& c : bad) EXPECT_EQ(c.got, c.want) << c.what;
    // No refused call may have left a request in the queue.
    EXPECT_TRUE(m_link.Pop(50).empty());
}

}  // namespace
