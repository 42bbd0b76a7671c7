#include "text/solar_hijri.hpp"

#include <iterator>

namespace tarno_vesk {
namespace {

// The calendar's years at which its pattern of leap years changes (the 33-year cycles of the
// equinox, as the Borkowski/jalaali arithmetic has them). Integer division here truncates, as
// the arithmetic was written for.
constexpr int BREAKS[] = {-61,  9,    38,   199,  426,  686,  756,  818,  1111, 1181,
                          1210, 1635, 2060, 2097, 2192, 2262, 2324, 2394, 2456, 3178};

struct YearStart {
    int leap = 0;   // years since the last leap year: 0 in a leap year
    int march = 0;  // the day of March on which the year starts (Nowruz)
};

YearStart year_start(int year) {
    const int gregorian = year + 621;
    int leap_years = -14;
    int previous = BREAKS[0];
    int jump = 0;
    for (std::size_t i = 1; i < std::size(BREAKS); ++i) {
        const int next = BREAKS[i];
        jump = next - previous;
        if (year < next) break;
        leap_years += jump / 33 * 8 + jump % 33 / 4;
        previous = next;
    }
    int n = year - previous;
    leap_years += n / 33 * 8 + (n % 33 + 3) / 4;
    if (jump % 33 == 4 && jump - n == 4) ++leap_years;
    const int gregorian_leap_years = gregorian / 4 - (gregorian / 100 + 1) * 3 / 4 - 150;
    YearStart start;
    start.march = 20 + leap_years - gregorian_leap_years;
    if (jump - n < 6) n = n - jump + (jump + 4) / 33 * 33;
    start.leap = ((n + 1) % 33 - 1) % 4;
    if (start.leap == -1) start.leap = 4;
    return start;
}

// The Julian day number of a Gregorian date.
int day_number(int year, int month, int day) {
    int d = (year + (month - 8) / 6 + 100100) * 1461 / 4 + (153 * ((month + 9) % 12) + 2) / 5 +
            day - 34840408;
    return d - (year + 100100 + (month - 8) / 6) / 100 * 3 / 4 + 752;
}

}  // namespace

SolarHijriDate solar_hijri_from_gregorian(int year, int month, int day) {
    SolarHijriDate date;
    date.year = year - 621;
    const YearStart start = year_start(date.year);
    int k = day_number(year, month, day) - day_number(year, 3, start.march);
    if (k >= 0) {
        if (k <= 185) {  // the first six months have 31 days
            date.month = 1 + k / 31;
            date.day = k % 31 + 1;
            return date;
        }
        k -= 186;
    } else {  // before Nowruz: the end of the year before
        date.year -= 1;
        k += 179;
        if (start.leap == 1) k += 1;
    }
    date.month = 7 + k / 30;
    date.day = k % 30 + 1;
    return date;
}

std::string solar_hijri_month_name(int month) {
    static constexpr const char* NAMES[] = {"فروردین", "اردیبهشت", "خرداد", "تیر",
                                            "مرداد",   "شهریور",   "مهر",   "آبان",
                                            "آذر",     "دی",       "بهمن",  "اسفند"};
    return month >= 1 && month <= 12 ? NAMES[month - 1] : "";
}

}  // namespace tarno_vesk
