#include "ZVDataMgt/TreeDataMgt.h"

#include <json/json.h>

#include <new>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVJson.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"

namespace {

constexpr int kTreeWaitMs = 15000;
constexpr int kThreadFailed = 2;

// Load order of every node read in the process, never reset; 0 stays free for "no node".
std::atomic<int> g_nextSerial{1};

int NodeTypeOf(const std::string& type) {
    if (type == "DOMAIN") return TREE_NODE_DOMAIN;
    if (type == "VIDEO_DEV") return TREE_NODE_DEVICE;
    if (type == "VIDEO_CHN") return TREE_NODE_CHANNEL;
    if (type == "INPUT_CHN") return TREE_NODE_INPUT;
    return TREE_NODE_OTHER;
}

}  // namespace

CTreeDataHolder* CTreeDataMgt::GetInstance() {
    static CTreeDataHolder holder;
    return &holder;
}

CTreeDataMgt::CTreeDataMgt() = default;

CTreeDataMgt::~CTreeDataMgt() {
    WaitInitThread();
}

int CTreeDataMgt::InitTreeData() {
    CLIENT_TRACE(1, "%s", ZV_A("开始申请树数据"));
    CAutoMutex guard(&m_startLock);
    // One load at a time. A load asked while one runs is made by that thread once its request
    // ends: the caller (a login, maybe on the GUI thread) never waits for the platform's answer.
    if (m_bLoading) {
        m_bReload = true;
        return 0;
    }
    m_loadThread.Join();  // one that has finished its last load
    m_bLoading = true;
    if (m_loadThread.Start(LoadProc, this)) return 0;
    m_bLoading = false;
    return kThreadFailed;
}

void CTreeDataMgt::WaitInitThread() {
    m_loadThread.Join();
}

void CTreeDataMgt::LoadProc(CZVThread*, void* cache) {
    auto* self = static_cast<CTreeDataMgt*>(cache);
    for (;;) {
        self->RequestTree();
        CAutoMutex guard(&self->m_startLock);
        if (!self->m_bReload) {
            self->m_bLoading = false;
            return;
        }
        self->m_bReload = false;
    }
}

void CTreeDataMgt::RequestTree() {
    void* const login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    if (!login) return;
    // No lock over the request, which may wait its 15 s: the SDK calls OnTreeData on this thread
    // before it returns, and that takes the locks it needs. The result is not needed.
    ROZediv_SDK_GetAllNodeDataInfo(login, 0, OnTreeData, this, kTreeWaitMs);
}

void CTreeDataMgt::OnTreeData(const char* json, void* cache) {
    auto* self = static_cast<CTreeDataMgt*>(cache);
    if (!self || !json) return;  // an empty tree reply
    Json::Value root;
    if (!ReadJsonText(json, root)) return;

    CAutoMutex guard(&self->m_requestLock);
    self->Clear();
    self->m_json = json;
    const Json::Value* top = JsonFind(root, "SubNode");
    if (top && top->isArray() && !top->empty()) self->BuildNode((*top)[0], TREE_ROOT_PARENT);
    self->m_bLoaded = true;
}

void CTreeDataMgt::StoreTreeJson(const char* json, void* cache) {
    auto* self = static_cast<CTreeDataMgt*>(cache);
    if (!self || !json) return;
    CAutoMutex guard(&self->m_requestLock);
    self->m_json = json;
}

// The JSON text is cleared by the caller, under the request lock.
void CTreeDataMgt::Clear() {
    CAutoRWMutex write(&m_rwLock, 1);
    m_order.clear();
    m_nodes.clear();
    m_children.clear();
    m_channels.clear();
}

