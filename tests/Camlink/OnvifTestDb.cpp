// The MariaDB server of a test program's ONVIF tests, started on first use.
#include "OnvifTestUtil.h"

#include <gtest/gtest.h>

namespace onviftest {

namespace {
MariaDb* g_db = nullptr;

class DbEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete g_db;
        g_db = nullptr;
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DbEnvironment);
}  // namespace

// Started on first use, stopped when the program's tests end.
MariaDb& TheDb() {
    if (!g_db) {
        g_db = new MariaDb;
        g_db->Start();
    }
    return *g_db;
}

}  // namespace onviftest
