#pragma once
// The records of the camera tours: tour groups (named channel lists) and tour schemes (groups
// played in a split layout). The manager's tables and the editors' working tables share the
// records, so a record lives as long as either table refers to it.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_Live_Moudle {

struct SCircleGroup {
    int GroupID = -1;
    std::string GroupName;  // ANSI code page
    int ChannelCount = 0;   // written as it stands; the scheme loader reads that many channel keys
    std::vector<std::string> ChannelIDs;
};

struct SCircleSchemaChannel {
    std::string ChannelID;
    int ChannelDisp = -1;  // pane number, -1 not set
};

struct SCircleSchemaGroup {
    int GroupID = -1;
    int GroupDisp = -1;  // pane number, -1 not set
    std::vector<SCircleSchemaChannel> Channels;
};

struct SCircleSchema {
    int SchemaID = -1;
    int GroupNum = 0;
    int TimeInterval = 30;    // seconds
    int GroupCircleMode = 0;  // 0 groups in parallel, 1 in series
    std::string SchemaName;
    std::vector<std::shared_ptr<SCircleSchemaGroup>> Groups;
    std::string SplitName;
    int XSplit = 4;
    int YSplit = 4;
    int PaneCount = 16;  // not stored: XSplit x YSplit, or YSplit when XSplit is 0
};

typedef std::map<int, std::shared_ptr<SCircleGroup>> CircleGroupTable;
typedef std::map<int, std::shared_ptr<SCircleSchema>> CircleSchemaTable;

}  // namespace ZV_Live_Moudle
