#pragma once
// AR labels kept by the platform per channel: add, change or delete one (1095), read all (1097).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <vector>

class CBMSSessionStack;

// The platform may take a while to store a label.
class CARLabelOperSession : public CPlainReplySession {
public:
    CARLabelOperSession() : CPlainReplySession("增强现实标签操作会话", CMD_OPER_AR_LABEL + 1, 5000) {}
};

class CARLabelQueryARLabelInfoSession : public ISession {
public:
    CARLabelQueryARLabelInfoSession() { m_name = "增强现实标签查询会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    bool HasReply() const { return m_hasReply; }
    int LabelNum() const { return m_labelNum; }
    const std::vector<ARLabelItem>& Labels() const { return m_labels; }

private:
    bool m_hasReply = false;
    int m_labelNum = 0;
    std::vector<ARLabelItem> m_labels;
};

// Hands the labels that a session read to the callback: 0, or 10011 without a stored reply.
int DeliverARLabels(const CARLabelQueryARLabelInfoSession& session, ARLabelQueryCallback callback,
                    void* user);

// The requests on a referenced login, checks of the export included (after the login lookup).
int RequestOperARLabel(CBMSSessionStack* stack, const NodeRecord& node, int operation,
                       const ARLabelInfo& label);
int RequestQueryARLabelInfo(CBMSSessionStack* stack, const NodeRecord& node, ARLabelQueryCallback callback,
                            void* user);
