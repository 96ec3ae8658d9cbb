#pragma once
// A temporary module folder holding copies of the test doubles under the names the loaders
// look for. Copies (not links) make every tree's libraries fresh modules with their own state.
#include "zv_test_support.h"

#include <string>

class ModuleTree {
public:
    ModuleTree();
    // Module folder, with a trailing '/'.
    const std::string& Folder() const { return m_folder; }
    // Copies the file to the path below the module folder, making its folders.
    std::string Put(const char* source, const std::string& relative);
    // A copied library finds the libraries it links only beside itself (run path $ORIGIN), as in
    // an installed folder. For a tree that does not hold them, this loads those of the build's
    // module folder, and the system's by name (they all stay loaded), so that the copy finds them
    // loaded.
    static void LoadLinkedLibraries(const char* library);
    std::string PutText(const std::string& relative, const std::string& text);

private:
    zvtest::TempDir m_dir;
    std::string m_folder;
};

// Points the user's data folder (and HOME) at a fresh folder for the object's life: Init opens the
// local database there.
class DataHome {
public:
    DataHome();

private:
    zvtest::TempDir m_dir;
};

// dlsym on an already loaded module, failing the test when absent.
void* Sym(void* module, const char* name);
// The path of the loaded module that holds the address.
std::string ModuleFileOf(const void* address);
