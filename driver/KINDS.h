// The index kinds the driver opens, one row each: what the kind can do and
// how its engine is reached. Every decision that depends on the kind of the
// table's index reads it from the kind's row; the row is looked up once per
// call from DataFileHandle::indexKind.
//
// The operations answer the engine's results only (never a driver answer):
// a kind that cannot do something says so by a capability or a null
// operation, and the caller decides what the report engine is answered.
#pragma once

#include <cstdint>

#include "RECORDS.h"

struct DataFileHandle;

// How a kind keeps and reads a descending order.
enum class DescendingRule : uint8_t {
    kNone,        // no descending form (NDX)
    kSeekAware,   // stored descending; the engine's seek follows the order (MDX tag)
    kSeekAfter,   // stored descending, keys compared by their bytes: a seek of an
                  // absent key answers the entry after the key itself (NTX)
    kWalkedBack,  // stored ascending, read from the last entry back (IDX, compound tag)
};

// What an index engine tells about an index or tag.
struct IndexFacts {
    int32_t keyLength;
    int32_t keyType;  // 0 when the engine gives none
    bool descending;  // the file says its keys are read descending
};

// Room for any key expression the engines hand out (NTX: 255 and a zero).
constexpr size_t kExpressionSize = 260;

// `search` is the handle a kind is searched through: the open tag of a tagged
// kind, else the index file itself.
struct IndexKindRow {
    uint32_t kind;
    bool ranges;   // a range can be read in the index's order
    bool tagged;   // searched through a tag of the file, opened by name
    DescendingRule descending;
    int32_t handleType;  // the engine's handle type of the open file; XB_TYPE_FREE for none

    // Opening and closing. Null for the raw file, which is no engine index.
    int32_t (*open)(int32_t* file, const char* path, uint32_t mode);
    int32_t (*openTag)(int32_t file, const char* name, int32_t* tag);  // tagged kinds only
    int32_t (*setPages)(int32_t file, int32_t tag, int32_t* pages);
    int32_t (*closeTag)(int32_t tag);  // tagged kinds only
    int32_t (*close)(int32_t file);

    // Walking and seeking. `key` receives the key of the entry stood on.
    int32_t (*first)(int32_t search, uint8_t* key, uint32_t* record);
    int32_t (*last)(int32_t search, uint8_t* key, uint32_t* record);
    int32_t (*seek)(int32_t search, uint8_t* key, uint32_t* record, int32_t mode);
    int32_t (*step)(int32_t search, bool forward, uint8_t* key, uint32_t* record);

    // Keys from values. A text key is its bytes. `setKeyType` is null where
    // keys carry no type; else 'C', 'D' or 'N' before the key is made.
    int32_t (*setKeyType)(int32_t search, char type);
    int32_t (*dateKey)(uint8_t* key, const char* date, int32_t format);
    // The key of a number and the count of its bytes that name it.
    int32_t (*numberKey)(int32_t search, double value, uint8_t* key, uint32_t* length);

    // Description.
    int32_t (*info)(int32_t search, IndexFacts* facts);
    int32_t (*expression)(int32_t search, char* text);  // OEM, kExpressionSize bytes
    // The tags of a tagged file (driver/INDEXES.cpp): their number, and the
    // description of tag `i` of `tagCount` with its facts and expression.
    // The driver's answers (0, 1 with the message, 2, 7).
    uint32_t (*countTags)(DataFileHandle* handle, int32_t* count, char* message);
    uint32_t (*describeTag)(DataFileHandle* handle, int32_t i, int32_t tagCount, IndexDesc* entry,
                            IndexFacts* facts, char* expression, char* message);
};

// The row of `kind`; null for INDEX_NONE and for a number that names no kind.
const IndexKindRow* KindRow(uint32_t kind);

// The row of the table's index when it can be searched now (an engine index
// whose tag, for a tagged kind, is open), with the handle to search it
// through in *search; null otherwise.
const IndexKindRow* SearchableIndex(const DataFileHandle* handle, int32_t* search);

// Closes an index file of `row`, its tag first when one is open. The file's
// close result.
int32_t CloseIndexFiles(const IndexKindRow* row, int32_t file, bool tagOpen, int32_t tag);

// The tag describers of the tagged kinds (driver/INDEXES.cpp).
uint32_t CountMdxTags(DataFileHandle* handle, int32_t* count, char* message);
uint32_t DescribeMdxTag(DataFileHandle* handle, int32_t i, int32_t tagCount, IndexDesc* entry, IndexFacts* facts,
                        char* expression, char* message);
uint32_t CountFoxTags(DataFileHandle* handle, int32_t* count, char* message);
uint32_t DescribeFoxTag(DataFileHandle* handle, int32_t i, int32_t tagCount, IndexDesc* entry, IndexFacts* facts,
                        char* expression, char* message);
