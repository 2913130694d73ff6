// Message texts: the text of the engine's last result, the report of an
// engine failure, and the %N formatter of the formatted warnings.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "../c_all/ENGINE.h"
#include "DRIVER.h"

namespace {

const char kFallbackMessage[] = "xBase error: Message resource not found.";

// Placeholders are numbered 1 to kMaxPlaceholders.
constexpr int32_t kMaxPlaceholders = 10;
// A loaded format holds at most 254 characters and a zero.
constexpr int kFormatSize = 255;

// A digit, as the formatter takes it: alphanumeric but not a letter.
bool IsDigitChar(const char* p) {
    return CharNextA(p) == p + 1 && IsCharAlphaNumericA(*p) && !IsCharAlphaA(*p);
}

// One placeholder, parsed from the '%' at `p` that does not start "%%".
struct Placeholder {
    int32_t number;     // 1-10, or 0 when invalid
    char type;          // the type letter
    const char* next;   // the character after the type letter
};

// Parses the placeholder at `p` (which points at its '%'). `number` is 0 for a
// placeholder without digits, without a type letter, or numbered outside
// 1-10 (digits other than 0-9 count as out of range).
Placeholder ParsePlaceholder(const char* p) {
    Placeholder ph = {0, '\0', p};
    const char* q = p + 1;
    int32_t number = 0;
    bool digits = false;
    for (; *q && IsDigitChar(q); q = CharNextA(q)) {
        digits = true;
        int32_t digit = (*q >= '0' && *q <= '9') ? *q - '0' : kMaxPlaceholders + 1;
        number = number > kMaxPlaceholders ? number : number * 10 + digit;
    }
    if (!digits || *q == '\0' || CharNextA(q) != q + 1) return ph;
    ph.type = *q;
    ph.next = q + 1;
    if (number >= 1 && number <= kMaxPlaceholders) ph.number = number;
    return ph;
}

bool IsPercentPair(const char* p) { return p[0] == '%' && p[1] == '%'; }

// Checks `format` and gives the type letter of each placeholder number. True
// when every placeholder parses and they use 1 to count, each once, with a
// type of c, d, l or s, and count does not exceed `argCount`.
bool CheckFormat(const char* format, int32_t argCount, char types[kMaxPlaceholders]) {
    std::memset(types, 0, kMaxPlaceholders);
    int32_t count = 0;
    for (const char* p = format; *p;) {
        if (IsPercentPair(p)) {
            p += 2;
        } else if (*p == '%') {
            Placeholder ph = ParsePlaceholder(p);
            if (ph.number == 0 || ++count > kMaxPlaceholders) return false;
            types[ph.number - 1] = ph.type;
            p = ph.next;
        } else {
            p = CharNextA(p);
        }
    }
    if (count > argCount) return false;
    for (int32_t k = 0; k < count; ++k)
        if (types[k] == '\0' || !std::strchr("cdls", types[k])) return false;
    return true;
}

// The formatter's output: at most kMessageSize - 1 characters and a zero.
struct Output {
    char* text;
    int32_t length;
    bool full;
};

// Appends the character at `p` (one or two bytes) when it fits whole;
// answers the next character.
const char* AppendChar(Output* out, const char* p) {
    const char* next = CharNextA(p);
    int32_t size = static_cast<int32_t>(next - p);
    if (out->full || out->length + size > kMessageSize - 1) {
        out->full = true;
        return next;
    }
    std::memcpy(out->text + out->length, p, static_cast<size_t>(size));
    out->length += size;
    return next;
}

void AppendText(Output* out, const char* text) {
    for (const char* p = text; *p && !out->full;) p = AppendChar(out, p);
}

// Writes one argument as its type letter says. A null text writes nothing,
// and so does the character 0.
void AppendArg(Output* out, char type, MessageArg arg) {
    char number[16];
    switch (type) {
        case 'c': {
            char c[2] = {static_cast<char>(arg & 0xFF), '\0'};
            AppendText(out, c);
            break;
        }
        case 'd':
            std::snprintf(number, sizeof number, "%d", static_cast<int>(static_cast<int16_t>(arg & 0xFFFF)));
            AppendText(out, number);
            break;
        case 'l':
            std::snprintf(number, sizeof number, "%ld", static_cast<long>(static_cast<int32_t>(arg)));
            AppendText(out, number);
            break;
        default: {  // 's'
            const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(arg));
            if (text) AppendText(out, text);
            break;
        }
    }
}

}  // namespace

uint32_t MessageIdForResult(int32_t code) {
    if (code == XB_OK) return MSG_NO_ERROR;
    if (code >= XB_W_DELETED && code <= XB_W_EXISTS) return static_cast<uint32_t>(code);
    if (code <= XB_E_WRITE && code >= XB_E_TASK_LOOKUP) return static_cast<uint32_t>(400 + code);
    return 0;
}

uint32_t MessageForResult(int32_t code, char* message) {
    if (!message) return DRV_FAILED;
    uint32_t id = MessageIdForResult(code);
    if (id == 0 || LoadStringA(ResourceModule(), id, message, kMessageSize - 1) == 0)
        lstrcpynA(message, kFallbackMessage, kMessageSize);
    return DRV_FAILED;
}

uint32_t MessageForLastResult(char* message) { return MessageForResult(GetLastResult(), message); }

uint32_t ReportEngineFailure(int32_t code, char* message) {
    MessageForResult(code, message);
    SetLastResult(XB_OK);
    return DRV_FAILED;
}

bool FormatPlaceholders(const char* format, const MessageArg* args, int32_t argCount, char* result,
                        int32_t* length) {
    char types[kMaxPlaceholders];
    if (!format || !result || !length || (argCount > 0 && !args)) return false;
    if (!CheckFormat(format, argCount, types)) return false;
    char text[kMessageSize];
    Output out = {text, 0, false};
    for (const char* p = format; *p && !out.full;) {
        if (IsPercentPair(p)) {
            AppendChar(&out, p);
            p += 2;
        } else if (*p == '%') {
            Placeholder ph = ParsePlaceholder(p);
            AppendArg(&out, ph.type, args[ph.number - 1]);
            p = ph.next;
        } else {
            p = AppendChar(&out, p);
        }
    }
    text[out.length] = '\0';
    std::memcpy(result, text, static_cast<size_t>(out.length) + 1);
    *length = out.length;
    return true;
}

int32_t FormatResourceMessage(HMODULE module, uint32_t id, char* message, const MessageArg* args,
                              int32_t argCount) {
    if (!message) return 0;
    char format[kFormatSize];
    if (LoadStringA(module, id, format, kFormatSize) == 0) return 0;
    int32_t length = 0;
    if (!FormatPlaceholders(format, args, argCount, message, &length)) return 0;
    return length;
}