void CTreeDataMgt::BuildNode(const Json::Value& node, const std::string& parentId) {
    if (!node.isObject()) return;  // an element of another type is no node

    STreeNodeInfo info;
    JsonMemberString(node, "ID", info.ID);
    JsonMemberString(node, "Name", info.Name);
    info.ParentID = parentId;
    info.Serial = g_nextSerial.fetch_add(1);
    std::string type;
    std::string status;
    JsonMemberString(node, "Type", type);
    JsonMemberString(node, "Status", status);
    info.NodeType = NodeTypeOf(type);
    if (info.NodeType == TREE_NODE_DEVICE) info.Online = status == "ONLINE";
    if (info.NodeType == TREE_NODE_CHANNEL) JsonMemberInt(node, "Primary_ID", info.PrimaryID);
    if (info.NodeType >= TREE_NODE_CHANNEL) {
        info.Online = status == "ONLINE";
        JsonMemberInt(node, "Facade", info.Facade);
        JsonMemberInt(node, "ControlType", info.ControlType);
        JsonMemberString(node, "Ability", info.Ability);
    }

    {
        CAutoRWMutex write(&m_rwLock, 1);
        if (parentId == TREE_ROOT_PARENT) m_topNodeId = info.ID;
        m_nodes.emplace(info.ID, info);
        m_order[static_cast<unsigned int>(info.Serial)] = info.ID;
        m_children.emplace(parentId, info.ID);
        if (info.NodeType == TREE_NODE_CHANNEL) m_channels.emplace(info.PrimaryID, info);
    }

    // Channels and other leaves: a "SubNode" of theirs is not read.
    if (info.NodeType != TREE_NODE_DOMAIN && info.NodeType != TREE_NODE_DEVICE) return;
    const Json::Value* children = JsonFind(node, "SubNode");
    if (!children || !children->isArray()) return;
    for (const Json::Value& child : *children) BuildNode(child, info.ID);
}

std::string CTreeDataMgt::GetNodeFullName(const std::string& id, int* online) {
    CAutoRWMutex read(&m_rwLock, 0);
    auto found = m_nodes.find(id);
    if (found == m_nodes.end()) return "";
    if (online) *online = found->second.Online;
    const char* const arrow = ZV_A("→");
    std::string name;
    for (;;) {
        const STreeNodeInfo& node = found->second;
        name.insert(0, node.Name);
        if (node.ParentID == TREE_ROOT_PARENT) break;
        name.insert(0, arrow);
        found = m_nodes.find(node.ParentID);
        if (found == m_nodes.end()) break;
    }
    return name;
}

std::string CTreeDataMgt::GetNodeName(const std::string& id) {
    CAutoRWMutex read(&m_rwLock, 0);
    const auto found = m_nodes.find(id);
    return found == m_nodes.end() ? "" : found->second.Name;
}

std::string CTreeDataMgt::GetTopNodeId() {
    CAutoRWMutex read(&m_rwLock, 0);
    return m_topNodeId;
}

int CTreeDataMgt::GetNodeParentInfo(const std::string& id, std::string& out) {
    CAutoRWMutex read(&m_rwLock, 0);
    const auto node = m_nodes.find(id);
    if (node == m_nodes.end()) return 0;
    const std::string& parentId = node->second.ParentID;
    if (m_nodes.find(parentId) == m_nodes.end()) return 0;
    out = ParentInfoOf(parentId);
    return 0;
}

std::string CTreeDataMgt::ParentInfoOf(const std::string& id) {
    std::string text;
    std::string current = id;
    for (;;) {
        const auto found = m_nodes.find(current);
        if (found == m_nodes.end()) return text;
        if (found->second.ParentID != TREE_ROOT_PARENT) {
            text += current;
            text += '*';
            current = found->second.ParentID;
            continue;
        }
        text += current;
        int platform = 0, domain = 0, device = 0, channel = 0, nodeType = TREE_NODE_CHANNEL;
        if (!ParseNodeID(m_topNodeId.c_str(), &platform, &domain, &device, &channel, &nodeType)) return text;
        Json::Value info(Json::objectValue);
        info["PlatformID"] = platform;
        info["DomainID"] = domain;
        info["nNum"] = 1;
        return WriteJsonText(info);
    }
}

std::string CTreeDataMgt::GetNodeAttr(const std::string& id) {
    CAutoRWMutex read(&m_rwLock, 0);
    const auto found = m_nodes.find(id);
    return found == m_nodes.end() ? "" : found->second.Ability;
}

int CTreeDataMgt::GetNodeIntAttr(const std::string& id) {
    CAutoRWMutex read(&m_rwLock, 0);
    const auto found = m_nodes.find(id);
    return found == m_nodes.end() ? 0 : found->second.ControlType;
}

