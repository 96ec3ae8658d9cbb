// The logging framework: line composition, the logger tree, levels and appender ownership.
#include "ClarifixTestSupport.h"
#include "logging/CLocalLogger.h"
#include "logging/LoggerRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using clarifixtest::CaptureAppender;
using clarifixtest::HasTimePrefix;
using clarifixtest::kTimePrefixLength;
using qelvar::logging::ILogger;
using qelvar::logging::LoggerRegistry;
using qelvar::logging::SimpleLogger;

namespace {

// Loggers live as long as the registry: every test takes names of its own.
SimpleLogger* Fresh(const std::string& name) {
    return LoggerRegistry::Instance().GetLogger("logtest." + name);
}

// The returned pointer is borrowed: it stays good while the logger lives, and for a registry
// logger that is beyond the end of the test.
CaptureAppender* Capture(ILogger* logger) {
    auto* capture = new CaptureAppender;  // owned by the logger from here on
    logger->AddAppender(capture);
    return capture;
}

// The argument-list operations, fed from a real variable-argument call.
void LogArgs(ILogger* logger, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // After this call the list may be used for nothing but va_end, because the callee may have
    // read arguments from it.
    logger->LogArgs(1, format, args);
    va_end(args);
}

void LogArgsWithId(ILogger* logger, unsigned id, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logger->LogArgsWithId(1, id, format, args);
    va_end(args);
}

void LogArgsWithIds(ILogger* logger, unsigned id1, unsigned id2, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logger->LogArgsWithIds(1, id1, id2, format, args);
    va_end(args);
}

}  // namespace

// One logger serves the whole table, and its appender is emptied after every call, so an operation
// that wrote two lines or none fails under its own name.
TEST(ClarifixLogging, EachOperationComposesItsOwnLine) {
    SimpleLogger* logger = Fresh("compose");
    CaptureAppender* capture = Capture(logger);
    struct Case {
        const char* name;
        std::function<void()> call;
        bool timePrefix;
        std::string rest;  // after the time prefix, if any
        bool formatted;
    };
    const unsigned id = 0x2A, id2 = 0xBEEF;
    // 2.25 is exact in binary, so %.1f meets a tie and rounds to the even digit; padded to five
    // places that gives 002.2. The %d in Text and WriteRaw has to come out unchanged, since those
    // texts are not treated as format strings. With two ids the second is printed first, in angle
    // brackets, and both fill eight hex digits.
    const Case cases[] = {
        {"Log", [&] { logger->Log(1, "a=%d %s", 5, "b"); }, true, "a=5 b", true},
        {"LogArgs", [&] { LogArgs(logger, "%05.1f", 2.25); }, true, "002.2", true},
        {"Text", [&] { logger->Text(1, "plain %d"); }, true, "plain %d", false},
        {"TextWithId", [&] { logger->TextWithId(1, id, "t"); }, true, "[0000002A]t", false},
        {"TextWithIds", [&] { logger->TextWithIds(1, id, id2, "t"); }, true, "<0000BEEF>[0000002A]t", false},
        {"LogArgsWithId", [&] { LogArgsWithId(logger, id, "x%c", 'z'); }, true, "[0000002A]xz", true},
        {"LogArgsWithIds", [&] { LogArgsWithIds(logger, id, id2, "y%u", 7u); }, true,
         "<0000BEEF>[0000002A]y7", true},
        {"WriteRaw", [&] { logger->WriteRaw(1, "raw %d"); }, false, "raw %d", true},
        {"WriteRawText", [&] { logger->WriteRawText(1, "raw text"); }, false, "raw text", false},
    };
    for (const Case& c : cases) {
        c.call();
        const auto lines = capture->Take();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].formatted, c.formatted) << c.name;
        EXPECT_EQ(lines[0].level, 1) << c.name;
        if (c.timePrefix) {
            EXPECT_TRUE(HasTimePrefix(lines[0].text)) << c.name << ": " << lines[0].text;
            EXPECT_EQ(lines[0].text.substr(kTimePrefixLength), c.rest) << c.name;
        } else {
            EXPECT_EQ(lines[0].text, c.rest) << c.name;
        }
    }
}

