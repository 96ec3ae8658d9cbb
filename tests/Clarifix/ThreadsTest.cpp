// Requests from several threads at once: deblurring shares FFTW's planner and threads, and every
// request writes the library's last error and logger.
#include "ClarifixTestSupport.h"
#include "JYR_IET_SDK.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

TEST(ClarifixThreads, FourThreadsDeblurAtOnceAsOneDoesAlone) {
    zvtest::TempDir dir;
    const std::string picture = dir.File("in.png");
    ASSERT_TRUE(cv::imwrite(picture, clarifixtest::Pattern(40, 56)));
    ASSERT_EQ(JYR_IET_Init(0, ""), IET_OK);

    struct Job {
        double length, angle;
        std::string alone;
    };
    std::vector<Job> jobs = {{3, 0, ""}, {5, 30, ""}, {4, 100, ""}, {6, -45, ""}};
    for (size_t i = 0; i < jobs.size(); ++i) {
        JYR_IET_PARAM p = clarifixtest::Param(IET_ALG_DEBLUR);
        p.blurLength = jobs[i].length;
        p.blurAngle = jobs[i].angle;
        const std::string out = dir.File("alone" + std::to_string(i) + ".png");
        ASSERT_EQ(JYR_IET_ImageDetect(picture.c_str(), out.c_str(), 2, 3, 50, 36, 3, p), IET_OK);
        jobs[i].alone = zvtest::ReadFile(out);
    }

    constexpr int kRounds = 3;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] {
            JYR_IET_PARAM p = clarifixtest::Param(IET_ALG_DEBLUR);
            p.blurLength = jobs[i].length;
            p.blurAngle = jobs[i].angle;
            for (int round = 0; round < kRounds; ++round) {
                const std::string out =
                    dir.File("t" + std::to_string(i) + "_" + std::to_string(round) + ".png");
                if (JYR_IET_ImageDetect(picture.c_str(), out.c_str(), 2, 3, 50, 36, 3, p) != IET_OK ||
                    zvtest::ReadFile(out) != jobs[i].alone)
                    ++failures;
                // A failing request beside the others: the last error is shared.
                JYR_IET_ImageDetect(picture.c_str(), out.c_str(), 0, 0, 0, 0, 3, p);
                (void)JYR_IET_GetLastErrorMsg();
            }
        });
    // Clean-up meanwhile only releases FFTW's threads when no transform is planned.
    std::thread cleaner([&] {
        while (!done.load()) {
            JYR_IET_CleanUp();
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads) t.join();
    done = true;
    cleaner.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_STREQ(JYR_IET_GetLastErrorMsg(), "SubImage size is not right!");
    JYR_IET_CleanUp();
}

TEST(ClarifixThreads, CleanUpReleasesTheTransformThreads) {
    zvtest::TempDir dir;
    const std::string picture = dir.File("in.png"), out = dir.File("out.png");
    ASSERT_TRUE(cv::imwrite(picture, clarifixtest::Pattern(64, 64)));
    const int before = zvtest::ThreadCount();
    JYR_IET_PARAM p = clarifixtest::Param(IET_ALG_DEBLUR);
    p.blurLength = 5;
    ASSERT_EQ(JYR_IET_ImageDetect(picture.c_str(), out.c_str(), 0, 0, 64, 64, 3, p), IET_OK);
    EXPECT_GT(zvtest::ThreadCount(), before);  // FFTW keeps its workers between transforms
    JYR_IET_CleanUp();
    // The workers end on their own once told to: wait for them, with a bound.
    for (int i = 0; i < 500 && zvtest::ThreadCount() > before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zvtest::ThreadCount(), before);
}
