// ZV_DeleteLocalRecordFileRecord removes a recording only when the local index holds exactly its
// path: the index is read and written with the sqlite3 shell, the files checked with sha256sum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "DeskTree.h"
#include "Exports/MonideskApi.h"
#include "Vmsclient/VmsclientError.h"

namespace {

std::string Sha256(const std::string& path) {
    const zvtest::ProcessResult r = zvtest::RunProcess({"sha256sum", path});
    return r.exitCode == 0 ? r.out.substr(0, 64) : "missing";
}

std::string Sql(const std::string& db, const std::string& sql) {
    const zvtest::ProcessResult r = zvtest::RunProcess({"sqlite3", db, sql});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string IndexRow(const std::string& path) {
    return "INSERT INTO ZVLocalRecordFileIndex VALUES(1,1,3,2,'" + path +
           "','2026-01-01 10:00:00','2026-01-01 10:01:00',6,0,1,0);";
}

TEST(MonideskDelete, OnlyARecordingTheIndexHoldsGoesAndNothingElseIsTouched) {
    DeskTree tree;
    ASSERT_NE(tree.Load(), nullptr);
    auto remove = DESK_EXPORT(tree, ZV_DeleteLocalRecordFileRecord);
    const std::string folder = tree.DataFolder() + "/rec";
    std::filesystem::create_directories(folder + "/sub");
    const std::string recorded = folder + "/1_3_2_202601011000.qrf";
    const std::string kept = folder + "/1_3_2_202601011100.qrf";
    const std::string outside = folder + "/notes.txt";
    zvtest::WriteFile(recorded, "QRF-one");
    zvtest::WriteFile(kept, "QRF-two");
    zvtest::WriteFile(outside, "outside");
    const std::string link = folder + "/link.qrf";
    ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
    const std::string sums = Sha256(recorded) + Sha256(kept) + Sha256(outside);

    // Before the client SDK runs nothing is looked up or deleted.
    EXPECT_EQ(remove(recorded.c_str()), VMS_NOT_INITIALISED);
    EXPECT_EQ(Sha256(recorded) + Sha256(kept) + Sha256(outside), sums);

    ASSERT_EQ(DESK_EXPORT(tree, ZV_Init)(0), 1);
    const std::string db = tree.DataFolder() + "/ZV_PlatSDK.db";
    Sql(db, IndexRow(recorded) + IndexRow(kept));

    struct Case {
        std::string path;
        int result;
    };
    const Case refused[] = {
        {outside, VMS_BAD_ARGUMENT},                                    // a file the index does not hold
        {folder + "/sub/../1_3_2_202601011100.qrf", VMS_BAD_ARGUMENT},  // another spelling of a held path
        {link, VMS_BAD_ARGUMENT},                                       // a link to a held recording
        {"", VMS_BAD_ARGUMENT},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(remove(c.path.c_str()), c.result) << c.path;
        EXPECT_EQ(Sha256(recorded) + Sha256(kept) + Sha256(outside), sums) << c.path;
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(Sql(db, "SELECT count(*) FROM ZVLocalRecordFileIndex;"), "2\n") << c.path;
    }

    EXPECT_EQ(remove(recorded.c_str()), VMS_OK);
    EXPECT_FALSE(std::filesystem::exists(recorded));
    EXPECT_EQ(Sql(db, "SELECT szFileName FROM ZVLocalRecordFileIndex;"), kept + "\n");
    EXPECT_EQ(Sha256(kept) + Sha256(outside), sums.substr(64));
    // Gone from the index: a second call refuses.
    EXPECT_EQ(remove(recorded.c_str()), VMS_BAD_ARGUMENT);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

}  // namespace
