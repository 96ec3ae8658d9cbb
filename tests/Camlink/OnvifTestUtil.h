#pragma once
// Shared by the ONVIF tests: a MariaDB server of their own (installed into a private folder under
// the build tree, on 127.0.0.1 and a free port, stopped by pid) with the camera's Profile table,
// and the fake ONVIF camera of tests/support on 127.0.0.2.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CameraTestUtil.h"
#include "zv_test_support.h"

namespace onviftest {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// One MariaDB server for a test program: user root, password "vxkq", database "zidav" with the
// Profile table.
class MariaDb {
public:
    bool Start() {
        if (m_port) return true;
        m_dir = std::string(ZV_TEST_BIN_DIR) + "/mariadb-" + std::to_string(getpid());
        // Bootstraps that run beside many others (tests in parallel) sometimes fail: a few tries.
        zvtest::ProcessResult install;
        for (int attempt = 0; attempt < 3 && install.exitCode != 0; ++attempt) {
            zvtest::RunProcess({"rm", "-rf", m_dir});
            install = zvtest::RunProcess(
                {"mariadb-install-db", "--no-defaults", "--datadir=" + m_dir + "/data", "--user=root",
                 "--auth-root-authentication-method=normal", "--skip-test-db", "--innodb-use-native-aio=0"},
                "", {}, 120000);
        }
        if (install.exitCode != 0) {
            m_error = "mariadb-install-db: " + install.out + install.err;
            return false;
        }
        // The port stays held until mariadbd, which binds with SO_REUSEADDR, takes it.
        m_held = std::make_unique<zvtest::HeldPort>();
        const int port = m_held->port();
        if (!m_server.Start({"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + m_dir + "/data", "--user=root",
                             "--port=" + std::to_string(port), "--bind-address=127.0.0.1", "--skip-name-resolve",
                             "--socket=" + m_dir + "/sock", "--pid-file=" + m_dir + "/pid", "--skip-log-bin",
                             "--innodb-buffer-pool-size=16M", "--innodb-use-native-aio=0",
                             "--log-error=" + m_dir + "/server.log"})) {
            m_error = "mariadbd did not start";
            return false;
        }
        bool up = m_server.WaitListening(port);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(zvtest::kPeerStartMs);
        while (up && Socket("select 1").exitCode != 0) {
            up = m_server.Wait(100) == -1 && std::chrono::steady_clock::now() < until;  // still running
        }
        if (!up) {
            m_error = "mariadbd: " + zvtest::ReadFile(m_dir + "/server.log");
            m_server.Stop();
            return false;
        }
        const auto setup = Socket(
            "CREATE OR REPLACE USER 'root'@'127.0.0.1' IDENTIFIED BY 'vxkq';"
            "GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;"
            "CREATE DATABASE zidav CHARACTER SET gbk;"
            "CREATE TABLE zidav.Profile (Type VARCHAR(64), SubType VARCHAR(64), AttrName VARCHAR(64), Value "
            "TEXT)"
            " CHARACTER SET gbk;"
            "ALTER USER 'root'@'localhost' IDENTIFIED BY 'vxkq';");
        if (setup.exitCode != 0) {
            m_error = "setup: " + setup.out + setup.err;
            return false;
        }
        m_port = port;
        return true;
    }
    void Stop() {
        if (m_server.pid() > 0) {
            kill(m_server.pid(), SIGTERM);
            m_server.Wait(30000);
            m_server.Stop();
        }
        if (!m_dir.empty()) zvtest::RunProcess({"rm", "-rf", m_dir});
        m_port = 0;
    }
    ~MariaDb() { Stop(); }
    int port() const { return m_port; }
    // Why Start failed.
    const std::string& error() const { return m_error; }
    // SQL through the mariadb client over TCP, as root; the output without column names.
    zvtest::ProcessResult Sql(const std::string& sql, bool binary = false) {
        std::vector<std::string> argv = {"mariadb",     "--no-defaults",
                                         "-h127.0.0.1", "-P" + std::to_string(m_port),
                                         "-uroot",      "-pvxkq",
                                         "-N",          "-B",
                                         "zidav",       "--default-character-set=gbk"};
        if (binary) argv.push_back("--raw");
        return zvtest::RunProcess(argv, sql);
    }
    // The rows of the camera's table, reset to the given (Type, SubType, Value) triples.
    bool Reset(const std::vector<std::vector<std::string>>& rows) {
        std::string sql = "DELETE FROM Profile;";
        for (const auto& r : rows)
            sql += "INSERT INTO Profile VALUES (" + Quote(r[0]) + "," + Quote(r[1]) + ",'Null'," +
                   Quote(r[2]) + ");";
        return Sql(sql).exitCode == 0;
    }
    // Value of a row as the mariadb client reads it (hex of its bytes), "" when missing.
    std::string ValueHex(const std::string& type, const std::string& subType) {
        auto r = Sql("SELECT HEX(Value) FROM Profile WHERE Type=" + Quote(type) +
                     " AND SubType=" + Quote(subType) + " AND AttrName='Null';");
        std::string out = r.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    int Count(const std::string& type, const std::string& subType) {
        auto r = Sql("SELECT COUNT(*) FROM Profile WHERE Type=" + Quote(type) +
                     " AND SubType=" + Quote(subType) + ";");
        return atoi(r.out.c_str());
    }
    // A text as a GBK literal, in hex: no byte of it is taken for a quote or an escape.
    static std::string Quote(const std::string& text) {
        return "_gbk X'" + Hex(text) + "'";
    }
    static std::string Hex(const std::string& bytes) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

private:
    zvtest::ProcessResult Socket(const std::string& sql) {
        return zvtest::RunProcess(
            {"mariadb", "--no-defaults", "-S", m_dir + "/sock", "-uroot", "--connect-timeout=2"}, sql, {},
            10000);
    }
    std::string m_dir;
    std::string m_error;
    std::unique_ptr<zvtest::HeldPort> m_held;
    zvtest::ChildProcess m_server;
    int m_port = 0;
};

// One H.264 clip for the program, and its Annex B stream to find delivered units in.
struct Clip {
    zvtest::TempDir dir;
    std::string mp4 = dir.File("clip.mp4");
    std::string annexB;
    bool ok = false;
    Clip() {
        // The RTSP server serves video and AAC audio.
        const std::string made = zvtest::CachedMedia(
            {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000", "-t", "10", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0",
             "-g", "25", "-c:a", "aac", "-shortest"},
            "mp4");
        const std::string h264 =
            made.empty() ? "" : zvtest::CachedMedia({"-i", made, "-map", "0:v", "-c", "copy", "-bsf:v",
                                                     "h264_mp4toannexb", "-f", "h264"},
                                                    "h264");
        std::error_code copied;
        ok = !h264.empty() &&
             std::filesystem::copy_file(made, mp4, std::filesystem::copy_options::overwrite_existing, copied);
        if (ok) annexB = zvtest::ReadFile(h264);
    }
};

inline Clip& TheClip() {
    static Clip clip;
    return clip;
}

// The program's MariaDB server, started on first use (OnvifTestDb.cpp).
MariaDb& TheDb();

// The fake camera on 127.0.0.2: its port, the control file that shapes its replies and the
// requests it logged.
class OnvifFake {
public:
    bool Start(const std::string& host = "127.0.0.2") {
        m_host = host;
        m_port =
            m_child.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/onvif_camera.py", "--host",
                                 host, "--data", zvtest::SourceDir() + "/tests/Camlink/data/onvif", "--log",
                                 m_dir.File("requests.jsonl"), "--control", m_dir.File("control.json")});
        return m_port > 0;
    }
    int port() const { return m_port; }
    const std::string& host() const { return m_host; }
    void Control(const std::string& json) { zvtest::WriteFile(m_dir.File("control.json"), json); }
    void ClearLog() { zvtest::WriteFile(m_dir.File("requests.jsonl"), ""); }
    // The logged requests, one JSON object a line.
    std::vector<std::string> Requests() { return Lines(zvtest::ReadFile(m_dir.File("requests.jsonl"))); }
    // Each request's op, error and body through python's json module, one "op\terror\tbody" line each
    // (body newlines as \n).
    std::vector<std::vector<std::string>> Decoded() {
        const std::string script =
            "import json,sys\n"
            "for line in open(sys.argv[1]):\n"
            "    r = json.loads(line)\n"
            "    print('\\t'.join([r['op'], r['error'] or '', r['path'], r['action'],"
            " r['body'].replace('\\n', '\\\\n')]))\n";
        auto r = zvtest::RunProcess({ZV_PYTHON, "-c", script, m_dir.File("requests.jsonl")});
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : Lines(r.out)) {
            std::vector<std::string> fields;
            size_t start = 0;
            for (int i = 0; i < 4; ++i) {
                size_t tab = line.find('\t', start);
                fields.push_back(line.substr(start, tab - start));
                start = tab + 1;
            }
            fields.push_back(line.substr(start));
            out.push_back(fields);
        }
        return out;
    }
    void Stop() { m_child.Stop(); }
    ~OnvifFake() { Stop(); }

private:
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_child;
    std::string m_host;
    int m_port = 0;
};

}  // namespace onviftest
