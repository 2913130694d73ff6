// FoxPro indexes: the compound index (CDX, many tags found through a tag
// directory inside the file) and the single-order index (IDX, compact or
// standard). Opening, tags, information, key search and key conversion.
//
// Every operation returns an engine result code and leaves it as the last
// result. A FoxPro file handle is its handle-table slot; a tag handle is
// tag slot * 65536 + file handle. Slot 0 holds the file's own header tag
// (a CDX file's tag directory, or an IDX file's only order), so an IDX file
// is searched with its file handle.
#pragma once

#include "ENGINE.h"
#include "INDEX.h"

#pragma pack(push, 1)
// Tag-information record (FoxTagInfo, and each element of FoxTagList).
struct FoxTagInfoRecord {
    char name[12];             // zero-terminated
    int32_t keyLength;
    int32_t keyType;           // the tag's key type; '?' while none is set
    uint32_t flags;            // 128 unique, 0x400 compact file, 0x100 descending
    int32_t expressionLength;
    char expression[100];      // cut to 100 bytes: may lack its zero byte
};
static_assert(sizeof(FoxTagInfoRecord) == 128, "FoxTagInfoRecord layout");

// Single-index information record (FoxInfo).
struct FoxInfoRecord {
    char name[80];             // the file name as opened, zero-terminated
    uint32_t flags;            // 1 read-only, 2 shared, 4 write-through; other bits kept
    int32_t keyLength;
    int32_t keyType;           // the tag's key type; '?' while none is set
    uint32_t tagFlags;         // 128 unique, 0x400 compact file, 0x100 descending
    int32_t lockState;         // 0 or 4
    int32_t expressionLength;
    char expression[100];      // cut to 100 bytes: may lack its zero byte
};
static_assert(sizeof(FoxInfoRecord) == 204, "FoxInfoRecord layout");
#pragma pack(pop)

// FoxTagInfoRecord::flags and FoxInfoRecord::tagFlags bits.
constexpr uint32_t kFoxInfoUnique = 0x80;
constexpr uint32_t kFoxInfoDescending = 0x100;
constexpr uint32_t kFoxInfoCompact = 0x400;

// --- Opening and tags (c_all/OOPEN) ---------------------------------------

// Opens a CDX or IDX file and loads its header tag into slot 0. Mode:
// XB_OPEN_* bits; low byte 0, 3, 4 or 8. 0, or 207 when a standard IDX header
// names another end of file; -221, -218, -203, -223, -207, -225 and the
// platform's codes. The handle is -1 on failure.
int32_t FoxOpen(int32_t* handle, const char* name, uint32_t mode);
// Opens the tag of a compound file whose directory key is `name` (1 to 10
// characters, any case). -221, -250, -213, -257, -252 and the load's codes.
int32_t FoxOpenTag(int32_t* tagHandle, int32_t handle, const char* name);
// Opens the tag at position `number` (1 = first) of the directory's key
// order. -221, -213, -254, -257, -252 and the load's codes.
int32_t FoxOpenTagByNumber(int32_t* tagHandle, int32_t handle, int32_t number);
// Closes one tag and frees its node buffers. -213, -248.
int32_t FoxCloseTag(int32_t tagHandle);
// Closes every tag (slot 0 included) and the file. -213 and close failures.
int32_t FoxClose(int32_t handle);
// Command 0 sets the node-buffer count (at least 4), command 1 reports it;
// `handle` may be a tag handle (the pool of its file). 0, 209 when fewer
// buffers could be had; -221, -213, -212.
int32_t FoxSetBufferCount(int32_t handle, int32_t* count, int32_t command);
// Lock, unlock, refresh and flush of a shared file (no driver use).
int32_t FoxLockFile(int32_t handle);
int32_t FoxUnlockFile(int32_t handle);
int32_t FoxRefreshTag(int32_t tagHandle);
int32_t FoxFlushTag(int32_t tagHandle);

// --- Information (c_all/OTINFO, OTINFOX, OTEXPR, IINFO) --------------------