int CTreeDataMgt::GetNodeJson(std::string& out) {
    bool held;
    {
        CAutoMutex guard(&m_requestLock);
        held = !m_json.empty();
    }
    // Asked outside the lock: StoreTreeJson keeps the text under it.
    void* const login = held ? nullptr : CVideoSDKMgt::GetInstance()->GetLoginHandle();
    if (login) ROZediv_SDK_GetAllNodeDataInfo(login, 0, StoreTreeJson, this, kTreeWaitMs);
    CAutoMutex guard(&m_requestLock);
    out = m_json;
    return 0;
}

int CTreeDataMgt::CopyNodeIndexA(TreeOrderIndex& out) {
    CAutoRWMutex read(&m_rwLock, 0);
    if (!m_nodes.empty()) out.insert(m_order.begin(), m_order.end());
    return 0;
}

int CTreeDataMgt::CopyNodeIndexB(TreeChildIndex& out) {
    CAutoRWMutex read(&m_rwLock, 0);
    if (!m_nodes.empty()) out.insert(m_children.begin(), m_children.end());
    return 0;
}

int CTreeDataMgt::CopyAllNodes(TreeNodeMap& out) {
    CAutoRWMutex read(&m_rwLock, 0);
    if (!m_nodes.empty()) out.insert(m_nodes.begin(), m_nodes.end());
    return 0;
}

int CTreeDataMgt::CopyChannelIndex(TreeChannelIndex& out) {
    CAutoRWMutex read(&m_rwLock, 0);
    if (!m_channels.empty()) out.insert(m_channels.begin(), m_channels.end());
    return 0;
}

// ---- holder -------------------------------------------------------------------------------------

CTreeDataHolder::CTreeDataHolder() : m_pTreeDataMgt(nullptr) {
    // The load thread uses the SDK wrapper: made first, it goes after the cache at exit.
    CVideoSDKMgt::GetInstance();
    m_pTreeDataMgt = new (std::nothrow) CTreeDataMgt;
}

CTreeDataHolder::~CTreeDataHolder() {
    delete m_pTreeDataMgt;
}

int CTreeDataHolder::InitTreeData() {
    return m_pTreeDataMgt ? m_pTreeDataMgt->InitTreeData() : kThreadFailed;
}

void CTreeDataHolder::WaitInitThread() {
    if (m_pTreeDataMgt) m_pTreeDataMgt->WaitInitThread();
}

std::string CTreeDataHolder::GetNodeFullName(const std::string& id, int* online) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->GetNodeFullName(id, online) : "";
}

std::string CTreeDataHolder::GetNodeName(const std::string& id) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->GetNodeName(id) : "";
}

std::string CTreeDataHolder::GetTopNodeId() {
    return m_pTreeDataMgt ? m_pTreeDataMgt->GetTopNodeId() : "";
}

int CTreeDataHolder::GetNodeParentInfo(const std::string& id, std::string& out) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->GetNodeParentInfo(id, out) : -1;
}

std::string CTreeDataHolder::GetNodeAttr(const std::string& id) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->GetNodeAttr(id) : "";
}

int CTreeDataHolder::GetNodeIntAttr(const std::string& id) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->GetNodeIntAttr(id) : 0;
}

int CTreeDataHolder::GetNodeJson(std::string& out) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->GetNodeJson(out) : 0;
}

int CTreeDataHolder::CopyNodeIndexA(TreeOrderIndex& out) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->CopyNodeIndexA(out) : 0;
}

int CTreeDataHolder::CopyNodeIndexB(TreeChildIndex& out) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->CopyNodeIndexB(out) : 0;
}

int CTreeDataHolder::CopyAllNodes(TreeNodeMap& out) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->CopyAllNodes(out) : 0;
}

int CTreeDataHolder::CopyChannelIndex(TreeChannelIndex& out) {
    return m_pTreeDataMgt ? m_pTreeDataMgt->CopyChannelIndex(out) : 0;
}

int CTreeDataHolder::FindSchemaInfo(int schemaId, SCircleSchemaInfo& out) {
    const auto found = m_schemas.find(schemaId);
    if (found == m_schemas.end()) return 2;
    out.nSchemaID = found->second.nSchemaID;
    out.nInterval = found->second.nInterval;
    out.strName = found->second.strName;
    out.channels = found->second.channels;
    return 0;
}
