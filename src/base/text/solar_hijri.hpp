// Dates in the Solar Hijri calendar, the one Iran's shops live by, from Gregorian dates.
#pragma once

#include <string>

namespace tarno_vesk {

struct SolarHijriDate {
    int year = 0;
    int month = 0;  // 1 (Farvardin) to 12 (Esfand)
    int day = 0;

    bool operator==(const SolarHijriDate&) const = default;
};

// The Solar Hijri date of the Gregorian date `year`-`month`-`day`, with the years' start at the
// March equinox as Iran's calendar has them (its leap years do not follow a plain 4-year rule).
// For Gregorian years 560 to 3798.
SolarHijriDate solar_hijri_from_gregorian(int year, int month, int day);

// The month's Persian name: "فروردین" for 1 ... "اسفند" for 12.
std::string solar_hijri_month_name(int month);

}  // namespace tarno_vesk