// -221, -213, -248.
int32_t FoxTagInfo(int32_t tagHandle, FoxTagInfoRecord* info);
// Copies the whole key expression and its zero byte (at most 220 bytes).
// -221, -213, -248.
int32_t FoxTagExpression(int32_t tagHandle, char* expression);
// The tags of a compound file, in directory order: an array of count + 1
// records allocated with MemAlloc (element 0 unused), which the caller frees
// with MemFree; an empty directory gives count 0 and no array.
// -221, -213, -248, -203 and the search's codes.
int32_t FoxTagList(int32_t handle, int32_t* count, FoxTagInfoRecord** list);
// The information of the tag (for an IDX file: the file handle).
// -221, -213, -248.
int32_t FoxInfo(int32_t tagHandle, FoxInfoRecord* info);

// --- Key search (c_all/OKSEARCH) -------------------------------------------

// Seek modes and movement directions: kSeek* and kMove* of INDEX.h.

// Key areas hold key length + 1 bytes; record numbers are native.
// 0, 202, 203, 204, or 100 for modes 3 to 10 past the last key; -221, -213,
// -248, -204, -206 and the platform's codes.
int32_t FoxSeek(int32_t tagHandle, uint8_t* key, int32_t* record, int32_t mode);
// Movements: first, last, next, previous; 202 empty, 203 no more keys, 204
// the key changed under the remember flag.
int32_t FoxFirst(int32_t tagHandle, uint8_t* key, int32_t* record);
int32_t FoxLast(int32_t tagHandle, uint8_t* key, int32_t* record);
int32_t FoxNext(int32_t tagHandle, uint8_t* key, int32_t* record);
int32_t FoxPrev(int32_t tagHandle, uint8_t* key, int32_t* record);
// The movements as one operation: direction 32 (or 33) first, 48 (49) last,
// 64 (65) next, 80 (81) previous; any other direction gives -212.
int32_t FoxMove(int32_t tagHandle, uint8_t* key, int32_t* record, int32_t direction);
// The entry at the position again; 204 without a position.
int32_t FoxCurrent(int32_t tagHandle, uint8_t* key, int32_t* record);

// --- Key types and conversions (c_all/OKTYPE, OKNUM, OKDATE) ---------------

// 'C' (blank pad), 'N', 'D', 'L', 1 to 6 (zero pad); lower case accepted.
// -222 for any other type (stored all the same); -213, -248.
int32_t FoxSetKeyType(int32_t tagHandle, int32_t type);
// 8-byte numeric key: big-endian double, sign clear: bit 0x80 of byte 0
// set; sign set: every byte complemented. -221.
int32_t FoxNumberToKey(uint8_t* key, double value);
int32_t FoxKeyToNumber(double* value, const uint8_t* key);
// 8-byte date key of a date text in date format `format`; a blank date gives
// 0x80 and seven zero bytes. The date library's codes, -215, -221.
int32_t FoxDateToKey(uint8_t* key, const char* text, int32_t format);
// Date text (11 bytes of room) of an 8-byte date key. -215, -212, -221.
int32_t FoxKeyToDate(char* text, int32_t format, const uint8_t* key);
// The binary key family: order-preserving big-endian keys. -221.
int32_t FoxDoubleToKey(uint8_t* key, double value);
int32_t FoxKeyToDouble(double* value, const uint8_t* key);
int32_t FoxFloatToKey(uint8_t* key, float value);
int32_t FoxKeyToFloat(float* value, const uint8_t* key);
int32_t FoxLongToKey(uint8_t* key, int32_t value);
int32_t FoxKeyToLong(int32_t* value, const uint8_t* key);
int32_t FoxULongToKey(uint8_t* key, uint32_t value);
int32_t FoxKeyToULong(uint32_t* value, const uint8_t* key);
int32_t FoxShortToKey(uint8_t* key, int16_t value);
int32_t FoxKeyToShort(int16_t* value, const uint8_t* key);
int32_t FoxUShortToKey(uint8_t* key, uint16_t value);
int32_t FoxKeyToUShort(uint16_t* value, const uint8_t* key);