TEST(ClarifixLogging, DumpWritesHexLinesThroughWriteRaw) {
    SimpleLogger* logger = Fresh("dump");
    CaptureAppender* capture = Capture(logger);
    const unsigned char bytes[] = {0x0A, 0xFF, 0x10};
    struct Case {
        int length, perLine;
        std::string text;
    } cases[] = {{3, 2, "0A FF \n10 \n"}, {2, 2, "0A FF \n"}, {3, 0, "0A FF 10 "}, {0, 2, ""}};
    // At two bytes per line, three bytes give a full and a short line, both ended by a newline,
    // while two bytes fill one line exactly and get no extra newline. Zero per line means no
    // breaks at all, and a length of zero still delivers one empty text.
    for (const Case& c : cases) {
        logger->Dump(1, bytes, c.length, c.perLine);
        const auto lines = capture->Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].formatted);
        EXPECT_EQ(lines[0].text, c.text) << c.length << "/" << c.perLine;
    }
}

TEST(ClarifixLogging, FormattedTextIsCutAt4096Characters) {
    SimpleLogger* logger = Fresh("cut");
    CaptureAppender* capture = Capture(logger);
    const std::string longText(5000, 'x');
    logger->Log(1, "%s", longText.c_str());
    logger->Text(1, longText);  // plain texts are not cut
    const auto lines = capture->Take();
    ASSERT_EQ(lines.size(), 2u);
    // The limit covers the message without its prefix: 24 + 4096 = 4120 characters arrive here,
    // and 24 + 5000 = 5024 for the plain text.
    EXPECT_EQ(lines[0].text.size(), kTimePrefixLength + 4096);
    EXPECT_EQ(lines[1].text.size(), kTimePrefixLength + 5000);
}

TEST(ClarifixLogging, ParentIsTheNearestExistingPrefixOrTheRoot) {
    LoggerRegistry& registry = LoggerRegistry::Instance();
    // These four calls must keep their order, because a logger gets its parent when it is made,
    // and just the name one step up counts. tree.b.c comes before tree.b and is not moved under it
    // later, while tree.b.d comes after and becomes its child.
    SimpleLogger* a = registry.GetLogger("tree");
    SimpleLogger* abc = registry.GetLogger("tree.b.c");  // "tree.b" does not exist yet
    SimpleLogger* ab = registry.GetLogger("tree.b");
    SimpleLogger* abd = registry.GetLogger("tree.b.d");
    CaptureAppender* atA = Capture(a);
    CaptureAppender* atAb = Capture(ab);

    abc->Text(1, "from c");
    EXPECT_TRUE(atAb->Take().empty());
    EXPECT_TRUE(atA->Take().empty());  // c hangs on the root, not on "tree"
    abd->Text(1, "from d");
    EXPECT_EQ(atAb->Take().size(), 1u);
    const auto atTree = atA->Take();
    ASSERT_EQ(atTree.size(), 1u);  // the parent's parent, with a line of its own
    EXPECT_EQ(atTree[0].text.substr(kTimePrefixLength), "from d");

    // Without additivity the message stops at the logger.
    ab->SetAdditivity(false);
    abd->Text(1, "stops");
    // tree.b still writes to its own appender; what ends here is the way on to tree.
    EXPECT_EQ(atAb->Take().size(), 1u);
    EXPECT_TRUE(atA->Take().empty());
    ab->SetAdditivity(true);

    // A logger takes its level and additivity from its parent when it is made.
    a->SetLevel(2);
    a->SetAdditivity(false);
    SimpleLogger* child = registry.GetLogger("tree.child");
    EXPECT_EQ(child->GetLevel(), 2);
    EXPECT_FALSE(child->GetAdditivity());
    EXPECT_EQ(registry.GetRoot()->GetLevel(), 1);
    EXPECT_TRUE(registry.GetRoot()->GetAdditivity());
}

