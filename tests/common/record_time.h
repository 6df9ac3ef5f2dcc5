// A local date and time as the record's seconds (the library's own conversion), for tests that
// build raw files with known time stamps.
#ifndef TESTS_COMMON_RECORD_TIME_H
#define TESTS_COMMON_RECORD_TIME_H

#include <merix/vp.h>

#include <cstdint>

inline uint32_t sek(int d, int m, int y, int h, int mi, int s)
{
    htime t{};
    t.sec = s, t.min = mi, t.hour = h, t.day = d, t.month = m, t.year = y;
    return datum_2_sek(&t);
}

#endif
