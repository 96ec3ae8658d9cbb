/*
 * Keeps one table of data-set versions for the whole process behind a single mutex and tells which
 * groups moved when new slots arrive. Apply matches by data type and rewrites just the version, so
 * the types must be in place first; SetGroup1 does that for group 1. Reset clears the types too.
 */
#include "DataVersionTable.h"

DataVersionTable& DataVersionTable::Instance() {
    // Allocated once and not deleted, so the table stays usable while other static objects are
    // being destroyed.
    static DataVersionTable* table = new DataVersionTable;
    return *table;
}

void DataVersionTable::SetGroup1(int index, const DataVersionEntry& entry) {
    if (index < 0 || index >= GROUP1_SIZE) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_group1[index] = entry;
}

namespace {
// The first slot of a type wins: entry {11, 5} against slots {11, 7} and {11, 9} takes version 7
// and reports a change.
bool ApplyGroup(DataVersionEntry* group, int size, const DataVersionEntry* slots, int count) {
    bool changed = false;
    for (int e = 0; e < size; ++e) {
        for (int i = 0; i < count; ++i) {
            if (slots[i].dataType != group[e].dataType) continue;
            if (slots[i].version != group[e].version) {
                group[e].version = slots[i].version;
                changed = true;
            }
            break;
        }
    }
    return changed;
}
}  // namespace

int DataVersionTable::Apply(const DataVersionEntry* slots, int count) {
    std::lock_guard<std::mutex> g(m_lock);
    int changed = 0;
    if (ApplyGroup(m_group1, GROUP1_SIZE, slots, count)) changed |= GROUP1_CHANGED;
    if (ApplyGroup(m_group2, GROUP2_SIZE, slots, count)) changed |= GROUP2_CHANGED;
    if (ApplyGroup(m_group3, GROUP3_SIZE, slots, count)) changed |= GROUP3_CHANGED;
    return changed;
}

DataVersionEntry DataVersionTable::Get(int group, int index) {
    std::lock_guard<std::mutex> g(m_lock);
    if (group == 1 && index >= 0 && index < GROUP1_SIZE) return m_group1[index];
    if (group == 2 && index >= 0 && index < GROUP2_SIZE) return m_group2[index];
    if (group == 3 && index >= 0 && index < GROUP3_SIZE) return m_group3[index];
    return {};
}

void DataVersionTable::Reset() {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& e : m_group1) e = {};
    for (auto& e : m_group2) e = {};
    for (auto& e : m_group3) e = {};
}
