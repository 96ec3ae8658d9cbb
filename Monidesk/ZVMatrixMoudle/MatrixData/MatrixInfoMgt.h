#pragma once
// CMatrixInfoMgt: the client's table of the TV-wall services (matrices) the platform offers the
// logged-in user: id, name, screen-split text, channel-configuration text and its parsed entries.
// Loaded by one loader thread, which every wall dialog restarts when it initialises; read by the
// wall dialogs, wall windows and scenario manager. Also keeps the wall module's ocx id.
//
// A load builds the new table apart and puts it in place at once: readers see the old table or the
// new one, and never wait on the platform. The host callback runs with no lock held.
#include <map>
#include <mutex>
#include <string>

#include "HostNotify.h"
#include "ZVMatrixMoudle/MatrixData/SplitChannelCfg.h"
#include "MonideskBase/CZVThread.h"

// One wall service.
struct SMatrixInfo {
    int MatrixID = -1;
    char Name[129] = {};          // at most 127 bytes and the terminator
    std::string SplitScreen;      // screen-split XML
    std::string ChnCfg;           // channel-configuration XML
    CSplitChannelCfg ChannelCfg;  // parsed from every ChnCfg text of the record
};

class CMatrixInfoMgt {
public:
    static CMatrixInfoMgt* GetInstance();
    ~CMatrixInfoMgt();
    CMatrixInfoMgt(const CMatrixInfoMgt&) = delete;
    CMatrixInfoMgt& operator=(const CMatrixInfoMgt&) = delete;

    // Stops and joins a running load, then starts a new one.
    void StartGetMatrixInfo();
    // Stops and joins a running load (shutdown, after the client SDK's end).
    void StopGetMatrixInfo();
    // The loader's body: asks the platform (nothing without a login) and, on a reply, replaces the
    // table. A failed request leaves the table as it was.
    void GetMatrixInfo();

    void ClearMatrixInfo();
    // Inserts the record unless its MatrixID is present: the first record of an id wins.
    void AddMatrixInfo(SMatrixInfo info);
    // Puts a whole table in place at once.
    void ReplaceMatrixInfo(std::map<int, SMatrixInfo> table);

    // 1 and the split text for an id > 0 present; an absent id (or an empty table) empties out and
    // gives 0; an id <= 0 with records present gives 0 and leaves out alone.
    int GetSplitScreenCfg(int matrixId, std::string& out);
    // 1 and the channel text for an id >= 0 present with a non-empty text; otherwise out emptied, 0.
    int GetChnCfg(int matrixId, std::string& out);
    // For ids > 0 and a matrix present: name = its Name; then 1 and the screen's entry when the
    // configuration has one. Otherwise 0 and the outputs as they were.
    int GetScreenChnCfg(int matrixId, int screenId, std::string& name, MatrixWndBinding& entry);

    // {"action":"GetMatrixInfoList","code":0,"data":[{"nVMSID":id,"szVMSName":name}, ...],"ocxID":..}
    // by ascending id (no "data" when the table is empty) to the callback; 0, or -1 without one.
    int GetMatrixInfoList(HostNotifyCallBack callback, void* user);
    // The text's "ocxID" string becomes the ocx id; anything else keeps the old one. Always 0.
    int SetOcxParam(const char* json);
    std::string GetOcxID();

private:
    CMatrixInfoMgt() = default;

    std::mutex m_lock;
    std::map<int, SMatrixInfo> m_table;
    std::string m_ocxId;
    // Only the GUI thread starts and stops it.
    CZVThread m_loader;
};

// The result callback of the platform request: user is the manager; the text is the reply's
// "Message" object.
void GetMatrixInfoCallBack(const char* json, int length, void* user);
