// The driver's internal session state and its messages, shared by the
// driver's sources (and reached by the tests); nothing here is exported.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ACTDRV.h"

// --- Library entry and session (driver/ENTRY.cpp) --------------------------

// The library entry routine: records the instance handle it is given, for
// every notification, and answers TRUE. On linux32 a constructor calls it
// with the driver's own module.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The instance handle the entry routine recorded.
HINSTANCE DriverInstance();
// The module every message lookup uses: the language resource library when
// one is loaded, else the driver itself.
HMODULE ResourceModule();
// The loaded language resource library, or null.
HMODULE ResourceLibrary();

// A path split into its parts, each at most 255 characters and a zero.
struct PathParts {
    char drive[256];
    char directory[256];
    char name[256];
    char extension[256];
};
// Splits `path`: a drive when it starts with a letter and a colon; the
// directory up to and including the last '\' or '/'; the extension from the
// last '.' after it. Only single-byte characters are compared, so a trail
// byte is never taken for a separator. False when a part would not fit (the
// parts are then unusable).
bool SplitPath(const char* path, PathParts* parts);

// --- The driver's heap (driver/ENTRY.cpp) ----------------------------------
// Every record and text the driver hands the report engine comes from here.
// Blocks are zero-filled; DriverFree of null does nothing.
void* DriverAlloc(size_t size);
void DriverFree(void* block);
// Copies `text` into a new block; null when it cannot be allocated.
char* DriverCopyText(const char* text);
// Blocks DriverAlloc handed out and DriverFree has not yet freed.
int32_t DriverLiveCount();

// --- Messages (driver/MESSAGES.cpp) ----------------------------------------

// Message buffers hold at most 255 characters and a zero.
constexpr int32_t kMessageSize = 256;

// String identifiers of the formatted warnings.
enum MessageId : uint32_t {
    MSG_NO_ERROR = 200,
    MSG_INDEX_TAG_NOT_OPENED = 298,  // %1s index file, %2s tag, %3s data file
    MSG_INDEX_NOT_OPENED = 299,      // %1s index file, %2s data file
    MSG_MEMO_NOT_OPENED = 300,       // %1s data file
    MSG_VERIFY_FILE = 301,           // %1s table name
};

// The identifier where the text of engine result `code` is stored: 200 for
// 0, the code for warnings 201-211, 400 + code for errors -201 to -259; 0
// for every code that has no message.
uint32_t MessageIdForResult(int32_t code);

// Puts the text of the engine's last result into `message` (the fall-back
// "xBase error: Message resource not found." when there is none). Answers 1.
uint32_t MessageForLastResult(char* message);
// Puts the text of the last result into `message`, clears the last result
// and answers 1: what every export answers after an engine failure.
uint32_t ReportEngineFailure(char* message);

// One formatter argument: a 32-bit slot holding a number or a text address.
typedef uint32_t MessageArg;
static_assert(sizeof(void*) == sizeof(MessageArg), "text arguments are 32-bit addresses");
inline MessageArg TextArg(const char* text) {
    return static_cast<MessageArg>(reinterpret_cast<uintptr_t>(text));
}

// Fills the placeholders of `format` (%N followed by c, d, l or s; "%%" is
// one '%') with args[N - 1] into `result` (kMessageSize bytes): at most 255
// characters, cut before a character that would not fit whole, and a zero.
// False, with `result` unchanged, when the format is invalid: a '%' without
// digits or without a type letter, a number outside 1-10, placeholders that
// do not use the numbers 1 to count each once with a known type, or more
// arguments named than given. `length` gets the result's length.
bool FormatPlaceholders(const char* format, const MessageArg* args, int32_t argCount, char* result,
                        int32_t* length);
// Loads string `id` of `module` and formats it into `message`. Answers the
// length; 0, with `message` unchanged, when the string is missing or invalid.
int32_t FormatResourceMessage(HMODULE module, uint32_t id, char* message, const MessageArg* args,
                              int32_t argCount);
