// Pilotcli: a console load test of the client SDK. Logs in, then takes commands on stdin.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "ConsolePrint.h"
#include "PilotSettings.h"
#include "TestClient.h"
#include "ZVOSUtil.h"
#include "ZVWin32CodePage.h"

namespace {

using pilotcli::Print;

void PrintHelp() {
    Print("Command list:\n");
    Print(ZV_A("help/h/?:               显示命令列表.\n"));
    Print(ZV_A("test\t\t\t\t\t  测试\n"));
    Print(ZV_A("stop\t\t\t\t\t  停止测试\n"));
    Print(ZV_A("dump\t\t\t\t\t  获取dump\n"));
}

void DispatchCommand(const std::string& command) {
    if (command == "h") {
        PrintHelp();
    } else if (command == "c") {
        if (system("clear") != 0) {
            // Without a terminal there is nothing to clear.
        }
    } else if (command == "dump") {
    } else if (command == "test") {
        g_pTestClient->StartTest();
    } else if (command == "stop") {
        g_pTestClient->StopTest();
    } else {
        Print("can not find cmd!");
    }
}

// Polls stdin every 100 ms; at its end it keeps polling, since only "q" ends the program.
void CommandLoop() {
    std::string line;
    for (;;) {
        ZVSleep(100);
        if (!std::getline(std::cin, line)) {
            // Both flags: stdio keeps its end-of-file mark until cleared.
            std::cin.clear();
            clearerr(stdin);
            continue;
        }
        if (line.empty()) continue;
        if (line == "q") break;
        DispatchCommand(line);
    }
}

}  // namespace

int main(int argc, char** argv) {
    PilotSettings settings;
    std::string error;
    auto env = [](const char* name) -> const char* { return getenv(name); };
    if (!LoadPilotSettings(argc, argv, env, settings, error)) {
        fprintf(stderr, "%s\n%s", error.c_str(), kPilotUsage);
        return 2;
    }
    try {
        g_pTestClient = new CTestClient(settings);
        g_pTestClient->StartLogin();
        CommandLoop();
        g_pTestClient->Shutdown();
    } catch (...) {
        Print(ZV_A("客户端启动异常\n"));
        exit(1);
    }
    return 0;
}
