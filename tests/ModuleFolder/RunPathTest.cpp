// Every ELF file of the module folder, read with binutils' readelf and loaded by the system's ldd
// from a copy of the folder: library search paths start at the file's own folder and stay inside
// the module folder, so a copied bin/ never reaches back into the build tree or the folder above.
#include "ModuleFolderCopy.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool IsElf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string(magic, 4) == "\x7f" "ELF";
}

std::vector<fs::path> ElfFiles(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && IsElf(e.path())) out.push_back(e.path());
    return out;
}

// The RUNPATH and RPATH entries of the dynamic section as readelf prints them.
std::vector<std::string> SearchPaths(const fs::path& file, std::string* kinds) {
    const auto r = zvtest::RunProcess({"readelf", "-d", file.string()});
    EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    std::vector<std::string> paths;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const bool runpath = line.find("(RUNPATH)") != std::string::npos;
        if (!runpath && line.find("(RPATH)") == std::string::npos) continue;
        *kinds += runpath ? "RUNPATH " : "RPATH ";
        const size_t open = line.find('['), close = line.rfind(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream list(line.substr(open + 1, close - open - 1));
        for (std::string entry; std::getline(list, entry, ':');) paths.push_back(entry);
    }
    return paths;
}

// Where the system's loader cache has a library.
fs::path SystemLibrary(const std::string& name) {
    const auto r = zvtest::RunProcess({"/sbin/ldconfig", "-p"});
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t arrow = line.find(" => ");
        if (line.find(name + " ") != std::string::npos && arrow != std::string::npos) return line.substr(arrow + 4);
    }
    return {};
}

bool Inside(const fs::path& p, const fs::path& root) {
    const std::string a = p.lexically_normal().string() + "/", b = root.lexically_normal().string() + "/";
    return a.rfind(b, 0) == 0;
}

TEST(ModuleFolder, SearchPathsStartAtTheFileAndStayInTheModuleFolder) {
    const fs::path bin = fs::path(ZV_TEST_BIN_DIR).lexically_normal();
    const std::vector<fs::path> files = ElfFiles(bin);
    ASSERT_FALSE(files.empty()) << bin;
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.string());
        std::string kinds;
        const std::vector<std::string> paths = SearchPaths(f, &kinds);
        EXPECT_EQ(kinds.find("RPATH "), std::string::npos) << "DT_RPATH would be searched before LD_LIBRARY_PATH";
        for (const std::string& p : paths) {
            ASSERT_EQ(p.rfind("$ORIGIN", 0), 0u) << "an absolute or relative run path: " << p;
            const std::string rest = p.substr(7);
            ASSERT_TRUE(rest.empty() || rest[0] == '/') << p;
            const fs::path resolved = f.parent_path() / fs::path(rest.empty() ? "." : rest.substr(1));
            EXPECT_TRUE(Inside(resolved, bin)) << p << " leaves the module folder: " << resolved;
        }
    }
}

// ldd resolves each file's libraries as the loader will: from a copy, none comes from the build tree
// (or the folder above the copy), and none is missing.
TEST(ModuleFolder, ACopiedFolderLoadsItsLibrariesFromItself) {
    const fs::path bin = fs::path(ZV_TEST_BIN_DIR).lexically_normal();
    const fs::path build = fs::path(ZV_TEST_BUILD_DIR).lexically_normal();
    zvtest::TempDir dir;
    const fs::path copy = fs::path(dir.path()) / "bin";
    zvtest::CopyModuleFolder(bin, copy);
    // The system's SQLite library planted above the copy, where "$ORIGIN/.." of a file in bin/ looks.
    const fs::path sqlite = SystemLibrary("libsqlite3.so.0");
    ASSERT_FALSE(sqlite.empty());
    fs::copy_file(sqlite, dir.File("libsqlite3.so.0"));
    const std::vector<fs::path> files = ElfFiles(copy);
    ASSERT_FALSE(files.empty());
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.string());
        const auto r = zvtest::RunProcess({"ldd", f.string()});
        std::istringstream lines(r.out + r.err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.find("not found"), std::string::npos) << line;
            const size_t arrow = line.find("=> /");
            if (arrow == std::string::npos) continue;
            const fs::path lib(line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3));
            EXPECT_FALSE(Inside(lib, build)) << "from the build tree: " << line;
            EXPECT_TRUE(!Inside(lib, dir.path()) || Inside(lib, copy)) << "from above the copy: " << line;
        }
    }
}

}  // namespace
