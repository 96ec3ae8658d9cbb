// The channel configuration of a wall: its XML text parsed into entries by screen.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ZVMatrixMoudle/MatrixData/SplitChannelCfg.h"

namespace {

// Parses small XML texts into a channel configuration and compares the result code and the entry
// found for each screen. One helper writes a numbered element and the other reads a screen back as
// text, so a table row can state a text and all that should come of it. NUM is the highest element
// number taken, not a promise that all of them exist. Entries gather over several parses of one
// object, and the first entry for a screen is kept.
std::string Config(int i, int screen, int slave, int decoder, int chn) {
    return "<CONFIG" + std::to_string(i) + "><CONFIG SCREENID=\"" + std::to_string(screen) + "\" VMDCSID=\"" +
           std::to_string(slave) + "\" DCID=\"" + std::to_string(decoder) + "\" CHN=\"" +
           std::to_string(chn) + "\"/></CONFIG" + std::to_string(i) + ">";
}

// The entry of a screen as "slave/decoder/chn", or "-" when there is none.
std::string Entry(const CSplitChannelCfg& cfg, int screen) {
    MatrixWndBinding entry;
    // A marker that a failed lookup must leave alone; if it changes, the helper returns "touched",
    // which no row expects.
    entry.VMDCSName = "kept";
    if (!cfg.GetChnCfgByScreenID(screen, entry)) return entry.VMDCSName == "kept" ? "-" : "touched";
    EXPECT_EQ(entry.SCREENID, screen);
    // The texts carry ids but no names, so a successful lookup has to replace the marker with
    // empty names.
    EXPECT_TRUE(entry.VMDCSName.empty() && entry.DCName.empty());
    return std::to_string(entry.VMDCSID) + "/" + std::to_string(entry.DCID) + "/" + std::to_string(entry.CHN);
}

TEST(SplitChannelCfg, ParseTable) {
    // A missing element number is a gap, not the end: with NUM 2 and only CONFIG2 the entry is
    // still found. Numbers stop at the first character that does not fit, so "1x" counts 1 element
    // and " 7abc" is screen 7, while 99999999999 is held at 2147483647.
    struct Case {
        const char* what;
        std::string xml;
        // 1 means the text was taken, even if it gave no entry, and 0 that it was refused. A text
        // without NUM gives 1, but a NUM that is empty or blank gives 0.
        int result;
        std::vector<std::pair<int, std::string>> entries;  // screen -> entry after the parse
    } cases[] = {
        {"two screens",
         "<NUM>2</NUM>" + Config(1, 1, 11, 101, 1) + Config(2, 2, 11, 102, 2),
         1,
         {{1, "11/101/1"}, {2, "11/102/2"}, {3, "-"}}},
        {"not well-formed", "<NUM>2</NUM>" + Config(1, 1, 11, 101, 1) + "<CONFIG2>", 0, {{1, "-"}}},
        {"not XML", "wall", 0, {{1, "-"}}},
        {"no NUM", Config(1, 1, 11, 101, 1), 1, {{1, "-"}}},
        {"NUM without text", "<NUM/>" + Config(1, 1, 11, 101, 1), 0, {{1, "-"}}},
        {"NUM of blanks", "<NUM> </NUM>" + Config(1, 1, 11, 101, 1), 0, {{1, "-"}}},
        {"NUM 2, only CONFIG2", "<NUM>2</NUM>" + Config(2, 5, 12, 105, 3), 1, {{5, "12/105/3"}}},
        {"NUM 0", "<NUM>0</NUM>" + Config(1, 1, 11, 101, 1), 1, {{1, "-"}}},
        {"NUM -3", "<NUM>-3</NUM>" + Config(1, 1, 11, 101, 1), 1, {{1, "-"}}},
        {"beyond NUM",
         "<NUM>1</NUM>" + Config(1, 1, 11, 101, 1) + Config(2, 2, 11, 102, 2),
         1,
         {{1, "11/101/1"}, {2, "-"}}},
        {"first SCREENID wins",
         "<NUM>2</NUM>" + Config(1, 4, 11, 101, 1) + Config(2, 4, 99, 999, 9),
         1,
         {{4, "11/101/1"}}},
        {"first CONFIG<i> element wins",
         "<NUM>1</NUM>" + Config(1, 4, 11, 101, 1) + Config(1, 5, 11, 101, 1),
         1,
         {{4, "11/101/1"}, {5, "-"}}},
        {"by number, not by place",
         "<NUM>2</NUM>" + Config(2, 4, 22, 202, 2) + Config(1, 4, 11, 101, 1),
         1,
         {{4, "11/101/1"}}},
        {"names in any case",
         "<num>1</num><config1><Config screenid=\"3\" VmdcsId=\"7\" dcid=\"8\" chn=\"9\"/></config1>",
         1,
         {{3, "7/8/9"}}},
        {"missing attributes and inner element read 0",
         "<NUM>2</NUM><CONFIG1><CONFIG SCREENID=\"6\"/></CONFIG1><CONFIG2/>",
         1,
         {{6, "0/0/0"}, {0, "0/0/0"}}},
        {"numbers as atoi reads them",
         "<NUM>1x</NUM><CONFIG1><CONFIG SCREENID=\" 7abc\" DCID=\"99999999999\"/></CONFIG1>",
         1,
         {{7, "0/2147483647/0"}}},
        {"names that only look like CONFIG<i>",
         "<NUM>3</NUM>" + Config(1, 1, 1, 1, 1) +
             "<CONFIG02><CONFIG SCREENID=\"2\"/></CONFIG02>"
             "<CONFIG-3><CONFIG SCREENID=\"3\"/></CONFIG-3>",
         1,
         {{1, "1/1/1"}, {2, "-"}, {3, "-"}}},
    };
    for (const Case& c : cases) {
        // A new object for each row, since entries left from an earlier row would win over the new
        // ones.
        CSplitChannelCfg cfg;
        EXPECT_EQ(cfg.ParseChnCfg(c.xml.c_str()), c.result) << c.what;
        for (const auto& [screen, entry] : c.entries) EXPECT_EQ(Entry(cfg, screen), entry) << c.what;
    }
}

TEST(SplitChannelCfg, ParsesAccumulateAndCopiesKeepTheirEntries) {
    CSplitChannelCfg cfg;
    ASSERT_EQ(cfg.ParseChnCfg(("<NUM>1</NUM>" + Config(1, 1, 11, 101, 1)).c_str()), 1);
    // The second text offers screen 1 again with other ids and screen 2 for the first time, so
    // only screen 2 is added.
    ASSERT_EQ(cfg.ParseChnCfg(("<NUM>2</NUM>" + Config(1, 1, 99, 999, 9) + Config(2, 2, 12, 102, 2)).c_str()),
              1);
    EXPECT_EQ(Entry(cfg, 1), "11/101/1") << "a later text does not replace a screen";
    EXPECT_EQ(Entry(cfg, 2), "12/102/2");
    EXPECT_EQ(cfg.ParseChnCfg("<NUM>"), 0);
    EXPECT_EQ(Entry(cfg, 2), "12/102/2") << "a failed parse changes nothing";

    // Copied before the clearing, so the checks below show that the copy holds entries of its own.
    const CSplitChannelCfg copy = cfg;
    cfg.ClearChnCfg();
    EXPECT_EQ(Entry(cfg, 1), "-");
    EXPECT_EQ(Entry(copy, 1), "11/101/1");
    EXPECT_EQ(Entry(copy, 2), "12/102/2");
}

TEST(SplitChannelCfg, AHugeCountWalksOnlyTheElementsThere) {
    // The count is the largest int. Trying every number up to it would take over two billion
    // steps, and an int counter could not pass it to end the loop.
    std::string xml = "<NUM>2147483647</NUM>";
    // The element numbers run from 1000 to 2000000 in steps of 1000 while the screens run from 1
    // to 2000. A walk that stopped at the first missing number would find nothing, as CONFIG1 is
    // not there.
    for (int i = 1; i <= 2000; ++i) xml += Config(i * 1000, i, i, i, i);
    CSplitChannelCfg cfg;
    EXPECT_EQ(cfg.ParseChnCfg(xml.c_str()), 1);
    // The last and the first element are both found, so the walk covers the whole text.
    EXPECT_EQ(Entry(cfg, 2000), "2000/2000/2000");
    EXPECT_EQ(Entry(cfg, 1), "1/1/1");
}

}  // namespace
