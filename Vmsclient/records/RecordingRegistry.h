#pragma once
// Files that a writer of this process is recording into. Readers consult it so that they never
// truncate or append to a file whose writer still holds it. Files are keyed by device and inode,
// so any spelling of the path finds them.
#include <cstdint>
#include <cstdio>
#include <string>

void RegisterRecordingFile(FILE* file);
void UnregisterRecordingFile(FILE* file);
bool IsRecordingFile(FILE* file);
bool IsRecordingPath(const char* path);
// True when both paths name one existing file (the same device and inode).
bool IsSameFile(const char* a, const char* b);

// True when a running writer of this process holds the path as its target or temporary file, by
// any spelling of it (see RecordingTargetClaim).
bool IsClaimedTarget(const char* path);

// The target a writer of this process makes (a local recording, a download, an instant-replay save,
// a cut or a conversion), from its start until its file is made or dropped. Two writers of one target would
// both answer success and only the last would stay: a second claim of a target that a running
// writer holds is refused, by any spelling of its path (the same path, the same existing file, or
// the same name in the same folder), and so is a claim of a running writer's temporary file.
class RecordingTargetClaim {
public:
    RecordingTargetClaim() = default;
    ~RecordingTargetClaim() { Release(); }
    RecordingTargetClaim(const RecordingTargetClaim&) = delete;
    RecordingTargetClaim& operator=(const RecordingTargetClaim&) = delete;
    RecordingTargetClaim(RecordingTargetClaim&& other) noexcept : m_id(other.m_id) { other.m_id = 0; }
    RecordingTargetClaim& operator=(RecordingTargetClaim&& other) noexcept;

    // False when the target is busy; a target held before is let go first.
    bool Claim(const std::string& target);
    // The temporary name the writer writes under until its end.
    void SetTemporary(const std::string& temp);
    void Release();
    bool Held() const { return m_id != 0; }

private:
    uint64_t m_id = 0;
};
