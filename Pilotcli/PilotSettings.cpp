/*
 * Fills the login settings in two passes, environment first and command line second, so that the
 * later value overwrites the earlier one. Both passes hand name and value to Apply, which picks
 * the field and checks the port. The first failure ends loading and leaves the fields already set
 * as they are.
 */
#include "PilotSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char* const kPilotUsage =
    "usage: Pilotcli [--server ADDRESS] [--port PORT] [--user NAME] [--password DIGEST]\n"
    "  environment: PILOTCLI_SERVER, PILOTCLI_PORT, PILOTCLI_USER, PILOTCLI_PASSWORD\n";

namespace {

bool ParsePort(const std::string& text, int& port) {
    if (text.empty()) return false;
    // strtol reports overflow through errno but does not reset it on success, so it is cleared
    // first.
    errno = 0;
    char* end = nullptr;
    const long value = strtol(text.c_str(), &end, 10);
    // A nonzero *end means trailing text, as in "80x".
    if (errno || *end || value < 0 || value > 65535) return false;
    port = int(value);
    return true;
}

bool Apply(const std::string& name, const std::string& value, PilotSettings& s, std::string& error) {
    if (name == "server") {
        s.server = value;
    } else if (name == "port") {
        if (!ParsePort(value, s.port)) {
            error = "bad port: " + value;
            return false;
        }
    } else if (name == "user") {
        s.user = value;
    } else if (name == "password") {
        s.password = value;
    } else {
        error = "unknown option: --" + name;
        return false;
    }
    return true;
}

}  // namespace

bool LoadPilotSettings(int argc, const char* const* argv, const char* (*getEnv)(const char*),
                       PilotSettings& settings, std::string& error) {
    static const char* const kNames[] = {"server", "port", "user", "password"};
    static const char* const kEnv[] = {"PILOTCLI_SERVER", "PILOTCLI_PORT", "PILOTCLI_USER", "PILOTCLI_PASSWORD"};
    for (size_t i = 0; i < 4; ++i) {
        const char* value = getEnv ? getEnv(kEnv[i]) : nullptr;
        // A variable that is set but empty is still applied; an empty port then fails.
        if (value && !Apply(kNames[i], value, settings, error)) {
            error = std::string(kEnv[i]) + ": " + error;
            return false;
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            error = "unknown argument: " + arg;
            return false;
        }
        std::string name = arg.substr(2), value;
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            // Splits at the first '=', so a value may contain more of them. The value is copied
            // before the resize cuts it off: "port=80" becomes "port" and "80".
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            error = "missing value for " + arg;
            return false;
        }
        if (!Apply(name, value, settings, error)) return false;
    }
    return true;
}
