#pragma once
// The user's runtime folder ($XDG_RUNTIME_DIR) for the tests of the per-user lock and shared
// memory, and things planted under their names as another user would.
#include <string>

namespace bedrock_test {

// Sets XDG_RUNTIME_DIR (null: unsets it) while it lives, then puts back what was there. Without
// one of these the tests run with none, so that the files go to /dev/shm.
class RuntimeDir {
public:
    explicit RuntimeDir(const char* path);
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

enum class Planted {
    ForeignFile,  // a file of mode 0666 owned by another user (needs root)
    Link,         // a symbolic link to `target`
    Folder,       // a folder
};
// Puts the thing at `path`; false when it could not (or, for a foreign file, when not root).
bool Plant(Planted kind, const std::string& path, const std::string& target = "");
const char* PlantedName(Planted kind);

}  // namespace bedrock_test
