#pragma once
// Versions of the platform's data sets as this client last saw them, shared by all logins.
// Group 1 holds the data types 11 and 12 (filled after each first login); groups 2 and 3 are
// compared against the data-version push as well.
#include <mutex>

struct DataVersionEntry {
    int dataType = 0;
    int version = 0;
};

class DataVersionTable {
public:
    enum { GROUP1_SIZE = 2, GROUP2_SIZE = 4, GROUP3_SIZE = 1 };
    enum ChangedGroup { GROUP1_CHANGED = 1, GROUP2_CHANGED = 2, GROUP3_CHANGED = 4 };

    static DataVersionTable& Instance();

    void SetGroup1(int index, const DataVersionEntry& entry);
    // Compares every entry with the first slot of the same data type and takes its version;
    // returns the ChangedGroup bits.
    int Apply(const DataVersionEntry* slots, int count);
    // group 1 to 3; a zero entry for an index out of range.
    DataVersionEntry Get(int group, int index);
    void Reset();

private:
    std::mutex m_lock;
    DataVersionEntry m_group1[GROUP1_SIZE];
    DataVersionEntry m_group2[GROUP2_SIZE];
    DataVersionEntry m_group3[GROUP3_SIZE];
};
