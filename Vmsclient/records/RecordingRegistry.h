#pragma once
// Files that a writer of this process is recording into. Readers consult it so that they never
// truncate or append to a file whose writer still holds it. Files are keyed by device and inode,
// so any spelling of the path finds them.
#include <cstdio>

void RegisterRecordingFile(FILE* file);
void UnregisterRecordingFile(FILE* file);
bool IsRecordingFile(FILE* file);
bool IsRecordingPath(const char* path);
// True when both paths name one existing file (the same device and inode).
bool IsSameFile(const char* a, const char* b);
