#pragma once
// Where the console program logs in. Each value comes from its command-line option, else its
// environment variable, else the built-in default.
#include <string>

struct PilotSettings {
    std::string server = "127.0.0.1";
    int port = 10002;
    std::string user = "sysadmin";
    std::string password = "5c0e7a91f3d2b846a07e1c95d3f28b4e";  // the digest the platform expects
};

// Reads --server, --port, --user, --password (as "--opt value" or "--opt=value") and
// PILOTCLI_SERVER, PILOTCLI_PORT, PILOTCLI_USER, PILOTCLI_PASSWORD through `getEnv`.
// False with a reason in `error` for an unknown option, a missing value or a bad port.
bool LoadPilotSettings(int argc, const char* const* argv, const char* (*getEnv)(const char*),
                       PilotSettings& settings, std::string& error);

extern const char* const kPilotUsage;
