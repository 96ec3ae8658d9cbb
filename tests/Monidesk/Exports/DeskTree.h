#pragma once
// A temporary module folder that holds links to the built deliverables, with libMonidesk.so
// loaded from it: the library, the client SDK and their side folders see the temporary folder as
// their own, so their logs and settings land there. The user's data folder points into it too.
#include <string>
#include <vector>

#include "zv_test_support.h"

class DeskTree {
public:
    // Links every entry of the build's bin folder except those named in leaveOut.
    explicit DeskTree(const std::vector<std::string>& leaveOut = {"zvipc"});
    ~DeskTree();
    // Module folder, with a trailing '/'.
    const std::string& Folder() const { return m_folder; }
    const std::string& DataFolder() const { return m_data; }
    // Loads libMonidesk.so from the folder; null (and a failed test) when it cannot.
    void* Load();
    // An export of the loaded library, as the function type F of its declaration.
    template <class F>
    F* Get(const char* name) const {
        return reinterpret_cast<F*>(Find(name));
    }

private:
    void* Find(const char* name) const;

    zvtest::TempDir m_dir;
    std::string m_folder;
    std::string m_data;
    void* m_module = nullptr;
};

// The export fn of the tree's library, typed by its declaration (which is not linked).
#define DESK_EXPORT(tree, fn) (tree).Get<decltype(fn)>(#fn)

// The exports of the library as the host knows them, one name a line.
std::vector<std::string> HostExportNames();

// Python's codecs read every file under the folder as GBK: what is not GBK and every line that is
// UTF-8 with more than ASCII (which GBK would read as other characters), and, when given, that no
// file holds the text (UTF-8 here, GBK in the files). Empty when all holds.
std::string GbkProblems(const std::string& folder, const std::string& mustHold = "");

// Deskhost run on a tree's module folder, its data folder as the user's: one command a line, one
// result line each.
class DeskHost {
public:
    // options: more of Deskhost's command-line options.
    DeskHost(const DeskTree& tree, const std::string& log, const std::vector<std::string>& options = {});
    // Sends a command and returns its result line (notifications in between are skipped).
    std::string Ask(const std::string& command);
    std::string Reply();
    // Ends the host; its exit code, -1 when it does not end in time.
    int Quit();

private:
    zvtest::ChildProcess m_child;
};
