// Platform clock: today's local date.
#include <ctime>

#include "../c_all/ENGINE.h"

// Fills all four outputs from the local clock, with months counted from 1 and weekdays from 0
// (Sunday); a null output pointer fails before anything is written.
int32_t TodayDate(int32_t* year, int32_t* month, int32_t* day, int32_t* weekday) {
    if (!year || !month || !day || !weekday) return XB_FAIL(XB_E_NULL);
    std::time_t now = std::time(nullptr);
    // std::tm counts years from 1900 and months from 0, hence the +1900 and +1 below.
    std::tm* local = std::localtime(&now);
    *year = local->tm_year + 1900;
    *month = local->tm_mon + 1;
    *day = local->tm_mday;
    *weekday = local->tm_wday;
    return SetLastResult(XB_OK);
}
