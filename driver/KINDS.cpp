// The table of index kinds: one row per kind, its capabilities and the
// engine calls that carry out its operations.
#include "KINDS.h"

#include <cstring>

#include "../c_all/ENGINE.h"
#include "../c_all/FOX.h"
#include "../c_all/INDEX.h"
#include "../c_all/MDX.h"
#include "../c_all/NTX.h"
#include "RECORDS.h"

namespace {

// --- dBASE: NDX files and MDX tags, searched by the same engine calls ----------

int32_t MdxFirstEntry(int32_t search, uint8_t* key, uint32_t* record) { return MdxFirst(search, key, record); }
// The dBASE wrappers forward each argument unchanged, so NDX files and MDX tags share one set of
// search calls; the handle passed is whatever SearchableIndex chose for the row.
int32_t MdxLastEntry(int32_t search, uint8_t* key, uint32_t* record) { return MdxLast(search, key, record); }
// `mode` reaches the engine as given; unlike FoxSeekKey, the record is only an output here.
int32_t MdxSeekKey(int32_t search, uint8_t* key, uint32_t* record, int32_t mode) {
    return MdxSeek(search, key, record, mode);
}
// `forward` picks MdxNext or MdxPrev; both write the reached key and record through the same
// pointers.
int32_t MdxStep(int32_t search, bool forward, uint8_t* key, uint32_t* record) {
    return forward ? MdxNext(search, key, record) : MdxPrev(search, key, record);
}
int32_t MdxDateKey(uint8_t* key, const char* date, int32_t format) { return MdxDateToKey(key, date, format); }
int32_t MdxExpressionOf(int32_t search, char* text) { return MdxTagExpression(search, text); }

// NDX ignores the tag argument and sizes the buffer through the MDX engine call on the file
// handle, as its row shares the MDX handle type.
int32_t NdxPages(int32_t file, int32_t, int32_t* pages) { return MdxSetBufferCount(file, pages, 0); }
// `length` is set to 8 before the conversion, so it holds 8 even when NdxNumberToKey fails; the
// search handle is not used.
int32_t NdxNumberKey(int32_t, double value, uint8_t* key, uint32_t* length) {
    *length = 8;
    return NdxNumberToKey(key, value);
}
// Only keyLength and descending are written; keyType keeps what the caller put there. On failure
// the zeroed record gives keyLength 0, and the engine's code is still returned.
int32_t NdxFacts(int32_t search, IndexFacts* facts) {
    NdxInfoRecord info = {};
    const int32_t rc = NdxInfo(search, &info);
    facts->keyLength = info.keyLength;
    facts->descending = false;
    return rc;
}

int32_t MdxTagOpen(int32_t file, const char* name, int32_t* tag) { return MdxOpenTag(tag, file, name); }
// An MDX file's pages are counted for the file, not the tag.
int32_t MdxPages(int32_t file, int32_t, int32_t* pages) { return MdxSetBufferCount(file, pages, 0); }
// A dBASE numeric tag key is 12 bytes; DescribeEntry reports such a key as 8 to the report engine,
// but searches build the full 12.
int32_t MdxNumberKey(int32_t, double value, uint8_t* key, uint32_t* length) {
    *length = 12;
    return MdxNumberToKey(key, value);
}
// Unlike NdxFacts this also fills keyType, which DescribeEntry reads to spot 'N' or 'F' keys.
int32_t MdxFacts(int32_t search, IndexFacts* facts) {
    MdxTagInfoRecord info = {};
    const int32_t rc = MdxTagInfo(search, &info);
    facts->keyLength = info.keyLength;
    facts->keyType = info.keyType;
    facts->descending = info.descending != 0;
    return rc;
}

// --- Clipper: NTX files ---------------------------------------------------------

char* Text(uint8_t* key) { return reinterpret_cast<char*>(key); }

// The Clipper calls take the key as text and the record as a signed value; it is copied into the
// unsigned out-parameter after the call, whatever the result code.
int32_t NtxFirstEntry(int32_t search, uint8_t* key, uint32_t* record) {
    int32_t r = 0;
    const int32_t rc = NtxFirst(search, Text(key), &r);
    *record = static_cast<uint32_t>(r);
    return rc;
}
// Same pattern as NtxFirstEntry, from the last entry.
int32_t NtxLastEntry(int32_t search, uint8_t* key, uint32_t* record) {
    int32_t r = 0;
    const int32_t rc = NtxLast(search, Text(key), &r);
    *record = static_cast<uint32_t>(r);
    return rc;
}
// The record starts at 0 and is only read back; `mode` is passed through.
int32_t NtxSeekKey(int32_t search, uint8_t* key, uint32_t* record, int32_t mode) {
    int32_t r = 0;
    const int32_t rc = NtxSeek(search, Text(key), &r, mode);
    *record = static_cast<uint32_t>(r);
    return rc;
}
// `forward` chooses NtxNext or NtxPrev on the same handle.
int32_t NtxStep(int32_t search, bool forward, uint8_t* key, uint32_t* record) {
    const int32_t index = search;
    int32_t r = 0;
    const int32_t rc = forward ? NtxNext(index, Text(key), &r) : NtxPrev(index, Text(key), &r);
    *record = static_cast<uint32_t>(r);
    return rc;
}
// Pages are set on the NTX file handle; the tag argument is ignored.
int32_t NtxPages(int32_t file, int32_t, int32_t* pages) { return NtxBufferCount(file, pages, 0); }
int32_t NtxDateKey(uint8_t* key, const char* date, int32_t format) { return NtxDateToKey(Text(key), date, format); }
// A Clipper number key is text: as long as the index's key.
int32_t NtxNumberKey(int32_t search, double value, uint8_t* key, uint32_t* length) {
    // The key length is the strlen of what the engine wrote, so a key written as 10 characters
    // gives `length` 10; the buffer must hold a terminated string after the call.
    const int32_t rc = NtxNumberToKey(search, Text(key), value);
    *length = static_cast<uint32_t>(std::strlen(Text(key)));
    return rc;
}
// Descending comes from the key flags bit kTagDescending; keyType is left as the caller set it.
int32_t NtxFacts(int32_t search, IndexFacts* facts) {
    NtxInfoRecord info = {};
    const int32_t rc = NtxInfo(search, &info);
    facts->keyLength = info.keyLength;
    facts->descending = (info.keyFlags & kTagDescending) != 0;
    return rc;
}
int32_t NtxExpressionOf(int32_t search, char* text) { return NtxExpression(search, text); }

// --- FoxPro: IDX files and compound tags, searched by the same engine calls -----

int32_t FoxFirstEntry(int32_t search, uint8_t* key, uint32_t* record) {
    // The FoxPro record is signed in the engine; it is converted after the call regardless of the
    // result.
    int32_t r = 0;
    const int32_t rc = FoxFirst(search, key, &r);
    *record = static_cast<uint32_t>(r);
    return rc;
}
int32_t FoxLastEntry(int32_t search, uint8_t* key, uint32_t* record) {
    int32_t r = 0;
    const int32_t rc = FoxLast(search, key, &r);
    *record = static_cast<uint32_t>(r);
    return rc;
}
// Mode kSeekEqualRecord stands on the entry of the key and the record given.
int32_t FoxSeekKey(int32_t search, uint8_t* key, uint32_t* record, int32_t mode) {
    // Here the caller's record goes in, which a record-exact seek mode needs; the engine's record
    // replaces it afterwards.
    int32_t r = static_cast<int32_t>(*record);
    const int32_t rc = FoxSeek(search, key, &r, mode);
    *record = static_cast<uint32_t>(r);
    return rc;
}
// Steps with FoxNext or FoxPrev on the one handle; the record starts at 0 and is output only.
int32_t FoxStep(int32_t search, bool forward, uint8_t* key, uint32_t* record) {
    const int32_t index = search;
    int32_t r = 0;
    const int32_t rc = forward ? FoxNext(index, key, &r) : FoxPrev(index, key, &r);
    *record = static_cast<uint32_t>(r);
    return rc;
}
// Only the IDX and CDX rows carry a key-type setter; the other rows leave that slot null.
int32_t FoxKeyType(int32_t search, char type) { return FoxSetKeyType(search, type); }
int32_t FoxDateKey(uint8_t* key, const char* date, int32_t format) { return FoxDateToKey(key, date, format); }
// A FoxPro numeric key is reported as 8 bytes, set before the conversion runs.
int32_t FoxNumberKey(int32_t, double value, uint8_t* key, uint32_t* length) {
    *length = 8;
    return FoxNumberToKey(key, value);
}
int32_t FoxExpressionOf(int32_t search, char* text) { return FoxTagExpression(search, text); }

// For a single IDX file the pages belong to the file handle.
int32_t IdxPages(int32_t file, int32_t, int32_t* pages) { return FoxSetBufferCount(file, pages, 0); }
// Descending is read from the info record's tag flags; keyType is not touched.
int32_t IdxFacts(int32_t search, IndexFacts* facts) {
    FoxInfoRecord info = {};
    const int32_t rc = FoxInfo(search, &info);
    facts->keyLength = info.keyLength;
    facts->descending = (info.tagFlags & kFoxInfoDescending) != 0;
    return rc;
}

// `handle` starts at -1, and it is stored in `*tag` even when FoxOpenTag fails, so a failed open
// leaves -1 unless the engine wrote another value.
int32_t CdxTagOpen(int32_t file, const char* name, int32_t* tag) {
    int32_t handle = -1;
    const int32_t rc = FoxOpenTag(&handle, file, name);
    *tag = handle;
    return rc;
}
// Closes only the tag; the compound file stays open until its row's close runs.
int32_t CdxTagClose(int32_t tag) { return FoxCloseTag(tag); }
// A compound file's pages are counted for the tag.
int32_t CdxPages(int32_t, int32_t tag, int32_t* pages) { return FoxSetBufferCount(tag, pages, 0); }
// The tag info carries the key length, type and descending flag, so all three facts come from one
// call.
int32_t CdxFacts(int32_t search, IndexFacts* facts) {
    FoxTagInfoRecord info = {};
    const int32_t rc = FoxTagInfo(search, &info);
    facts->keyLength = info.keyLength;
    facts->keyType = info.keyType;
    facts->descending = (info.flags & kFoxInfoDescending) != 0;
    return rc;
}

// --- The table -------------------------------------------------------------------

//  kind        ranges tagged descending                    handle type
constexpr IndexKindRow kRows[] = {
    {INDEX_NDX, true, false, DescendingRule::kNone, XB_TYPE_MDX,  //
     NdxOpen, nullptr, NdxPages, nullptr, MdxClose,                 //
     MdxFirstEntry, MdxLastEntry, MdxSeekKey, MdxStep,              //
     nullptr, MdxDateKey, NdxNumberKey, NdxFacts, MdxExpressionOf,  //
     nullptr, nullptr},
    {INDEX_MDX, true, true, DescendingRule::kSeekAware, XB_TYPE_MDX,  //
     MdxOpen, MdxTagOpen, MdxPages, MdxCloseTag, MdxClose,              //
     MdxFirstEntry, MdxLastEntry, MdxSeekKey, MdxStep,                  //
     nullptr, MdxDateKey, MdxNumberKey, MdxFacts, MdxExpressionOf,      //
     CountMdxTags, DescribeMdxTag},
    {INDEX_NTX, true, false, DescendingRule::kSeekAfter, XB_TYPE_NTX,  //
     NtxOpen, nullptr, NtxPages, nullptr, NtxClose,                      //
     NtxFirstEntry, NtxLastEntry, NtxSeekKey, NtxStep,                   //
     nullptr, NtxDateKey, NtxNumberKey, NtxFacts, NtxExpressionOf,       //
     nullptr, nullptr},
    {INDEX_IDX, true, false, DescendingRule::kWalkedBack, XB_TYPE_FOX,  //
     FoxOpen, nullptr, IdxPages, nullptr, FoxClose,                       //
     FoxFirstEntry, FoxLastEntry, FoxSeekKey, FoxStep,                    //
     FoxKeyType, FoxDateKey, FoxNumberKey, IdxFacts, FoxExpressionOf,     //
     nullptr, nullptr},
    {INDEX_CDX, false, true, DescendingRule::kWalkedBack, XB_TYPE_FOX,  //
     FoxOpen, CdxTagOpen, CdxPages, CdxTagClose, FoxClose,                //
     FoxFirstEntry, FoxLastEntry, FoxSeekKey, FoxStep,                    //
     FoxKeyType, FoxDateKey, FoxNumberKey, CdxFacts, FoxExpressionOf,     //
     CountFoxTags, DescribeFoxTag},
    // The raw .MUD group file: no engine index; its lookups go through the
    // driver's own record index.
    {INDEX_RAW, false, false, DescendingRule::kNone, XB_TYPE_FREE,  //
     nullptr, nullptr, nullptr, nullptr, nullptr,                     //
     nullptr, nullptr, nullptr, nullptr,                              //
     nullptr, nullptr, nullptr, nullptr, nullptr,                     //
     nullptr, nullptr},
};

}  // namespace

