// Date-time pickers: a SYSTEMTIME shown through a format of fields ("HH:mm:ss", the short date
// "yyyy/M/d" ...), one field selected at a time; the arrows and the up-down buttons roll the
// selected field inside its range without carrying into the next, digits type into it, and each
// change reaches the parent as DTN_DATETIMECHANGE. The window text is the displayed text.
#include "ZVGuiDateTimeInternal.h"

#include <algorithm>
#include <cstdio>

namespace zvgui {

namespace {

// Turns a format string into a list of parts and keeps one time value, st_, which those parts show
// and edit. SetFormat builds the list and PartText renders one part for the window text, the hit
// test and the painting alike, so the three agree. Input that edits a field ends in Roll or
// SetField, which change st_, then call Clamp to make the date possible again and Changed to
// repaint and tell the parent. Messages that set the time or the range call Clamp but not Changed,
// so they send no DTN_DATETIMECHANGE.
constexpr int kButtonWidth = 16;

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not, because a century counts only when
// 400 divides it.
bool Leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysIn(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1 to 12 gets 31 here, before it could index past the table.
    if (m < 1 || m > 12) return 31;
    return m == 2 && Leap(y) ? 29 : days[m - 1];
}

// 0 Sunday .. 6 Saturday.
int DayOfWeek(int y, int m, int d) {
    // Offsets per month for the sum below, January first.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as part of the year before, so that a leap day falls at the end
    // of the counted year and only shifts the months after it.
    if (m < 3) y -= 1;
    // For 2024/3/1 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday. The
    // (m + 11) % 12 turns month 1 into index 0.
    return (y + y / 4 - y / 100 + y / 400 + t[(m + 11) % 12] + d) % 7;
}

// Packs a time into one number that sorts as the times do, for the range checks in Clamp. It is
// not a count of seconds: months take 13 slots and days 32, enough for their largest values.
// Weekday and milliseconds are left out. The result outgrows 32 bits, hence the long long.
long long Key(const SYSTEMTIME& t) {
    return ((((static_cast<long long>(t.wYear) * 13 + t.wMonth) * 32 + t.wDay) * 24 + t.wHour) * 60 +
            t.wMinute) *
               60 +
           t.wSecond;
}

// The month is tested before DaysIn uses it. The weekday is not checked, since Clamp works it out
// again from the date.
bool ValidTime(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysIn(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

}  // namespace

DateTimeModel::DateTimeModel(HWND h, const CREATESTRUCTW* cs) : ControlModel(h) {
    style_ = cs ? static_cast<DWORD>(cs->style) : 0;
    GetLocalTime(&st_);
    // The picker works in whole seconds; DTM_SETSYSTEMTIME drops the milliseconds too.
    st_.wMilliseconds = 0;
    // DTS_TIMEFORMAT is more than one bit and includes DTS_UPDOWN, so the whole mask must match. A
    // plain & would take a date picker with up-down buttons for a time picker.
    if ((style_ & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) {
        SetFormat(L"H:mm:ss");
    } else if (style_ & DTS_LONGDATEFORMAT) {
        SetFormat(L"yyyy'年'M'月'd'日'");
    } else {
        SetFormat(L"yyyy/M/d");
    }
    format_.clear();
}

// Cuts the format into runs of one repeated letter, quoted text and other characters. "HH:mm:ss"
// gives five parts: a two-digit hour, ":", a two-digit minute, ":" and a two-digit second. The
// parts are rebuilt from nothing, so current_ and the typed digits are reset as well.
void DateTimeModel::SetFormat(const std::wstring& format) {
    parts_.clear();
    size_t i = 0;
    while (i < format.size()) {
        const wchar_t c = format[i];
        if (c == L'\'') {
            const size_t end = format.find(L'\'', i + 1);
            Part p;
            // Quoted text is taken as it stands, so letters such as d in it are not read as
            // fields. A quote that is never closed runs to the end of the format.
            p.literal = format.substr(i + 1, (end == std::wstring::npos ? format.size() : end) - i - 1);
            if (!p.literal.empty()) parts_.push_back(p);
            i = end == std::wstring::npos ? format.size() : end + 1;
            continue;
        }
        size_t n = 1;
        while (i + n < format.size() && format[i + n] == c) ++n;
        Part p;
        switch (c) {
            case L'y':
                // One or two y show the last two digits of the year, three or more show all four.
                p.field = n <= 2 ? Field::kYear2 : Field::kYear;
                p.width = n <= 2 ? 2 : 4;
                break;
            case L'M':
                p.field = Field::kMonth;
                p.width = static_cast<int>(std::min<size_t>(n, 2));
                break;
            case L'd':
                // Three or more d mean the weekday name, which Editable leaves out because it
                // follows from the date.
                p.field = n >= 3 ? Field::kDayName : Field::kDay;
                p.width = static_cast<int>(std::min<size_t>(n, 2));
                break;
            case L'H':
                p.field = Field::kHour24;
                p.width = static_cast<int>(std::min<size_t>(n, 2));
                break;
            case L'h':
                p.field = Field::kHour12;
                p.width = static_cast<int>(std::min<size_t>(n, 2));
                break;
            case L'm':
                p.field = Field::kMinute;
                p.width = static_cast<int>(std::min<size_t>(n, 2));
                break;
            case L's':
                p.field = Field::kSecond;
                p.width = static_cast<int>(std::min<size_t>(n, 2));
                break;
            case L't':
                p.field = Field::kAmPm;
                break;
            default:
                p.literal = format.substr(i, n);
                break;
        }
        // Neighbouring literals join.
        if (p.field == Field::kLiteral && !parts_.empty() && parts_.back().field == Field::kLiteral) {
            parts_.back().literal += p.literal;
        } else {
            parts_.push_back(p);
        }
        i += n;
    }
    format_ = format;
    // Selection starts at the first editable field. If there is none, current_ falls back to 0,
    // which may be a literal or, with an empty format, no part at all, so Roll and TypeDigit check
    // both cases themselves.
    current_ = 0;
    while (current_ < parts_.size() && !Editable(current_)) ++current_;
    if (current_ >= parts_.size()) current_ = 0;
    typedCount_ = 0;
}

std::wstring DateTimeModel::PartText(const Part& p) const {
    wchar_t buf[32];
    auto num = [&](int v, int width) {
        // Pads with zeros to the width: 7 becomes "07" at width 2 and "7" at width 1. A larger
        // value is never cut, so 12 at width 1 is still "12".
        if (width >= 2) {
            swprintf(buf, 32, L"%0*d", width, v);
        } else {
            swprintf(buf, 32, L"%d", v);
        }
        return std::wstring(buf);
    };
    switch (p.field) {
        case Field::kLiteral:
            return p.literal;
        case Field::kYear:
            return num(st_.wYear, 4);
        case Field::kYear2:
            return num(st_.wYear % 100, 2);
        case Field::kMonth:
            return num(st_.wMonth, p.width);
        case Field::kDay:
            return num(st_.wDay, p.width);
        case Field::kDayName: {
            static const wchar_t* names[] = {L"星期日", L"星期一", L"星期二", L"星期三",
                                             L"星期四", L"星期五", L"星期六"};
            // The weekday comes from the date itself, not from st_.wDayOfWeek.
            return names[DayOfWeek(st_.wYear, st_.wMonth, st_.wDay)];
        }
        case Field::kHour24:
            return num(st_.wHour, p.width);
        case Field::kHour12:
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            return num(st_.wHour % 12 == 0 ? 12 : st_.wHour % 12, p.width);
        case Field::kMinute:
            return num(st_.wMinute, p.width);
        case Field::kSecond:
            return num(st_.wSecond, p.width);
        case Field::kAmPm:
            return st_.wHour < 12 ? L"AM" : L"PM";
    }
    return std::wstring();
}

std::wstring DateTimeModel::Format() const {
    std::wstring s;
    for (const Part& p : parts_) s += PartText(p);
    return s;
}

// Adds delta to one field of st_, then lets Clamp repair the date and Changed report it. Literals,
// weekday names and an index past the end are ignored without a notification.
void DateTimeModel::Roll(size_t i, int delta) {
    if (i >= parts_.size() || !Editable(i)) return;
    auto wrap = [](int v, int lo, int hi) {
        const int span = hi - lo + 1;
        // The remainder is made positive before the second %, since C++ gives a negative one for
        // negative input. Minute 0 rolled by -1 gives (-1 + 60) % 60 = 59; month 12 rolled by 1
        // gives 1 + 12 % 12 = 1.
        return lo + ((v - lo) % span + span) % span;
    };
    switch (parts_[i].field) {
        case Field::kYear:
        case Field::kYear2:
            // The year stops at its limits instead of wrapping round.
            st_.wYear = static_cast<WORD>(std::clamp(st_.wYear + delta, 1601, 9999));
            break;
        case Field::kMonth:
            st_.wMonth = static_cast<WORD>(wrap(st_.wMonth + delta, 1, 12));
            break;
        case Field::kDay:
            st_.wDay = static_cast<WORD>(wrap(st_.wDay + delta, 1, DaysIn(st_.wYear, st_.wMonth)));
            break;
        case Field::kHour24:
            st_.wHour = static_cast<WORD>(wrap(st_.wHour + delta, 0, 23));
            break;
        case Field::kHour12: {
            const int half = st_.wHour >= 12 ? 12 : 0;
            // Rolls within the same half of the day: 23 is 11 PM, and one step up gives 12 + 0 =
            // 12, which is noon and still PM.
            st_.wHour = static_cast<WORD>(half + wrap(st_.wHour % 12 + delta, 0, 11));
            break;
        }
        case Field::kMinute:
            st_.wMinute = static_cast<WORD>(wrap(st_.wMinute + delta, 0, 59));
            break;
        case Field::kSecond:
            st_.wSecond = static_cast<WORD>(wrap(st_.wSecond + delta, 0, 59));
            break;
        case Field::kAmPm:
            // With only two values, up and down do the same: the hour moves by twelve, so 9
            // becomes 21 and 21 becomes 9.
            st_.wHour = static_cast<WORD>((st_.wHour + 12) % 24);
            break;
        default:
            return;
    }
    Clamp();
    Changed();
}

// Sets one field from typed digits, forcing the value into the field's range instead of refusing
// it. The index is not checked here; TypeDigit does that before calling.
void DateTimeModel::SetField(size_t i, int value) {
    switch (parts_[i].field) {
        case Field::kYear:
            st_.wYear = static_cast<WORD>(std::clamp(value, 1601, 9999));
            break;
        case Field::kYear2:
            // Only the last two digits change and the century stays: 5 typed in 2024 gives 2005.
            st_.wYear = static_cast<WORD>(st_.wYear - st_.wYear % 100 + std::clamp(value, 0, 99));
            break;
        case Field::kMonth:
            st_.wMonth = static_cast<WORD>(std::clamp(value, 1, 12));
            break;
        case Field::kDay:
            st_.wDay = static_cast<WORD>(std::clamp(value, 1, DaysIn(st_.wYear, st_.wMonth)));
            break;
        case Field::kHour24:
            st_.wHour = static_cast<WORD>(std::clamp(value, 0, 23));
            break;
        case Field::kHour12:
            // The half of the day is kept, and 12 counts as 0 within it: 12 gives hour 0 in the
            // morning and hour 12 in the afternoon.
            st_.wHour = static_cast<WORD>((st_.wHour >= 12 ? 12 : 0) + std::clamp(value, 1, 12) % 12);
            break;
        case Field::kMinute:
            st_.wMinute = static_cast<WORD>(std::clamp(value, 0, 59));
            break;
        case Field::kSecond:
            st_.wSecond = static_cast<WORD>(std::clamp(value, 0, 59));
            break;
        default:
            return;
    }
    Clamp();
    Changed();
}

// Makes st_ consistent after a change, and the order matters. First the day is cut to the month's
// length, so 2024/2/29 moved to 2025 becomes 2025/2/28. Then the limits that are switched on
// replace a time outside them. The weekday comes last, because either step may have changed the
// date.
void DateTimeModel::Clamp() {
    st_.wDay = static_cast<WORD>(std::min<int>(st_.wDay, DaysIn(st_.wYear, st_.wMonth)));
    if ((rangeFlags_ & GDTR_MIN) && Key(st_) < Key(min_)) st_ = min_;
    if ((rangeFlags_ & GDTR_MAX) && Key(st_) > Key(max_)) st_ = max_;
    st_.wDayOfWeek = static_cast<WORD>(DayOfWeek(st_.wYear, st_.wMonth, st_.wDay));
}

void DateTimeModel::Changed() {
    // An edit gives a picker that was set to "no date" a value again.
    valid_ = true;
    InvalidateRect(hwnd, nullptr, TRUE);
    NMDATETIMECHANGE nm{};
    nm.dwFlags = static_cast<DWORD>(GDT_VALID);
    nm.st = st_;
    // The parent is told last, when st_, valid_ and the repaint request are already in place, so
    // it can query the picker from its handler.
    SendNotify(hwnd, DTN_DATETIMECHANGE, &nm.nmhdr);
}

RECT DateTimeModel::ButtonRect() const {
    RECT c{};
    GetClientRect(hwnd, &c);
    // The max keeps the left edge at 0 in a control narrower than the button.
    return RECT{std::max(0, static_cast<int>(c.right) - kButtonWidth), 0, c.right, c.bottom};
}

int DateTimeModel::FieldAt(int x) const {
    // Must be the same start as in Paint, and the widths are added up in the same way; otherwise a
    // click would pick a different field from the one drawn under it. The result may be a literal,
    // so the caller still asks Editable. Returns -1 when x is outside the text.
    int left = 3;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const int w = TextWidth(font_, PartText(parts_[i]));
        if (x >= left && x < left + w) return static_cast<int>(i);
        left += w;
    }
    return -1;
}

void DateTimeModel::MoveField(int step) {
    if (parts_.empty()) return;
    size_t i = current_;
    for (size_t k = 0; k < parts_.size(); ++k) {
        // A step of -1 becomes a huge unsigned number, but the sum wraps round to i + size - 1, so
        // the index stays right. With "yyyy/M/d" (parts 0 to 4, the slashes at 1 and 3), a right
        // step from 0 skips 1 and stops at 2, and a left step from 0 goes to 4.
        i = (i + parts_.size() + static_cast<size_t>(step)) % parts_.size();
        if (Editable(i)) break;
    }
    if (Editable(i)) current_ = i;
    // A new field must start with a fresh number, not go on with digits typed into the last one.
    typedCount_ = 0;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void DateTimeModel::TypeDigit(int digit) {
    if (current_ >= parts_.size() || !Editable(current_)) return;
    const int width = parts_[current_].field == Field::kYear ? 4 : 2;
    // typed_ keeps the raw digits, not the clamped result. In a day field, 0 sets day 1, but a
    // following 5 still makes 0 * 10 + 5 = 5. In a four-digit year, 2, 20 and 202 are held at 1601
    // until the fourth digit gives, say, 2025.
    typed_ = typedCount_ == 0 ? digit : typed_ * 10 + digit;
    ++typedCount_;
    SetField(current_, typed_);
    // Once the field is full the next digit starts over in the same field: 4, 5, 7 in the minutes
    // give 4, 45, 7.
    if (typedCount_ >= width) typedCount_ = 0;
}

LRESULT DateTimeModel::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_GETDLGCODE:
            // Keeps a dialog from using the arrow keys to move between its controls.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            InvalidateRect(hwnd, nullptr, TRUE);
            SendBareNotify(hwnd, NM_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // A half-typed number does not survive losing the focus.
            typedCount_ = 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            SendBareNotify(hwnd, NM_KILLFOCUS);
            return 0;
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_GETTEXT:
            return CopyOut(Format(), reinterpret_cast<void*>(lParam), static_cast<int>(wParam), false);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(Format().size());
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (GetFocus() != hwnd) SetFocus(hwnd);
            // SetFocus and the notification it causes run the parent's code, which may destroy
            // this window, so nothing more is done with it then.
            if (Dead()) return 0;
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const RECT b = ButtonRect();
            // The button is tested before the fields, because FieldAt does not stop at the button
            // and a long text can reach under it.
            if (PtInRect(&b, pt)) {
                if (UpDown()) {
                    // The upper half rolls up, the lower half down.
                    Roll(current_, pt.y < (b.top + b.bottom) / 2 ? 1 : -1);
                } else {
                    // The drop-down calendar: announced and closed again; the date is edited in
                    // its fields.
                    SendBareNotify(hwnd, DTN_DROPDOWN);
                    if (!Dead()) SendBareNotify(hwnd, DTN_CLOSEUP);
                }
                return 0;
            }
            const int f = FieldAt(pt.x);
            if (f >= 0 && Editable(static_cast<size_t>(f))) {
                current_ = static_cast<size_t>(f);
                typedCount_ = 0;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        }
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_UP:
                    Roll(current_, 1);
                    break;
                case VK_DOWN:
                    Roll(current_, -1);
                    break;
                case VK_LEFT:
                    MoveField(-1);
                    break;
                case VK_RIGHT:
                    MoveField(1);
                    break;
                case VK_F4:
                    if (!UpDown()) {
                        SendBareNotify(hwnd, DTN_DROPDOWN);
                        if (!Dead()) SendBareNotify(hwnd, DTN_CLOSEUP);
                    }
                    break;
                default:
                    break;
            }
            return 0;
        case WM_CHAR:
            // Characters other than digits are swallowed.
            if (wParam >= '0' && wParam <= '9') TypeDigit(static_cast<int>(wParam - '0'));
            return 0;
        case WM_ENABLE:
        case WM_SIZE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            // Paint fills the whole client area, so erasing first would only add flicker.
            return TRUE;

        case DTM_GETSYSTEMTIME: {
            auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (!out) return GDT_ERROR;
            // With no date set, the caller's buffer is left untouched.
            if (!valid_) return GDT_NONE;
            *out = st_;
            return GDT_VALID;
        }
        case DTM_SETSYSTEMTIME: {
            if (wParam == static_cast<WPARAM>(GDT_NONE)) {
                // Only a picker with DTS_SHOWNONE can have no date. st_ keeps its last value, and
                // a later edit goes on from there.
                if (!(style_ & DTS_SHOWNONE)) return FALSE;
                valid_ = false;
                InvalidateRect(hwnd, nullptr, TRUE);
                return TRUE;
            }
            const auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
            // Checked before st_ is touched, so a refused time changes nothing. An accepted one
            // may still be moved into the range by Clamp.
            if (!in || !ValidTime(*in)) return FALSE;
            st_ = *in;
            st_.wMilliseconds = 0;
            Clamp();
            valid_ = true;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case DTM_SETRANGE: {
            const auto* r = reinterpret_cast<const SYSTEMTIME*>(lParam);
            // The flags are replaced, not added to: a limit whose bit is missing no longer
            // applies.
            rangeFlags_ = static_cast<DWORD>(wParam) & (GDTR_MIN | GDTR_MAX);
            if (r && (rangeFlags_ & GDTR_MIN)) min_ = r[0];
            if (r && (rangeFlags_ & GDTR_MAX)) max_ = r[1];
            // The current time moves into the new range at once. With a minimum of 2024/5/1, a
            // picker at 2024/3/10 jumps to 2024/5/1.
            Clamp();
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case DTM_GETRANGE: {
            auto* r = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (r) {
                r[0] = min_;
                r[1] = max_;
            }
            // Both limits are copied out above; the returned flags tell the caller which of them
            // apply.
            return static_cast<LRESULT>(rangeFlags_);
        }
        case DTM_SETFORMATW:
        case DTM_SETFORMATA: {
            const std::wstring f = ArgText(reinterpret_cast<const void*>(lParam), msg == DTM_SETFORMATA);
            // An empty text selects a built-in format: the time one under DTS_TIMEFORMAT,
            // otherwise the short date.
            if (f.empty()) {
                SetFormat((style_ & DTS_TIMEFORMAT) == DTS_TIMEFORMAT ? L"H:mm:ss" : L"yyyy/M/d");
                format_.clear();
            } else {
                SetFormat(f);
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK DateTimeProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ModelProc<DateTimeModel>(h, msg, wParam, lParam);
}

}  // namespace zvgui
