// dBASE indexes: the MDX multiple index and the dBASE III NDX single index.
// Opening, tags, information, key search and key conversion.
//
// Every operation returns an engine result code and leaves it as the last
// result. A tag handle is tag slot * 65536 + file handle; the single tag of an
// NDX file lies in slot 0, so an NDX file handle is also its tag handle.
#pragma once

#include "ENGINE.h"
#include "INDEX.h"

// Record filled by MdxFileInfo.
#pragma pack(push, 1)
struct MdxFileInfoRecord {
    int32_t tagCount;
    uint32_t flags;       // 1 read-only, 2 shared, 4 write-through; other bits kept
    char name[80];
    int32_t lockState;    // 0 or 4
};
static_assert(sizeof(MdxFileInfoRecord) == 92, "MdxFileInfoRecord layout");

// Record filled by MdxTagInfo.
struct MdxTagInfoRecord {
    char name[12];
    int32_t keyLength;
    int32_t keyType;           // 'C', 'F', 'D', 'L' or 1-6
    uint32_t tagFlags;         // 128 unique, 256 descending
    int32_t expressionLength;
    int32_t descending;        // 1 or 0
    char expression[100];      // cut to 100 bytes: may lack its zero byte
};
static_assert(sizeof(MdxTagInfoRecord) == 132, "MdxTagInfoRecord layout");

// Record filled by NdxInfo.
struct NdxInfoRecord {
    char name[80];
    uint32_t flags;            // 1 read-only, 2 shared, 4 write-through; other bits kept
    int32_t keyLength;
    int32_t keyType;           // 'C', 'N', or 2-6; otherwise not written
    int32_t unique;            // 128 or 0
    int32_t lockState;         // 0 or 4
    int32_t expressionLength;
    char expression[100];      // cut to 100 bytes: may lack its zero byte
};
static_assert(sizeof(NdxInfoRecord) == 204, "NdxInfoRecord layout");
#pragma pack(pop)

// --- Opening, tags and closing (c_all/MOPEN; the NDX open: c_all/NOPEN) --

// Opens and validates an MDX file. Mode: XB_OPEN_* bits; low byte 0 or 2.
// 0, or 207 when the file size is not the header's; -221, -218, -220, -249,
// -251, -252, -253, -219, -254, -203 and the platform's codes. The handle is
// -1 on failure.
int32_t MdxOpen(int32_t* handle, const char* name, uint32_t mode);
// Opens an NDX file and its single tag; the handle is also the tag handle.
// Mode low byte 0, 1, 2 or 7. 0 or 207; -221, -218, -223, -207, -225, -224,
// -226, -203 and the platform's codes.
int32_t NdxOpen(int32_t* handle, const char* name, uint32_t mode);
// Opens the MDX tag of that name (1-10 characters, any case).
// -221, -250, -213, -257, and the tag header's codes.
// A tag handle is an int32_t, as every index family's handle (-1 when the
// open fails).
int32_t MdxOpenTag(int32_t* tagHandle, int32_t handle, const char* name);
// Opens the tag of tag-table entry `number` (1 to the tag count).
// -221, -213, -250, -257, and the tag header's codes.
int32_t MdxOpenTagByNumber(int32_t* tagHandle, int32_t handle, int32_t number);
// Flushes (unless write-through) and closes one tag. -248.
int32_t MdxCloseTag(int32_t tagHandle);
// Closes every tag and the file (MDX and NDX). -213.
int32_t MdxClose(int32_t handle);
// Command 0 sets the page-buffer count (at least 3), command 1 reports it.
// -221, -213, -212; 209 when fewer buffers could be had.
int32_t MdxSetBufferCount(int32_t handle, int32_t* count, int32_t command);

// --- Locking and flush (c_all/MLOCK); refresh (c_all/MPOOL) ----------------
int32_t MdxLockFile(int32_t handle);
int32_t MdxUnlockFile(int32_t handle);
int32_t MdxRefreshTag(int32_t tagHandle);
// 208 on a write-through file; -236 on a read-only file.
int32_t MdxFlushTag(int32_t tagHandle);

// --- Information (c_all/MINFO, MTINFO, MTEXPR, NINFO) ----------------------

int32_t MdxFileInfo(int32_t handle, MdxFileInfoRecord* info);
int32_t MdxTagInfo(int32_t tagHandle, MdxTagInfoRecord* info);
// Copies the whole expression and its zero byte: `text` must hold 221 bytes.
int32_t MdxTagExpression(int32_t tagHandle, char* text);
int32_t NdxInfo(int32_t tagHandle, NdxInfoRecord* info);

// --- Key search (c_all/MKSEARCH) -----------------------------------------

// Seek modes, movement directions and kPastEnd (100): INDEX.h.

// `key` holds key length + 1 bytes: the search key in, the key found out
// (character keys get a zero byte after the key). 0, 202, 203, 204 (and 100
// for modes 3-10) as the mode says; -221, -213, -248, -204 and the platform's
// codes.
int32_t MdxSeek(int32_t tagHandle, uint8_t* key, uint32_t* record, int32_t mode);
int32_t MdxFirst(int32_t tagHandle, uint8_t* key, uint32_t* record);
int32_t MdxLast(int32_t tagHandle, uint8_t* key, uint32_t* record);
int32_t MdxNext(int32_t tagHandle, uint8_t* key, uint32_t* record);
int32_t MdxPrev(int32_t tagHandle, uint8_t* key, uint32_t* record);
int32_t MdxMove(int32_t tagHandle, uint8_t* key, uint32_t* record, int32_t direction);
int32_t MdxCurrent(int32_t tagHandle, uint8_t* key, uint32_t* record);
// The sign of the result orders key a against key b (type: 0/'C', 'F'/'N',
// 'D', 'L', 1-6; other types compare equal). Not a result code.
int32_t MdxCompareKeys(const uint8_t* a, const uint8_t* b, int32_t type, int32_t length);

// --- Key conversion (c_all/MKNUM, MKDATE, NKNUM) ---------------------------

int32_t MdxNumberToKey(uint8_t* key, double value);
int32_t MdxKeyToNumber(double* value, const uint8_t* key);
int32_t MdxDateToKey(uint8_t* key, const char* date, int32_t format);
// `text` needs room for 11 bytes.
int32_t MdxKeyToDate(char* text, int32_t format, const uint8_t* key);
int32_t NdxNumberToKey(uint8_t* key, double value);
int32_t NdxKeyToNumber(double* value, const uint8_t* key);

// Binary keys: the value's bytes unchanged. -221 for a null pointer.
int32_t MdxDoubleToKey(uint8_t* key, double value);
int32_t MdxKeyToDouble(double* value, const uint8_t* key);
int32_t MdxFloatToKey(uint8_t* key, float value);
int32_t MdxKeyToFloat(float* value, const uint8_t* key);
int32_t MdxLongToKey(uint8_t* key, int32_t value);
int32_t MdxKeyToLong(int32_t* value, const uint8_t* key);
int32_t MdxULongToKey(uint8_t* key, uint32_t value);
int32_t MdxKeyToULong(uint32_t* value, const uint8_t* key);
int32_t MdxShortToKey(uint8_t* key, int16_t value);
int32_t MdxKeyToShort(int16_t* value, const uint8_t* key);
int32_t MdxUShortToKey(uint8_t* key, uint16_t value);
int32_t MdxKeyToUShort(uint16_t* value, const uint8_t* key);
