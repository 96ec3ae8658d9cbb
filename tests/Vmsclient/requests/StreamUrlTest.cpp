// Live stream URLs: the request, the caller's buffer rules and the capture-log notice.
#include "LiveTestSupport.h"
#include "ROZediv_SDK.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace livetest;

// Checks the export that asks for a live stream URL, and the one-way capture notice, with the test
// itself playing the platform. Ask runs the URL export inside Exchange, which hands back the
// request text and lets a second callable build the reply for that session. The tests then look at
// three things: the request's fields, the return code, and what happened to the caller's buffer
// and length. Calls that should fail before sending go straight to the export, and m_link is then
// checked for stray requests.
class StreamUrl : public LoginFixture {
protected:
    // Asks the URL of a channel while the test answers with message under reply CommandID cmd.
    int Ask(const NodeRecord& node, int streamType, char* buf, int* len, const std::string& message, int cmd = 102,
            std::string* request = nullptr) {
        int rc = -1;
        // Both lambdas capture by reference, so rc, buf and len must outlive the exchange; rc is
        // read only after Exchange has returned.
        std::string req = Exchange([&] { rc = ROZediv_SDK_GetRealVideoURLByBMS(handle(), node, streamType, buf, len); },
                                   [&](const std::string&, int sid) { return Reply(sid, cmd, message.c_str()); });
        if (request) *request = req;
        return rc;
    }
    // The URL is pasted into the JSON without escaping, so it must contain no quotes or
    // backslashes.
    static std::string UrlReply(const std::string& url) {
        return "{\"iOperResult\":0,\"szStreamURI\":\"" + url + "\"}";
    }
};

TEST_F(StreamUrl, RequestCarriesTheChannelAndStreamType) {
    char buf[512];
    int len = sizeof buf;
    std::string req;
    // The node's first, third and fourth fields reach the request as DstPlatformID 3, DstID 25 and
    // iChannelNum 4. A second field of -8 and a node type of 0 do not stop the call, while
    // ArgumentChecks shows that type -1 does.
    EXPECT_EQ(Ask({3, -8, 25, 4, 0}, 2, buf, &len, UrlReply("rtsp://127.0.0.1/a"), 102, &req), 0);
    EXPECT_STREQ(buf, "rtsp://127.0.0.1/a");
    // On success the length keeps the capacity passed in; it is not replaced by the URL's length.
    EXPECT_EQ(len, 512);
    EXPECT_EQ(MessageOf(req), "{\"iClientType\":107,\"iChannelNum\":4,\"iStreamType\":2}");
    EXPECT_EQ(TopNumber(req, "DstPlatformID"), 3);
    EXPECT_EQ(TopNumber(req, "DstID"), 25);
    EXPECT_EQ(TopNumber(req, "CommandID"), 101);
}

// The length is the capacity on the way in. When it is too small the call returns 10037, writes
// the needed size including the terminator, and leaves the buffer alone. For 30 characters that
// size is 31, so 10 and 30 are refused and 31 is the exact fit.
TEST_F(StreamUrl, BufferRulesKeepTheUrlWhole) {
    const std::string url30 = "rtsp://10.0.0.1:554/live/1_2_3";
    ASSERT_EQ(url30.size(), 30u);
    const NodeRecord node{1, 0, 2, 3, 101};

    char small[64];
    // The fill makes a partial write visible. The check below builds its string from all 64 bytes,
    // because the filled array has no terminator.
    memset(small, 'z', sizeof small);
    int len = 10;
    EXPECT_EQ(Ask(node, 0, small, &len, UrlReply(url30)), 10037);
    EXPECT_EQ(len, 31);
    EXPECT_EQ(std::string(small, sizeof small), std::string(64, 'z'));  // untouched

    len = 30;
    EXPECT_EQ(Ask(node, 0, small, &len, UrlReply(url30)), 10037);
    EXPECT_EQ(len, 31);
    len = 31;
    EXPECT_EQ(Ask(node, 0, small, &len, UrlReply(url30)), 0);
    EXPECT_EQ(len, 31);
    EXPECT_EQ(std::string(small), url30);

    // Longer than the platform's usual 512 bytes: reported, then delivered whole.
    const std::string url2000 = "rtsp://h/" + std::string(1991, 'x');
    ASSERT_EQ(url2000.size(), 2000u);
    std::string big(4096, '\0');
    // The buffer really has 4096 bytes, but the call can judge only by len. The refusal raises len
    // to 2000 + 1 = 2001, and the second call passes that value on unchanged.
    len = 512;
    EXPECT_EQ(Ask(node, 1, big.data(), &len, UrlReply(url2000)), 10037);
    EXPECT_EQ(len, 2001);
    EXPECT_EQ(Ask(node, 1, big.data(), &len, UrlReply(url2000)), 0);
    // c_str() cuts the text at the terminator; big itself stays 4096 characters long and would not
    // compare equal.
    EXPECT_EQ(std::string(big.c_str()), url2000);
}

