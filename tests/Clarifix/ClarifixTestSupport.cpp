/*
 * Gives the tests an appender that records log lines in memory, paths to sample photographs, and a
 * generator and a comparison for pictures. The appender's write methods add to one list under a
 * mutex, and Take hands that list over and leaves it empty. Photo paths rest on PhotoDir, which
 * runs a Python script on first use and keeps the answer for the rest of the process.
 */
#include "ClarifixTestSupport.h"

#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace clarifixtest {

void CaptureAppender::WriteFormatted(const int& level, const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back({level, true, line});
}

void CaptureAppender::WriteText(const int& level, const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back({level, false, line});
}

std::vector<CaptureAppender::Line> CaptureAppender::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(m_lines, {});
}

bool HasTimePrefix(const std::string& line) {
    static const std::regex prefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
    return std::regex_search(line, prefix);
}

JYR_IET_PARAM Param(int type) {
    JYR_IET_PARAM p;
    memset(&p, 0, sizeof p);
    p.type = type;
    return p;
}

const std::string& PhotoDir() {
    static const std::string dir = [] {
        const zvtest::ProcessResult r = zvtest::RunProcess(
            {zvtest::Python(), zvtest::SourceDir() + "/tests/Clarifix/clarifix_reference.py", "--data-dir"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string out = r.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }();
    return dir;
}

std::string Photo(const char* name) {
    return PhotoDir() + "/" + name;
}

int MaxDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return -1;
    if (a.empty()) return 0;
    return int(cv::norm(a, b, cv::NORM_INF));
}

cv::Mat Pattern(int rows, int cols, int type) {
    cv::Mat out(rows, cols, type);
    const int channels = out.channels();
    for (int i = 0; i < rows; ++i) {
        uchar* p = out.ptr<uchar>(i);
        for (int j = 0; j < cols; ++j)
            for (int c = 0; c < channels; ++c) {
                // The base value lies in 20 to 219 and its inversion in 36 to 235, so no byte
                // touches 0 or 255. At i = 0, j = 0, c = 1 it is 70, which the block rule below
                // turns into 185.
                int v = (i * 7 + j * 3 + c * 50) % 200 + 20;
                if ((i / 9 + j / 13) % 3 == 0) v = 255 - v;
                p[j * channels + c] = uchar(v);
            }
    }
    return out;
}

}  // namespace clarifixtest
