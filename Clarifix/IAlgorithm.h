#pragma once
// Base of the enhancement algorithms. A request makes one object, hands it the region and the
// record, and reads the object's error when HandleData refuses.
#include "JYR_IET_SDK.h"
#include "logging/CLocalLogger.h"

#include <opencv2/core.hpp>

#include <string>

namespace qelvar::Clarifix {

inline constexpr const char* kLoggerName = "JYRIETSDK";
inline constexpr int kNotice = 1;
inline constexpr int kError = 3;

class IAlgorithm {
public:
    IAlgorithm();
    virtual ~IAlgorithm();
    IAlgorithm(const IAlgorithm&) = delete;
    IAlgorithm& operator=(const IAlgorithm&) = delete;

    virtual bool Initialize(int value);
    // Enhances src (the region, 8-bit) into *dst, a zero picture of src's size and type. The
    // base only checks its arguments: an empty src, a zero region side or mode, or a type out of
    // 0 to 9 gives "param is null." and IET_ERR_PARAM.
    virtual bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params);

    const std::string& ErrorText() const { return m_errorText; }
    int ErrorCode() const { return m_errorCode; }

protected:
    void SetError(const std::string& text, int code);

    std::string m_errorText;
    int m_errorCode = 0;
    logging::CLocalLogger m_logger;
};

}  // namespace qelvar::Clarifix
