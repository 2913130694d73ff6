// Taking one field of the record buffer in its natural form, as text or as
// its raw bytes.
#include <cstdlib>
#include <cstring>

#include "DATA.h"
#include "DATE.h"

namespace {

// The blank date picture of each date-format code, copied with its zero byte
// for a blank D field; null for codes without a picture (nothing is written).
const char* BlankDatePicture(int32_t code) {
    switch (code) {
        case 2: case 8: case 10: return "  /  /  ";
        case 3: case 9: case 11: return "  /  /    ";
        case 4: case 6: return "  .  .  ";
        case 5: return "    .  .  ";
        case 7: return "  .  .    ";
        case 12: return "  -  -  ";
        case 13: return "  -  -    ";
        case 15: return "        ";
        case 16: return "      ";
        case 19: return "    /   ";
        default: return nullptr;
    }
}

bool IsWhite(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A field is blank when it has at least one byte and every byte is a blank.
bool IsBlank(const uint8_t* p, int32_t length) {
    if (length < 1) return false;
    for (int32_t k = 0; k < length; ++k)
        if (p[k] != ' ') return false;
    return true;
}

// A number that did not fit its field is stored as asterisks (dBASE and
// FoxPro write them so, and some writers mark a number with no value the
// same way): every byte a '*' or a blank, and at least one '*'.
bool IsOverflowNumber(const uint8_t* p, int32_t length) {
    bool star = false;
    for (int32_t k = 0; k < length; ++k) {
        if (p[k] == '*') star = true;
        else if (p[k] != ' ') return false;
    }
    return star;
}

// The decimal-to-long reading of a memo block number: leading white space,
// an optional sign, digits up to the first non-digit (a zero byte included);
// no digits give 0. Saturates at the 32-bit limits instead of overflowing.
int32_t ReadLong(const uint8_t* p, int32_t length) {
    const uint8_t* end = p + length;
    while (p < end && IsWhite(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    if (negative) value = -value;
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    return static_cast<int32_t>(value);
}

// The plain decimal texts numeric fields hold ([white space][sign]digits
// [.digits], then blanks to the end of the field), read without the C
// library: at most 15 digits give an exact integer m below 2^53, and at most
// 4 decimals an exact divisor 10^k; one IEEE division is then correctly
// rounded, which is what strtod gives. (With the x87 unit's 64-bit precision
// the division is rounded twice; that can differ from one rounding only when
// the quotient lies within 2^-11 of a double's rounding midpoint, and a
// quotient m / 10^k with 5^k < 2048 never does.) False for any other text.
bool ReadPlainDecimal(const uint8_t* p, const uint8_t* end, double* value) {
    static const double kTens[5] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    const int kMaxDigits = 15;
    while (p < end && IsWhite(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Digits past the limit are only counted: the text is then left to
    // strtod. m is gathered in two 32-bit parts, its first 9 digits and up
    // to 6 more: a 64-bit product per digit costs three multiplications on a
    // 32-bit machine.
    static const uint32_t kTailScale[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    uint32_t head = 0, tail = 0;
    int digits = 0, decimals = 0;
    auto take = [&](uint8_t digit) {
        if (digits < 9) head = head * 10 + (digit - '0');
        else if (digits < kMaxDigits) tail = tail * 10 + (digit - '0');
        ++digits;
    };
    for (; p < end && *p >= '0' && *p <= '9'; ++p) take(*p);
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++decimals) take(*p);
    }
    if (digits == 0 || digits > kMaxDigits || decimals > 4) return false;
    for (; p < end; ++p)
        if (*p != ' ') return false;
    const int tailDigits = digits > 9 ? digits - 9 : 0;
    const int64_t m = static_cast<int64_t>(head) * kTailScale[tailDigits] + tail;
    const double q = static_cast<double>(m) / kTens[decimals];
    *value = negative ? -q : q;
    return true;
}

// The standard decimal-to-double reading of a numeric field's text. The
// scratch holds any field length a descriptor can give these types (one
// byte, so at most 255), so the whole text is always read.
double ReadDouble(const uint8_t* p, int32_t length) {
    double value;
    if (ReadPlainDecimal(p, p + length, &value)) return value;
    char scratch[256];
    const size_t n = static_cast<size_t>(length < 255 ? length : 255);
    std::memcpy(scratch, p, n);
    scratch[n] = '\0';
    return std::strtod(scratch, nullptr);
}

// Bytes a binary type byte (1-6) delivers: its natural size, but never more
// than the field holds.
int32_t BinarySize(uint8_t type, int32_t length) {
    const int32_t natural = type == 1 ? 8 : type <= 4 ? 4 : 2;
    return length < natural ? length : natural;
}

// Whether 8 bytes are the digits of a valid date yyyymmdd: then parsing and
// writing them in format 15 gives the same 8 digits back.
bool IsValidDigitDate(const uint8_t* t) {
    for (int k = 0; k < 8; ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    const int32_t year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    const int32_t month = (t[4] - '0') * 10 + (t[5] - '0');
    const int32_t day = (t[6] - '0') * 10 + (t[7] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// A stored date (yyyymmdd) in the current date format. On a date that does
// not parse or format, `out` keeps the stored characters and a zero byte.
int32_t ConvertDate(uint8_t* out, const uint8_t* p, int32_t length) {
    // A date field is 8 bytes; a longer one is cut to the 10 characters the
    // output has room for (and then fails the parse's length rule).
    const int32_t n = length < 10 ? length : 10;
    out[n] = 0;
    std::memcpy(out, p, static_cast<size_t>(n));
    if (n == 8 && CurrentDateFormat() == 15 && IsValidDigitDate(out)) return XB_OK;  // already in its form
    int32_t year, month, day;
    int32_t rc = DateParse(&year, &month, &day, reinterpret_cast<const char*>(out), 15);
    if (rc < 0) return XB_TRACE(rc);
    rc = DateFormatText(reinterpret_cast<char*>(out), CurrentDateFormat(), year, month, day);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

}  // namespace

bool ViewWholeNumber(const RecordView& view, int32_t i, uint32_t* value) {
    const DataFile* d = view.data;
    const uint8_t* p = d->record + DataFieldOffset(d, i);
    const uint8_t* const end = p + DataFieldLength(d, i);
    while (p < end && *p == ' ') ++p;
    uint32_t v = 0;
    int digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 9) return false;
        v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (digits == 0) return false;
    if (p < end && *p == '.')
        for (++p; p < end && *p == '0'; ++p) {
        }
    for (; p < end; ++p)
        if (*p != ' ') return false;
    *value = v;
    return true;
}

bool ViewNumberOverflow(const RecordView& view, int32_t i) {
    const DataFile* d = view.data;
    return IsOverflowNumber(d->record + DataFieldOffset(d, i), DataFieldLength(d, i));
}

int32_t ConvertField(DataFile* data, void* output, int32_t i, uint8_t type) {
    if (!output) return XB_FAIL(XB_E_NULL);
    uint8_t* out = static_cast<uint8_t*>(output);
    const uint8_t* p = data->record + DataFieldOffset(data, i);
    const int32_t length = DataFieldLength(data, i);
    if (type == 'N' || type == 'F') {
        // A plain decimal text has a digit and no asterisk: it is neither
        // blank nor a number that did not fit, and is read in one pass.
        double value;
        if (ReadPlainDecimal(p, p + length, &value)) {
            std::memcpy(out, &value, sizeof value);
            return SetLastResult(XB_OK);
        }
    }
    const bool blank = IsBlank(p, length);
    const int32_t result = blank ? XB_W_FIELD_CUT : XB_OK;

    switch (type) {
        case 'C':
            out[length] = 0;
            std::memcpy(out, p, static_cast<size_t>(length));
            break;
        case 'D':
            if (blank) {
                const char* picture = BlankDatePicture(CurrentDateFormat());
                if (picture) std::memcpy(out, picture, std::strlen(picture) + 1);
            } else {
                int32_t rc = ConvertDate(out, p, length);
                if (rc < 0) return rc;
            }
            break;
        case 'N':
        case 'F': {
            // Asterisks hold no number: they get the blank answer.
            const bool noValue = blank || IsOverflowNumber(p, length);
            const double value = noValue ? 0.0 : ReadDouble(p, length);
            std::memcpy(out, &value, sizeof value);
            if (noValue) return SetLastResult(XB_W_FIELD_CUT);
            break;
        }
        case 'M':
        case 'B': {
            const int32_t value = blank ? 0 : ReadLong(p, length);
            std::memcpy(out, &value, sizeof value);
            break;
        }
        case 'L':
            // A field of length 0 has no byte to look at; a byte not listed
            // writes nothing.
            if (blank) {
                out[0] = '?';
            } else if (length >= 1) {
                switch (p[0]) {
                    case 'F': case 'f': case 'N': case 'n': case 0x00: out[0] = 0; break;
                    case 'T': case 't': case 'Y': case 'y': case 0x01: out[0] = 1; break;
                    default: break;
                }
            }
            break;
        case 1: case 2: case 3: case 4: case 5: case 6: {
            const size_t n = static_cast<size_t>(BinarySize(type, length));
            if (blank) std::memset(out, 0, n);
            else std::memcpy(out, p, n);
            break;
        }
        default:
            break;  // nothing is written
    }
    return SetLastResult(result);
}

int32_t GetField(int32_t handle, int32_t field, void* out) {
    int32_t rc = DataFieldCheck(handle, field);
    if (rc < 0) return XB_TRACE(rc);
    rc = ConvertField(g_currentDataFile, out, field, DataFieldType(g_currentDataFile, field));
    return rc < 0 ? XB_TRACE(rc) : rc;
}

int32_t GetFieldText(int32_t handle, int32_t field, void* out) {
    int32_t rc = DataFieldCheck(handle, field);
    if (rc < 0) return XB_TRACE(rc);
    rc = ConvertField(g_currentDataFile, out, field, 'C');
    return rc < 0 ? XB_TRACE(rc) : rc;
}

int32_t GetFieldRaw(int32_t handle, int32_t field, void* out) {
    int32_t rc = DataFieldCheck(handle, field);
    if (rc < 0) return XB_TRACE(rc);
    if (!out) return XB_FAIL(XB_E_NULL);
    const DataFile* d = g_currentDataFile;
    std::memcpy(out, d->record + DataFieldOffset(d, field), static_cast<size_t>(DataFieldLength(d, field)));
    return SetLastResult(XB_OK);
}

int32_t GetFieldByName(int32_t handle, const char* name, void* out) {
    int32_t field = 0;
    int32_t rc = DataFieldNumber(handle, &field, name);
    if (rc < 0) return XB_TRACE(rc);
    return GetField(handle, field, out);
}

int32_t GetFieldTextByName(int32_t handle, const char* name, void* out) {
    int32_t field = 0;
    int32_t rc = DataFieldNumber(handle, &field, name);
    if (rc < 0) return XB_TRACE(rc);
    return GetFieldText(handle, field, out);
}

int32_t GetFieldRawByName(int32_t handle, const char* name, void* out) {
    int32_t field = 0;
    int32_t rc = DataFieldNumber(handle, &field, name);
    if (rc < 0) return XB_TRACE(rc);
    return GetFieldRaw(handle, field, out);
}
