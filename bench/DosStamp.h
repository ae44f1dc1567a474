// The benchmark hosts' file dates: last-write time as a local DOS date/time,
// date in the high 16 bits, or -1 when it cannot be converted.
#pragma once

#include <windows.h>

#include <cstdint>

inline int32_t DosStamp(const FILETIME& Utc) {
    FILETIME local;
    WORD date, time;
    if (!FileTimeToLocalFileTime(&Utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return -1;
    return int32_t((uint32_t(date) << 16) | time);
}
