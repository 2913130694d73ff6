// Clipper index: date values to keys.
//
// A date key is eight digits YYYYMMDD; a blank date is eight blanks.
#include <cstring>

#include "DATE.h"
#include "NTX.h"

int32_t NtxDateToKey(char* key, const char* text, int32_t format) {
    if (!key || !text) return XB_FAIL(XB_E_NULL);
    int32_t year = 0, month = 0, day = 0;
    int32_t rc = DateParse(&year, &month, &day, text, format);
    if (rc < 0) return XB_TRACE(rc);
    if (rc == XB_W_EMPTY) {
        std::memcpy(key, "        ", 9);
        return SetLastResult(XB_OK);
    }
    char digits[11];
    if ((rc = DateFormatText(digits, 15, year, month, day)) < 0) return XB_TRACE(rc);
    std::memcpy(key, digits, 8);
    key[8] = '\0';
    return SetLastResult(XB_OK);
}
