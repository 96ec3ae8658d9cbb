#pragma once
// CMatrixServiceMange: whether the services behind the TV wall are online: the wall's master
// service, its slave services and their decoders. The window registry's status router writes every
// pushed state here before the wall dialogs hear of it; wall windows ask it before they ask for
// video. One store for the process; every operation holds its lock.
#include <map>
#include <mutex>
#include <string>

#include "Vmsclient/ROZediv_SDK.h"

// The pushed records under their wall names.
typedef MatrixServiceState SMatrixSvrState;          // push type 0: {id, state}
typedef MatrixDecodeServerInfo SMatrixSlaveSvrInfo;  // push type 5: {name, wall id, id, state}
typedef MatrixDecoderInfo SMatrixDecoderInfo;        // push type 2: {name, ip, slave name, id, state}

class CMatrixServiceMange {
public:
    static CMatrixServiceMange* GetInstance();
    virtual ~CMatrixServiceMange();
    CMatrixServiceMange(const CMatrixServiceMange&) = delete;
    CMatrixServiceMange& operator=(const CMatrixServiceMange&) = delete;

    // A master offline (state 0) forgets every slave and decoder first.
    void UpdateMasterState(const SMatrixSvrState& state);
    // A new slave is added; a known one takes only the new state. Offline drops its decoders.
    void UpdateSlaveState(const SMatrixSlaveSvrInfo& slave);
    // A new decoder is added; a known one takes only the new state.
    void UpdateDecoderState(const SMatrixDecoderInfo& decoder);
    // The slave's state and name while the master is online and the slave known; else 0 and name
    // untouched.
    int GetSlaveState(int slaveId, std::string& name);
    // name is emptied first; the decoder's state and name while the master and that slave are online
    // and the decoder known (by its id alone); else 0.
    int GetDecoderState(int slaveId, int decoderId, std::string& name);
    void ClearState();

    int GetMasterState();
    int GetMasterID();

private:
    struct SSlaveEntry {
        int id = 0;
        std::string name;
        int state = 0;
    };
    struct SDecoderEntry {
        int id = 0;
        std::string name;
        int state = 0;
        std::string slaveName;
    };

    CMatrixServiceMange() = default;
    void ClearLocked();
    void RemoveSlaveDecoders(const std::string& slaveName);

    std::mutex m_lock;
    int m_nMasterID = 0;
    int m_nMasterState = 0;
    std::map<int, SSlaveEntry> m_slaves;
    std::map<int, SDecoderEntry> m_decoders;
};
