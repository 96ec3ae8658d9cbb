#pragma once
// The guard of an output file: a target that is one of the sources is refused before anything is
// opened for writing, and the output is written under a temporary name in the target's folder,
// taking the target's name only when it is complete. A run that fails or is stopped leaves the
// target as it was, and no half file.
#include <string>

namespace media {

// True when both paths name one existing file: the same device and inode, links followed (a
// symbolic or hard link to the file counts as the file).
bool SameFile(const char* a, const char* b);
// True when the path names an existing folder (links followed): no target file can be made there.
bool IsFolder(const char* path);

class TargetFile {
public:
    TargetFile() = default;
    ~TargetFile();  // an output neither committed nor discarded is discarded
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Reserves a new file under a temporary name beside the target (a target that is a symbolic
    // link is written through it), short enough for the folder's name limit, after removing the
    // target's temporary files whose writers are gone (a host that died while writing); a live
    // writer's file stays, locked for as long as it writes. False when none can
    // be made there, when the target is a folder, or when it is a file the caller may not write
    // (by its mode bits: a write-protected file is refused to every caller). A target begun before
    // is discarded first.
    bool Begin(const char* target);
    bool Begun() const { return !temp_.empty(); }
    // Where the writer writes until the commit.
    const std::string& Path() const { return temp_; }
    const std::string& Target() const { return target_; }
    // The output takes the target's name, replacing a file of that name and keeping that file's
    // mode, and its owner and group where the caller may give them; false when it cannot, or when
    // the output is empty (no recording is), which goes.
    bool Commit();
    // The output goes.
    void Discard();

private:
    void ReleaseLock();

    std::string target_;
    std::string temp_;
    int lock_ = -1;  // holds the temporary file's lock while it is written
};

}  // namespace media
