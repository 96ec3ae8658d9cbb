#pragma once
// The date-time picker's model, shared by its message handling and its painting.
#include "ZVGuiControlsInternal.h"

#include <vector>

namespace zvgui {

class DateTimeModel : public ControlModel {
public:
    DateTimeModel(HWND h, const CREATESTRUCTW* cs);
    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    enum class Field {
        kLiteral,
        kYear,
        kYear2,
        kMonth,
        kDay,
        kDayName,
        kHour24,
        kHour12,
        kMinute,
        kSecond,
        kAmPm
    };
    struct Part {
        Field field = Field::kLiteral;
        int width = 0;  // digits shown (0: as many as needed)
        std::wstring literal;
    };

    bool UpDown() const { return (style_ & DTS_UPDOWN) != 0; }
    void SetFormat(const std::wstring& format);
    std::wstring Format() const;
    std::wstring PartText(const Part& p) const;
    bool Editable(size_t i) const {
        return parts_[i].field != Field::kLiteral && parts_[i].field != Field::kDayName;
    }
    // Rolls the field by delta inside its range (no carry into the next field).
    void Roll(size_t i, int delta);
    void SetField(size_t i, int value);
    void Changed();
    void Clamp();
    RECT ButtonRect() const;
    int FieldAt(int x) const;
    void MoveField(int step);
    void TypeDigit(int digit);

    // Painting (ZVGuiDateTimePaint.cpp).
    void Paint();

    DWORD style_;
    SYSTEMTIME st_{};
    bool valid_ = true;
    std::vector<Part> parts_;
    std::wstring format_;
    size_t current_ = 0;
    int typed_ = -1;  // digits typed into the current field so far
    int typedCount_ = 0;
    HFONT font_ = nullptr;
    SYSTEMTIME min_{};
    SYSTEMTIME max_{};
    DWORD rangeFlags_ = 0;
};

}  // namespace zvgui
