// Feeds arbitrary bytes to the INI parser as a file, edits the result and checks that a parsed
// file saved, parsed and saved again comes out the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzQuiet.h"
#include "ZVIni.h"

namespace {

struct MemFile {
    int fd = memfd_create("ini", 0);
    ~MemFile() { close(fd); }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }
    std::string Read() const {
        std::string out;
        char buf[4096];
        ssize_t n;
        lseek(fd, 0, SEEK_SET);
        while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser reports every malformed line on stderr.
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemFile in;
    if (write(in.fd, data, size) != static_cast<ssize_t>(size)) return 0;
    ZVIni ini(in.Path().c_str());
    if (ini.Parse() != ZVIni::E_SUCCESS) return 0;

    // Names taken from the input: the first bytes as section, key and value.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string section = text.substr(0, 4), key = text.substr(size / 2, 3), value = text.substr(size / 3, 5);
    ini.GetInt(section.c_str(), key.c_str(), 0);
    ini.GetBool(section.c_str(), key.c_str(), false);
    ini.GetDouble(section.c_str(), key.c_str(), 0);
    ini.GetSetion(section.c_str());
    ini.Set(section.c_str(), key.c_str(), value.c_str());
    ini.Add(section.c_str(), key.c_str(), value.c_str());
    ini.Add(section.c_str(), value.c_str());
    ini.DeleteKey(section.c_str(), value.c_str());
    if (size % 3 == 0) ini.DeleteSection(section.c_str());

    MemFile first, second;
    if (ini.SaveToFile(first.Path().c_str()) != ZVIni::E_SUCCESS) abort();
    ZVIni again(first.Path().c_str());
    if (again.Parse() != ZVIni::E_SUCCESS) return 0;
    if (again.SaveToFile(second.Path().c_str()) != ZVIni::E_SUCCESS) abort();
    // The report goes to the descriptor itself: the stream is quieted.
    if (first.Read() != second.Read()) {
        static const char kChanged[] = "saved text changed on a second round\n";
        if (write(2, kChanged, sizeof kChanged - 1) < 0) abort();
        abort();
    }
    return 0;
}
