// Second process for the ZVProcessMutex tests: takes the named lock, says "locked", and holds
// it until a line arrives on standard input (or the process is killed).
#include <cstdio>
#include <iostream>
#include <string>

#include "ZVMutex.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    ZVProcessMutex mutex(argv[1]);
    mutex.Lock();
    printf("locked\n");
    fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    mutex.Unlock();
    printf("unlocked\n");
    return 0;
}
