// The date library: the date-format table and the conversions between date
// texts and year, month, day.
#include "DATE.h"

namespace {

const char* const kFormatNames[20] = {
    "",
    "",
    "Gregorian (mm/dd/yy)",
    "Gregorian (mm/dd/yyyy)",
    "ENSI (yy.mm.dd)",
    "ENSI (yyyy.mm.dd)",
    "German (dd.mm.yy)",
    "German (dd.mm.yyyy)",
    "British (dd/mm/yy)",
    "British (dd/mm/yyyy)",
    "French (dd/mm/yy)",
    "French (dd/mm/yyyy)",
    "Italian (dd-mm-yy)",
    "Italian (dd-mm-yyyy)",
    "",
    "dBASE (yyyymmdd)",
    "DMY (ddmmyy)",
    "",
    "",
    "Julian (yyyy/ddd)",
};

}  // namespace

const char* DateFormatName(int32_t code) {
    return (code >= 0 && code < 20) ? kFormatNames[code] : "";
}
