#pragma once
// Shared pieces of the image-enhancement tests: a capturing appender, records, pictures and the
// scikit-image sample photographs.
#include "JYR_IET_SDK.h"
#include "logging/IAppender.h"

#include <opencv2/core.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace clarifixtest {

// Keeps every line it receives.
class CaptureAppender : public qelvar::logging::IAppender {
public:
    struct Line {
        int level;
        bool formatted;  // WriteFormatted (else WriteText)
        std::string text;
    };
    void WriteFormatted(const int& level, const std::string& line) override;
    void WriteText(const int& level, const std::string& line) override;
    std::vector<Line> Take();

private:
    std::mutex m_lock;
    std::vector<Line> m_lines;
};

// "YYYY-MM-DD hh:mm:ss.mmm " before every composed line.
constexpr size_t kTimePrefixLength = 24;
bool HasTimePrefix(const std::string& line);

// A record of that type, all else zero.
JYR_IET_PARAM Param(int type);

// Folder of scikit-image's sample photographs, asked of /usr/bin/python3 once.
const std::string& PhotoDir();
std::string Photo(const char* name);

// Largest difference of two pictures element by element; -1 when size or type differ.
int MaxDifference(const cv::Mat& a, const cv::Mat& b);
// A picture of gradients and a few edges, the same for the same arguments.
cv::Mat Pattern(int rows, int cols, int type = CV_8UC3);

}  // namespace clarifixtest
