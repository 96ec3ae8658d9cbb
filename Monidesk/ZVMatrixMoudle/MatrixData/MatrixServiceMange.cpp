/*
 * Keeps the last pushed online states in two maps, slaves and decoders by id, next to the master's
 * id and state. The Update methods write them and the Get methods combine them: a slave's state is
 * given only while the master is online, a decoder's only while the slave asked about is online
 * too. ClearLocked and RemoveSlaveDecoders do not lock, so their callers must hold m_lock.
 */
#include "MatrixServiceMange.h"

#include <cstring>
#include <iterator>

namespace {

// A fixed text field of a pushed record, up to its terminator or its end.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    // strnlen stops at the field's size, so a name that fills the field without a terminator is
    // not read past its end.
    return std::string(field, strnlen(field, N));
}

}  // namespace

CMatrixServiceMange* CMatrixServiceMange::GetInstance() {
    static CMatrixServiceMange store;
    return &store;
}

CMatrixServiceMange::~CMatrixServiceMange() = default;

void CMatrixServiceMange::UpdateMasterState(const SMatrixSvrState& state) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Must precede the assignments: ClearLocked zeroes the master's id, and an offline push still
    // records the id it carries.
    if (state.iOnLine == 0) ClearLocked();
    m_nMasterID = state.iMasterID;
    m_nMasterState = state.iOnLine;
}

void CMatrixServiceMange::UpdateSlaveState(const SMatrixSlaveSvrInfo& slave) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string name = FieldText(slave.vmdcsname);
    auto [entry, added] = m_slaves.try_emplace(slave.vmdcsid);
    if (added) {
        entry->second.id = slave.vmdcsid;
        entry->second.name = name;
    }
    entry->second.state = slave.online;
    // Decoder entries refer to their slave by name, not by id, so the match goes by the name in
    // this push.
    if (slave.online == 0) RemoveSlaveDecoders(name);
}

void CMatrixServiceMange::UpdateDecoderState(const SMatrixDecoderInfo& decoder) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto [entry, added] = m_decoders.try_emplace(decoder.dcid);
    if (added) {
        entry->second.id = decoder.dcid;
        entry->second.name = FieldText(decoder.dcname);
        entry->second.slaveName = FieldText(decoder.vmdcsname);
    }
    entry->second.state = decoder.online;
}

int CMatrixServiceMange::GetSlaveState(int slaveId, std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_nMasterState == 0) return 0;
    auto found = m_slaves.find(slaveId);
    if (found == m_slaves.end()) return 0;
    name = found->second.name;
    // A result of 0 with name filled means the slave is known but offline.
    return found->second.state;
}

int CMatrixServiceMange::GetDecoderState(int slaveId, int decoderId, std::string& name) {
    name.clear();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_nMasterState == 0) return 0;
    auto slave = m_slaves.find(slaveId);
    if (slave == m_slaves.end() || slave->second.state == 0) return 0;
    auto decoder = m_decoders.find(decoderId);
    if (decoder == m_decoders.end()) return 0;
    name = decoder->second.name;
    return decoder->second.state;
}

void CMatrixServiceMange::ClearState() {
    std::lock_guard<std::mutex> guard(m_lock);
    ClearLocked();
}

int CMatrixServiceMange::GetMasterState() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nMasterState;
}

int CMatrixServiceMange::GetMasterID() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nMasterID;
}

void CMatrixServiceMange::ClearLocked() {
    m_nMasterID = 0;
    m_nMasterState = 0;
    m_slaves.clear();
    m_decoders.clear();
}

void CMatrixServiceMange::RemoveSlaveDecoders(const std::string& slaveName) {
    for (auto it = m_decoders.begin(); it != m_decoders.end();) {
        // erase invalidates the removed iterator and returns the next one, so the loop header does
        // not advance.
        it = it->second.slaveName == slaveName ? m_decoders.erase(it) : std::next(it);
    }
}