TEST(ClarifixLogging, AMessageBelowTheLevelReachesNoAppenderAndNoParent) {
    SimpleLogger* parent = Fresh("level");
    // Made after its parent, so that it hangs on that logger and not on the root.
    SimpleLogger* child = LoggerRegistry::Instance().GetLogger("logtest.level.child");
    CaptureAppender* atParent = Capture(parent);
    CaptureAppender* atChild = Capture(child);
    // The level is raised on the child alone. The parent would accept the next three messages, so
    // its silence shows that the child's level is checked before anything is passed up.
    child->SetLevel(3);
    child->Log(1, "notice");
    child->Text(2, "below");
    const unsigned char b = 1;
    child->Dump(2, &b, 1, 1);
    EXPECT_TRUE(atChild->Take().empty());
    EXPECT_TRUE(atParent->Take().empty());
    // A message exactly at the level passes: 3 is not below 3.
    child->Log(3, "error");
    EXPECT_EQ(atChild->Take().size(), 1u);
    const auto up = atParent->Take();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].level, 3);
}

TEST(ClarifixLogging, RegistryCountsReferencesPerName) {
    LoggerRegistry& registry = LoggerRegistry::Instance();
    SimpleLogger* first = registry.GetLogger("refs");
    // This lookup takes a reference as well, so the count reaches 2 with one pointer in hand.
    EXPECT_EQ(registry.GetLogger("refs"), first);
    EXPECT_EQ(registry.References("refs"), 2);
    registry.Release("refs");
    EXPECT_EQ(registry.References("refs"), 1);
    registry.Release("refs");
    EXPECT_EQ(registry.References("refs"), 0);
    EXPECT_EQ(registry.GetLogger("refs"), first);  // the logger itself stays

    EXPECT_EQ(registry.GetLogger("root"), registry.GetRoot());
    EXPECT_EQ(registry.References("root"), 0);  // the root is not counted

    // A local logger forwards to the registry's logger and gives its reference back on Detach.
    {
        qelvar::logging::CLocalLogger local("refs.local");
        EXPECT_EQ(registry.References("refs.local"), 1);
        CaptureAppender* capture = Capture(local.Target());
        local.Log(1, "via %s", "local");
        const auto lines = capture->Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text.substr(kTimePrefixLength), "via local");
        local.Detach();
        EXPECT_EQ(registry.References("refs.local"), 0);
        local.Log(1, "dropped");
        // Reading the capture is still valid, because the logger that owns it stays in the
        // registry at a count of 0.
        EXPECT_TRUE(capture->Take().empty());
        local.Attach("refs.local");
        EXPECT_EQ(registry.References("refs.local"), 1);
    }
    EXPECT_EQ(registry.References("refs.local"), 1);  // destruction keeps the reference
}

TEST(ClarifixLogging, AnAppenderBelongsToOneLogger) {
    SimpleLogger* first = Fresh("owner.first");
    SimpleLogger* second = Fresh("owner.second");
    auto* appender = new CaptureAppender;
    first->AddAppender(appender);
    EXPECT_TRUE(appender->IsAttached());
    EXPECT_EQ(appender->GetLoggerName(), "logtest.owner.first");
    try {
        second->AddAppender(appender);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "appender has attached to logger:logtest.owner.first");
    }
    // The refused appender must not have been added before the exception was thrown, or this line
    // would reach it.
    second->Text(1, "second");
    EXPECT_TRUE(appender->Take().empty());

    // A logger destroyed with its appenders detaches and deletes them.
    struct Watch : CaptureAppender {
        bool* gone;
        explicit Watch(bool* g) : gone(g) {}
        // The flag turns true when the destructor runs and the logger has detached the appender
        // first. A leak leaves it false, as does a delete while still attached.
        ~Watch() override { *gone = !IsAttached(); }
    };
    bool detachedAtDelete = false;
    {
        // A logger made directly, not by the registry, so that it is destroyed at the end of this
        // block.
        SimpleLogger local("local");
        local.AddAppender(new Watch(&detachedAtDelete));
    }
    EXPECT_TRUE(detachedAtDelete);
}