TEST_F(StreamUrl, ReplyOutcomes) {
    struct Case {
        const char* what;
        const char* message;
        int cmd;
        int result;
    };
    // A platform code such as 16 is returned as it came. A reply under another CommandID gives
    // 10015, and a missing or wrongly typed field gives 10006.
    const Case cases[] = {
        {"platform code", "{\"iOperResult\":16}", 102, 16},
        {"other CommandID", "{\"iOperResult\":0,\"szStreamURI\":\"u\"}", 103, 10015},
        {"no szStreamURI", "{\"iOperResult\":0}", 102, 10006},
        {"szStreamURI not text", "{\"iOperResult\":0,\"szStreamURI\":5}", 102, 10006},
        {"no iOperResult", "{\"szStreamURI\":\"u\"}", 102, 10006},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so the check below proves that this very failure wrote nothing
        // into the buffer.
        char buf[64] = "keep";
        int len = sizeof buf;
        EXPECT_EQ(Ask({1, 0, 2, 3, 101}, 0, buf, &len, c.message, c.cmd), c.result) << c.what;
        EXPECT_STREQ(buf, "keep") << c.what;
    }
}

TEST_F(StreamUrl, ArgumentChecks) {
    char buf[64];
    int len = sizeof buf;
    void* unknown = reinterpret_cast<void*>(0x77);
    struct Case {
        const char* what;
        int got, want;
    };
    // The calls run while this table is built, before the loop. Pairs of faults pin down the order
    // of the checks: channel 0 with an unknown login gives 10013, so the channel is tested before
    // the lookup, but type -1 with an unknown login gives 10012, so the node type is tested after
    // it.
    const Case cases[] = {
        {"channel 0 before the lookup", ROZediv_SDK_GetRealVideoURLByBMS(unknown, {1, 0, 2, 0, 101}, 0, buf, &len), 10013},
        {"device 0", ROZediv_SDK_GetRealVideoURLByBMS(handle(), {1, 0, 0, 3, 101}, 0, buf, &len), 10013},
        {"platform -1", ROZediv_SDK_GetRealVideoURLByBMS(handle(), {-1, 0, 2, 3, 101}, 0, buf, &len), 10013},
        {"unknown login", ROZediv_SDK_GetRealVideoURLByBMS(unknown, {1, 0, 2, 3, -1}, 0, buf, &len), 10012},
        {"node type -1", ROZediv_SDK_GetRealVideoURLByBMS(handle(), {1, 0, 2, 3, -1}, 0, buf, &len), 10013},
        {"null buffer", ROZediv_SDK_GetRealVideoURLByBMS(handle(), {1, 0, 2, 3, 101}, 0, nullptr, &len), 10013},
        {"null length", ROZediv_SDK_GetRealVideoURLByBMS(handle(), {1, 0, 2, 3, 101}, 0, buf, nullptr), 10013},
        {"capture channel 0", ROZediv_SDK_StreamCaptureNotifyToBMS(unknown, {1, 0, 2, 0, 101}, 0), 10013},
        {"capture unknown login", ROZediv_SDK_StreamCaptureNotifyToBMS(unknown, {1, 0, 2, 3, 101}, 0), 10012},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // No request may have been queued by the calls above, whichever check turned them down.
    EXPECT_TRUE(m_link.Pop(50).empty());
}

TEST_F(StreamUrl, CaptureNoticeSendsWithoutWaitingAndReportsALostLink) {
    // Called directly and not through Ask, since the notice returns 0 before anything has
    // answered. The negative result -3 goes into the message as it is.
    EXPECT_EQ(ROZediv_SDK_StreamCaptureNotifyToBMS(handle(), {2, 9, 5, 6, 101}, -3), 0);
    std::string req = m_link.Pop();
    EXPECT_EQ(MessageOf(req), "{\"iPlatformID\":2,\"iDevID\":5,\"iChnID\":6,\"iOperResult\":-3}");
    EXPECT_EQ(TopNumber(req, "CommandID"), 1067);
    EXPECT_EQ(TopNumber(req, "DstID"), 5);
    // An answer finds no session.
    Deliver(Reply(int(TopNumber(req, "SessionId")), 1068, "{\"iOperResult\":0}"));

    // With the link down both exports return 10006, the same code as for a malformed reply, so
    // that code alone does not tell the two causes apart.
    m_link.SetConnected(false);
    EXPECT_EQ(ROZediv_SDK_StreamCaptureNotifyToBMS(handle(), {2, 9, 5, 6, 101}, 0), 10006);
    char buf[64];
    int len = sizeof buf;
    EXPECT_EQ(ROZediv_SDK_GetRealVideoURLByBMS(handle(), {2, 9, 5, 6, 101}, 0, buf, &len), 10006);
}

}  // namespace
