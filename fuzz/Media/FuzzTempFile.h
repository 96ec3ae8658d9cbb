#pragma once
// Shared by the recording libraries' fuzz targets: the files a run writes its input to.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace mediafuzz {

// A file under /tmp named for the process and `name`, removed when the fuzzer ends.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : path_("/tmp/" + name + "." + std::to_string(getpid()) + "." + name.substr(name.rfind('.') + 1)) {}
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }
    // The file holds the bytes; false when it could not be written.
    bool Hold(const uint8_t* data, size_t size) const {
        FILE* f = fopen(path_.c_str(), "wb");
        if (!f) return false;
        const bool written = fwrite(data, 1, size, f) == size;
        return fclose(f) == 0 && written;
    }

private:
    std::string path_;
};

}  // namespace mediafuzz
