// FoxPro index files: the list of all tags of a compound file, read from
// its tag directory (the tag in slot 0, whose keys are the tag names and whose
// record numbers are the offsets of the tags' headers).
#include <cstring>

#include "OINT.h"

namespace {

// Fills one record from a directory entry: the key is the tag's name, the
// record number its header's offset.
//
// The key expression is read where the tag load reads it: at header + 512,
// the first expression of the pool (bytes 510-511 give its length with the
// zero byte). Writers put a FOR expression after it and give its length in
// bytes 506-507, so 511 + that length points into the key expression or the
// FOR text, not at the key expression's start.
int32_t FillRecord(FoxTagInfoRecord* record, const uint8_t* key, int keyLength, uint32_t header) {
    std::memset(record, 0, sizeof *record);
    int length = keyLength < 11 ? keyLength : 11;
    std::memcpy(record->name, key, static_cast<size_t>(length));
    while (length > 0 && record->name[length - 1] == ' ') record->name[--length] = '\0';
    record->keyType = kFoxKeyUnknown;

    // The header's head (bytes 0-15) and its end (502-511), each read where
    // it lies in the header image, so every field is read at its offset.
    constexpr uint32_t kHeadBytes = kFoxHeaderOptions + 2;
    constexpr uint32_t kEndStart = kFoxHeaderOrder;
    uint8_t h[kFoxNodeSize];
    int32_t rc = FoxReadAt(g_currentIndex, header, h, kHeadBytes);
    if (rc >= 0) rc = FoxReadAt(g_currentIndex, header + kEndStart, h + kEndStart, kFoxNodeSize - kEndStart);
    if (rc < 0) return XB_TRACE(rc);
    const uint8_t options = h[kFoxHeaderOptions];
    record->keyLength = le16(h + kFoxHeaderKeyLength);
    if (options & kFoxOptUnique) record->flags |= kFoxInfoUnique;
    if (options & kFoxOptCompact) record->flags |= kFoxInfoCompact;
    if ((options & kFoxOptFamily) && (h[kFoxHeaderOrder] & 0x01)) record->flags |= kFoxInfoDescending;

    char expression[kMaxExpressionLength + 1] = {};
    uint32_t pool = le16(h + kFoxHeaderExpressionLength);
    if (pool > kMaxExpressionLength) pool = kMaxExpressionLength;
    if (pool > 0) {
        rc = FoxReadAt(g_currentIndex, header + kFoxHeaderPool, expression, pool);
        if (rc < 0) return XB_TRACE(rc);
    }
    size_t full = std::strlen(expression);
    record->expressionLength = static_cast<int32_t>(full);
    size_t copy = full < sizeof record->expression - 1 ? full : sizeof record->expression - 1;
    for (size_t i = 0; i < copy; ++i) record->expression[i] = AsciiUpper(expression[i]);
    return XB_OK;
}

}  // namespace

// Walks the whole directory (a directory spread over several leaves gives
// every tag), allocates count + 1 records (element 0 unused) and fills one
// per tag in directory order. The caller owns the array and frees it with
// MemFree. An empty directory gives count 0 and a null list.
// 0; -221, -213, -248, -203 and the search's and the platform's codes.
int32_t FoxTagList(int32_t handle, int32_t* count, FoxTagInfoRecord** list) {
    if (!count || !list) return XB_FAIL(XB_E_NULL);
    *count = 0;
    *list = nullptr;
    uint8_t key[kMaxKeyLength + 1] = {};
    int32_t record = 0;
    int32_t tags = 0;
    int32_t rc = FoxFirst(handle, key, &record);
    while (rc == XB_OK) {
        ++tags;
        rc = FoxNext(handle, key, &record);
    }
    if (rc == XB_W_EMPTY) return SetLastResult(XB_OK);
    if (rc != XB_W_NO_MORE_KEYS) return XB_TRACE(rc);

    FoxTagInfoRecord* array = nullptr;
    rc = MemAlloc(&array, sizeof(FoxTagInfoRecord) * static_cast<uint32_t>(tags + 1));
    if (rc < 0) return XB_TRACE(rc);
    rc = FoxFirst(handle, key, &record);
    for (int32_t i = 1; i <= tags && rc == XB_OK; ++i) {
        rc = FillRecord(&array[i], key, g_currentTag->keyLength, static_cast<uint32_t>(record));
        if (rc >= 0 && i < tags) rc = FoxNext(handle, key, &record);
    }
    if (rc != XB_OK) {
        MemFree(array);
        if (rc > 0) rc = XB_E_CORRUPTED;  // the directory changed between the walks
        SetLastResult(rc);
        return XB_TRACE(rc);
    }
    *count = tags;
    *list = array;
    return SetLastResult(XB_OK);
}
