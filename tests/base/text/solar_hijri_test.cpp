#include "text/solar_hijri.hpp"

#include <gtest/gtest.h>

namespace tarno_vesk {
namespace {

struct Known {
    int year, month, day;  // Gregorian
    SolarHijriDate date;
};

// Nowruz of several years, either side of the leap years 1395, 1399 and 1403 (whose Esfand has
// 30 days, so Nowruz after them falls a day later in March than the Gregorian rule alone
// gives), the last days of those years, and ordinary days.
const Known KNOWN[] = {
    {2016, 3, 20, {1395, 1, 1}},   {2017, 3, 20, {1395, 12, 30}}, {2017, 3, 21, {1396, 1, 1}},
    {2018, 3, 21, {1397, 1, 1}},   {2019, 3, 21, {1398, 1, 1}},   {2020, 3, 19, {1398, 12, 29}},
    {2020, 3, 20, {1399, 1, 1}},   {2021, 3, 20, {1399, 12, 30}}, {2021, 3, 21, {1400, 1, 1}},
    {2022, 3, 21, {1401, 1, 1}},   {2023, 3, 21, {1402, 1, 1}},   {2024, 3, 20, {1403, 1, 1}},
    {2025, 3, 20, {1403, 12, 30}}, {2025, 3, 21, {1404, 1, 1}},   {2026, 3, 21, {1405, 1, 1}},
    {2026, 12, 13, {1405, 9, 22}}, {2026, 9, 22, {1405, 6, 31}},  {2026, 9, 23, {1405, 7, 1}},
    {2000, 1, 1, {1378, 10, 11}},  {1979, 2, 11, {1357, 11, 22}}, {2027, 1, 1, {1405, 10, 11}},
};

TEST(SolarHijri, KnownDates) {
    for (const Known& k : KNOWN) {
        EXPECT_EQ(solar_hijri_from_gregorian(k.year, k.month, k.day), k.date)
            << k.year << "-" << k.month << "-" << k.day;
    }
    EXPECT_EQ(solar_hijri_month_name(9), "آذر");
    EXPECT_EQ(solar_hijri_month_name(13), "");
}

// Day by day over decades, each day is the one after the day before: no day is skipped or
// repeated across month, year and leap-year boundaries, months have their lengths, and the
// years have 365 or 366 days.
TEST(SolarHijri, EveryDayFollowsTheOneBefore) {
    SolarHijriDate before = solar_hijri_from_gregorian(1989, 12, 31);
    const int month_days[] = {31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 29};
    int leap_years = 0;
    for (int year = 1990; year <= 2060; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const bool gregorian_leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
            const int days = month == 2 ? (gregorian_leap ? 29 : 28)
                             : (month == 4 || month == 6 || month == 9 || month == 11) ? 30
                                                                                       : 31;
            for (int day = 1; day <= days; ++day) {
                const SolarHijriDate date = solar_hijri_from_gregorian(year, month, day);
                SolarHijriDate expected = before;
                const int length =
                    before.month == 12 && before.day == 30 ? 30 : month_days[before.month - 1];
                if (before.month == 12 && before.day == 29) {
                    // Esfand has 30 days in a leap year: then the 30th comes, else Nowruz.
                    if (date.day == 30) {
                        ++leap_years;
                        expected.day = 30;
                    } else {
                        expected = {before.year + 1, 1, 1};
                    }
                } else if (before.day == length) {
                    expected = before.month == 12
                                   ? SolarHijriDate{before.year + 1, 1, 1}
                                   : SolarHijriDate{before.year, before.month + 1, 1};
                } else {
                    expected.day = before.day + 1;
                }
                ASSERT_EQ(date, expected) << year << "-" << month << "-" << day;
                before = date;
            }
        }
    }
    // About one year in four is a leap year: 17 or 18 in these 71 years.
    EXPECT_GE(leap_years, 17);
    EXPECT_LE(leap_years, 18);
}

}  // namespace
}  // namespace tarno_vesk