// The rows stand in the order of their kinds, from INDEX_NDX (1) on.
constexpr bool RowsInKindOrder() {
    // Each row's kind must equal INDEX_NDX plus its position, e.g. row 4 must be INDEX_NDX + 4.
    for (uint32_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i)
        if (kRows[i].kind != INDEX_NDX + i) return false;
    return true;
}
// Compilation stops if a row is added or moved out of order, since KindRow finds rows by
// subtraction rather than by search.
static_assert(RowsInKindOrder(), "kRows: one row per kind, in kind order");

// With six rows, any kind from INDEX_NDX to INDEX_NDX + 5 maps to its row; anything else gives
// null.
const IndexKindRow* KindRow(uint32_t kind) {
    const uint32_t i = kind - INDEX_NDX;  // INDEX_NONE wraps past the table
    return i < sizeof kRows / sizeof kRows[0] ? &kRows[i] : nullptr;
}

// Null when the kind has no row, when the row cannot seek (the raw row), or when a tagged kind has
// no tag open; `*search` is then untouched. Tagged kinds search the open tag, the others the index
// file.
const IndexKindRow* SearchableIndex(const DataFileHandle* handle, int32_t* search) {
    const IndexKindRow* row = KindRow(handle->indexKind);
    if (!row || !row->seek) return nullptr;
    if (row->tagged && !handle->tagOpen) return nullptr;
    *search = row->tagged ? handle->tagHandle : handle->indexHandle;
    return row;
}

// The tag goes before its file; closeTag's result is dropped and only the file close's result is
// returned. Untagged kinds ignore `tag`.
int32_t CloseIndexFiles(const IndexKindRow* row, int32_t file, bool tagOpen, int32_t tag) {
    if (row->tagged && tagOpen) row->closeTag(tag);
    return row->close(file);
}
