// Feeds arbitrary bytes to CIniFile::Load as a file, with the comment characters '#' (ZVClient.ini)
// and '@' (the tour files). A loaded document that Save can express must come back the same: saved,
// loaded and saved again, the two saved files are equal. Then the key operations run on it.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "MonideskBase/IniFile.h"

namespace {

std::string g_folder;

void RemoveFolder() {
    unlink((g_folder + "/first.ini").c_str());
    unlink((g_folder + "/second.ini").c_str());
    rmdir(g_folder.c_str());
}

// Save renames over its target, so it needs a real folder (memory-backed).
const std::string& Folder() {
    if (g_folder.empty()) {
        char name[] = "/dev/shm/fuzz_ini_file.XXXXXX";
        if (!mkdtemp(name)) abort();
        g_folder = name;
        atexit(RemoveFolder);
    }
    return g_folder;
}

std::string ReadAll(const std::string& path) {
    std::string out;
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) abort();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) out.append(buf, n);
    fclose(in);
    return out;
}

// What Save writes reads back as the same document, except for forms the file format cannot
// tell apart: a section without a name after the first (no header line), one without keys, a
// key without a name whose value is empty or opens a section or a comment line, or whose line holds '=' (it
// would read back as a name), and comment lines when the comment character is not the '#' that Load
// recognises.
bool Expressible(const CIniFile& ini) {
    bool first = true;
    for (const CIniFile::SSection& s : ini.Sections()) {
        if (s.name.empty() && (!first || s.keys.empty())) return false;
        if (ini.CommentChar() != '#' && !s.comment.empty()) return false;
        first = false;
        for (const CIniFile::SKey& k : s.keys) {
            if (ini.CommentChar() != '#' && !k.comment.empty()) return false;
            if (k.name.empty() && (k.value.empty() || k.value[0] == '[' || k.value[0] == '#' ||
                                   k.value.find('=') != std::string::npos ||
                                   k.trailingComment.find('=') != std::string::npos)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("ini", 0);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string input = "/proc/self/fd/" + std::to_string(fd);
    const std::string first = Folder() + "/first.ini", second = Folder() + "/second.ini";

    for (char commentChar : {'#', '@'}) {
        CIniFile ini;
        if (ini.Load(input.c_str(), commentChar) != 1) abort();
        if (Expressible(ini)) {
            if (ini.Save(first.c_str()) != 1) abort();
            CIniFile again;
            if (again.Load(first.c_str(), commentChar) != 1 || again.Save(second.c_str()) != 1) abort();
            if (ReadAll(first) != ReadAll(second)) {
                fprintf(stderr, "saved text changed on a second round\n");
                abort();
            }
        }

        // Names taken from the input.
        const std::string text(reinterpret_cast<const char*>(data), size);
        const std::string section = text.substr(0, 4), key = text.substr(size / 2, 3);
        const std::string value = text.substr(size / 3, 5);
        ini.GetString(section.c_str(), key.c_str(), "d");
        ini.GetInt(nullptr, key.c_str(), 7);
        ini.SetInt(section.c_str(), key.c_str(), static_cast<int>(size), value.c_str());
        ini.AddString(size % 2 ? nullptr : section.c_str(), value.c_str(), key.c_str(), nullptr);
        ini.AddInt(key.c_str(), section.c_str(), -1, value.c_str());
        if (ini.Save(first.c_str()) != 1) abort();
    }
    close(fd);
    return 0;
}
