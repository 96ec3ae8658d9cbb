#pragma once
// Monidesk's copy of the platform's organisation and device tree: the tree JSON that the client
// SDK returns, one STreeNodeInfo per node, and the indexes that the tree dialogs, panes and windows
// read. After each login InitTreeData loads the tree on a thread; readers take copies or looked-up
// values under a reader/writer lock and may see a partial tree while a load runs.
#include <json/forwards.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "ZVDataMgt/CircleSchemaInfo.h"
#include "MonideskBase/CZVThread.h"
#include "MonideskBase/LockObject.h"
#include "MonideskBase/RWLockObject.h"

// The parent id of the top node.
inline constexpr char TREE_ROOT_PARENT[] = "TREE_ROOT_PARENT";

// Node types; 99 to 101 are also the fifth field of a NodeId.
enum ETreeNodeType {
    TREE_NODE_DOMAIN = 99,    // "DOMAIN"
    TREE_NODE_DEVICE = 100,   // "VIDEO_DEV"
    TREE_NODE_CHANNEL = 101,  // "VIDEO_CHN"
    TREE_NODE_INPUT = 102,    // "INPUT_CHN"
    TREE_NODE_OTHER = 103,    // any other "Type"
};

// One node, copied whole.
struct STreeNodeInfo {
    std::string ID;              // "ID"
    std::string ParentID;        // the id of the node whose "SubNode" held it; TREE_ROOT_PARENT for the top
    std::string Name;            // "Name"
    std::string ExtraText;       // not set by the cache
    int Serial = 0;              // load order: unique in the process, from 1; tree item data 0 means no node
    int Facade = 0;              // "Facade" (leaf nodes)
    int ControlType = 0;         // "ControlType" (leaf nodes)
    int NodeType = 0;            // ETreeNodeType
    int Online = 0;              // 1 when "Status" is "ONLINE" (devices and leaves)
    int Status2 = 0;             // not set by the cache; the tree dialogs choose a channel's picture by it
    std::string Ability;         // "Ability" (leaf nodes)
    intptr_t TreeItem[10] = {};  // the node's item in each tree dialog, 0 for none; not set by the cache
    int PrimaryID = 0;           // "Primary_ID" (video channels)
};

typedef std::map<unsigned int, std::string> TreeOrderIndex;      // index A: Serial -> node id
typedef std::multimap<std::string, std::string> TreeChildIndex;  // index B: parent id -> child ids
typedef std::map<std::string, STreeNodeInfo> TreeNodeMap;        // node id -> node
typedef std::map<int, STreeNodeInfo> TreeChannelIndex;           // primary id -> video channel

class CTreeDataHolder;

// The cache.
class CTreeDataMgt {
public:
    // The process-wide holder of the one cache.
    static CTreeDataHolder* GetInstance();

    CTreeDataMgt();
    // Joins the load thread.
    ~CTreeDataMgt();
    CTreeDataMgt(const CTreeDataMgt&) = delete;
    CTreeDataMgt& operator=(const CTreeDataMgt&) = delete;

    // Starts a thread that requests the tree with the SDK wrapper's login handle (none: no
    // request) and rebuilds the cache from the reply; while a load runs, that thread loads once
    // more after it instead. Never waits for a request. 0, or 2 when the thread cannot start.
    int InitTreeData();
    // Waits for the load thread to end, with the loads asked of it (shutdown does, after the client
    // SDK's end, which ends the requests).
    void WaitInitThread();
    // True once a tree reply has been applied.
    bool IsLoaded() const { return m_bLoaded.load(); }

    // Top node name -> ... -> node name, joined by the arrow in the ANSI code page; *online gets the
    // node's flag. Unknown id: empty, *online untouched.
    std::string GetNodeFullName(const std::string& id, int* online);
    std::string GetNodeName(const std::string& id);
    std::string GetTopNodeId();
    // The parent information of the node's parent ({"DomainID","PlatformID","nNum"} when the top
    // node id is a NodeId, else the ids from the parent up to the top joined by '*'); out stays as
    // it was when the node or its parent is unknown. 0.
    int GetNodeParentInfo(const std::string& id, std::string& out);
    std::string GetNodeAttr(const std::string& id);  // the ability text
    int GetNodeIntAttr(const std::string& id);       // the control type
    // The tree JSON; fetched first (without rebuilding the indexes) when none is held. 0.
    int GetNodeJson(std::string& out);
    // Insert into the caller's container (its entries stay); only while the index has nodes. 0.
    int CopyNodeIndexA(TreeOrderIndex& out);
    int CopyNodeIndexB(TreeChildIndex& out);
    int CopyAllNodes(TreeNodeMap& out);
    int CopyChannelIndex(TreeChannelIndex& out);

    // The client SDK's callbacks (json, cache). OnTreeData rebuilds the cache from a tree JSON; a
    // null text or one that does not parse changes nothing. StoreTreeJson only keeps the text.
    static void OnTreeData(const char* json, void* cache);
    static void StoreTreeJson(const char* json, void* cache);

private:
    static void LoadProc(CZVThread* thread, void* cache);
    void RequestTree();
    void Clear();
    void BuildNode(const Json::Value& node, const std::string& parentId);
    std::string ParentInfoOf(const std::string& id);  // read lock held

    CLockObject m_requestLock;  // guards m_json; never held over an SDK request
    CLockObject m_startLock;    // serialises InitTreeData; guards the two flags
    CZVThread m_loadThread;
    bool m_bLoading = false;  // the load thread runs its loads
    bool m_bReload = false;   // one more load asked while it ran
    CRWLockObject m_rwLock;  // guards the indexes and the top-node id
    std::string m_topNodeId;
    TreeOrderIndex m_order;
    TreeNodeMap m_nodes;
    TreeChildIndex m_children;
    TreeChannelIndex m_channels;
    std::string m_json;
    std::atomic<bool> m_bLoaded{false};
};

// The holder: the cache from its creation on (null only when it could not be allocated; every
// operation then answers empty, 0 or -1), and the tour schemes' table.
class CTreeDataHolder {
public:
    CTreeDataMgt* m_pTreeDataMgt;  // first field: the cache

    CTreeDataHolder();
    ~CTreeDataHolder();
    CTreeDataHolder(const CTreeDataHolder&) = delete;
    CTreeDataHolder& operator=(const CTreeDataHolder&) = delete;

    bool IsLoaded() const { return m_pTreeDataMgt && m_pTreeDataMgt->IsLoaded(); }
    int InitTreeData();
    void WaitInitThread();
    std::string GetNodeFullName(const std::string& id, int* online);
    std::string GetNodeName(const std::string& id);
    std::string GetTopNodeId();
    int GetNodeParentInfo(const std::string& id, std::string& out);  // -1 without a cache
    std::string GetNodeAttr(const std::string& id);
    int GetNodeIntAttr(const std::string& id);
    int GetNodeJson(std::string& out);
    int CopyNodeIndexA(TreeOrderIndex& out);
    int CopyNodeIndexB(TreeChildIndex& out);
    int CopyAllNodes(TreeNodeMap& out);
    int CopyChannelIndex(TreeChannelIndex& out);

    // Copies the id, interval, name and channel list of the scheme: 0, or 2 when the id is not
    // held. Nothing in the system fills the table.
    int FindSchemaInfo(int schemaId, SCircleSchemaInfo& out);

private:
    std::map<int, SCircleSchemaInfo> m_schemas;
};
