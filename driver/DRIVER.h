// The driver's internal session state and its messages, shared by the
// driver's sources (and reached by the tests); nothing here is exported.
#pragma once

#include <windows.h>

#include <cstdint>

#include "../c_all/ENGINE.h"
#include "../c_win32/FAULT.h"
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

// An engine failure that tells of the machine, not of the file: a file that
// could not be opened, read or positioned, memory or handles that ran out.
// A fallback that reads the file another way must not follow one of these.
inline bool IsMachineFailure(int32_t rc) {
    return rc == XB_E_OPEN || rc == XB_E_READ || rc == XB_E_WRITE || rc == XB_E_MEMORY || rc == XB_E_REPOSITION ||
           rc == XB_E_SEEK || rc == XB_E_NO_HANDLES;
}

// The upper-case form of a dBASE type letter held in 16 bits.
inline char Upper(uint16_t letter) { return AsciiUpper(static_cast<char>(letter & 0xFF)); }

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

// Puts the text of engine result `code` into `message` (the fall-back
// "xBase error: Message resource not found." when there is none). Answers 1.
uint32_t MessageForResult(int32_t code, char* message);
// The same for the engine's last result.
uint32_t MessageForLastResult(char* message);
// Puts the text of the failure `code` into `message`, clears the engine's
// last result and answers 1: what every export answers after an engine
// failure. The failure travels to here as a value: what ran between the
// failing call and the report may have changed the last result.
uint32_t ReportEngineFailure(int32_t code, char* message);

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

// --- Opening, field and index descriptions (driver/OPEN.cpp, driver/FIELDS.cpp,
// driver/INDEXES.cpp) ------------------------------------------------------
struct DataFileHandle;
struct DataFileInfo;
struct DataFileIndexInfo;
struct IndexDesc;

// The report engine's option bits, in the low 16 bits of an open's slot.
constexpr uint32_t kOptionKeepFieldsOem = 0x0004;  // character field values stay OEM
constexpr uint32_t kOptionKeepMemoOem = 0x0008;    // memo texts stay OEM

// Engine open modes: always read-only and shared; the low byte is the
// format's compatibility code.
constexpr uint32_t kDataOpenMode = 0x0501;
constexpr uint32_t kIndexOpenMode = 0x0500;
constexpr uint32_t kDbtOpenMode = 0x0501;
constexpr uint32_t kDbtFlaggedOpenMode = 0x0502;  // the data file's memo flag is set
constexpr uint32_t kFptOpenMode = 0x0500;

// The data file's block buffer holds as many records as fit in these bytes.
constexpr int32_t kRecognisedBlockBytes = 16383;
constexpr int32_t kChosenBlockBytes = 2048;
// Page buffers of an index (or FoxPro tag) the driver opens for reading.
constexpr int32_t kIndexPages = 4;

// Room for a path the driver hands the engine, and for a bare file name:
// a name part (at most 255 characters), '.', three letters and a zero.
constexpr size_t kDriverPathSize = 1024;
constexpr size_t kBareNameSize = 260;

// True when `path` names a raw .MUD group file (".MUD" or ".mud" anywhere).
bool IsRawGroupPath(const char* path);
// The ACT! table `path` holds: "contact", "activity", "history", "email",
// "groups" by the first extension the path contains, in that order; else
// "groupInfo" for a raw file and "note" for any other.
const char* ActTableName(const char* path, bool raw);
// The first two letters of the companion index's extension, by the first
// extension `text` contains: "md" (.DBF), "ad" (.ADB), "nd" (.NDB), "ed"
// (.EDB), "gr" (.GRP); "hd" for anything else.
const char* CompanionIndexLetters(const char* text);
// True for the DataOpen failures that mean "not a table of this driver".
bool IsNotRecognisedResult(int32_t code);
// The companion of the split data file: its name, '.', `letters` and 'x'
// (kBareNameSize bytes). False when the file name has no extension.
bool CompanionName(const PathParts& parts, const char* letters, char* name);
// The data file's drive and directory (with its separator) followed by
// `name`, converted to OEM (kDriverPathSize bytes). False when it would not
// fit or `name` is null.
bool CompanionPath(const PathParts& parts, const char* name, char* path);

// The index step of the recognising opens: kind 6 for a raw file; else the
// companion index opened as MDX, then as FoxPro compound index, with the
// record owning its OEM name. 0; 7 no extension; 2; 1 with the engine's
// message when neither opens (the record then has index kind 0).
uint32_t IndexStep(DataFileHandle* record, const PathParts& parts, char* message);
// The memo step: the .dbt (the data file's memo flag chooses the mode), else
// the .fpt; a file too short for either layout counts as opened, with
// handle 0. 0, or 1 with warning 300 when neither opens.
uint32_t MemoStep(DataFileHandle* record, const PathParts& parts, int32_t memoFlag, char* message);
// Opens `indexName` (ANSI, in the data file's directory) as index `kind`
// (1-5) with the tag `tagName` for kinds 2 and 5, and sizes its pages. On
// success the record holds the kind, handles and an owned OEM copy of the
// name. 0; 7 for another kind; 1 with the engine's message; 2. Nothing stays
// open after a failure.
uint32_t IndexSetUp(DataFileHandle* record, const PathParts& parts, const char* indexName, uint32_t kind,
                    const char* tagName, char* message);
// Closes the memo file, the index and the data file of `record` and releases
// it. A handle the engine no longer knows counts as closed. 0; 1 with the
// first failure's message: the record is then kept with what did close
// marked closed, so that a later close retries the rest.
uint32_t CloseRecord(DataFileHandle* record, char* message);

// Keeps `text`, a name an entry of `list` owned and no longer points to,
// until FreeDataFileIndexInfo releases the list: the report engine may still
// read it. False when memory fails (the text is then not taken).
bool RetireListText(DataFileIndexInfo* list, char* text);

// How the report engine receives a field of dBASE type `type`.
struct HostMapping {
    uint16_t width;
    uint16_t hostType;
    uint16_t hostLength;
};
HostMapping MapField(uint8_t type, int32_t length, int32_t decimals);

// The key fields of `expression`: the '+'-separated parts when every part is
// a field name (case-sensitive), else every field whose name equals an
// identifier of the expression (letters, digits and '_', ignoring case).
// At most `capacity` numbers are written to `list`; answers how many.
uint16_t KeyFieldsOf(const char* expression, const DataFileInfo* fields, uint16_t* list, uint16_t capacity);
// The FoxPro tag entry that describes entry `entry` of a compound index
// named `indexName` (OEM): 2 for the activity, history, e-mail and groups
// indexes, 1 for the notes index, else entry + 1. 0 for a name shorter than
// five characters.
int32_t FoxTagEntryFor(const char* indexName, int32_t entry);

// --- Reading, recurring records, lookups and memo fields --------------------
// (driver/READ.cpp, driver/RECUR.cpp, driver/LOOKUP.cpp, driver/MEMOFLD.cpp)
#include <cstring>

#include "RECORDS.h"

// Frees what reading a table holds: the reading state with its picks, range
// and key buffers, the raw record index, and the note-list file (closed and
// deleted). Safe on a record that holds none of them; TermDataFileForReading
// and the close call it.
void ReleaseReading(DataFileHandle* handle);

// The report engine's day numbers (CalendarDayNumber, CalendarDate).
#include "CALENDAR.h"

// Record delivery shared by the flat, recurring and lookup reads: steps when
// the positioned flag is clear, skips (and counts in *skipped) deleted and
// unreadable records, converts the wanted fields into the two buffers. 0 with
// *gotRecord 1 for a record, 0 with *gotRecord 0 at the end of the data or of
// the range; 1 (message) on an engine failure; 7 for a memo slot of a table
// without a memo file.
uint32_t DeliverRecord(DataFileHandle* handle, uint8_t* record, uint16_t* recordNulls, uint8_t* raw,
                       uint16_t* rawNulls, uint16_t* gotRecord, uint32_t* skipped, char* message);
// Builds the raw .MUD file's record index: {group, ordinal} of every record
// of kind 'g', sorted by group (then by position in the file). 0; 2 when
// memory fails; 1 (message) when the file cannot be positioned or read.
uint32_t BuildRawIndex(DataFileHandle* handle, char* message);

// Whether recurring reading goes in record order: no range is active, or
// the chosen index is of a kind without ranges.
bool StepsInRecordOrder(const DataFileHandle* handle);
// The step of recurring reading: the next record number, or the next entry
// of the index while a range is active. The engine result: 0, a positive
// code when the index has ended (or cannot be stepped), a negative one when
// the machine failed reading it.
int32_t RecurringStep(DataFileHandle* handle);
// Moves the index of the table one entry forward (or back), into `key`
// (kStepKeySize bytes), giving the entry's record. The engine result: 0, a
// positive end of the index, a negative failure; XB_W_NO_MORE_KEYS, with the
// last result untouched, when the table has no index that can be searched
// (no engine index, or its tag is not open).
constexpr uint32_t kStepKeySize = 104;
int32_t StepIndexEntry(DataFileHandle* handle, bool forward, uint8_t* key, uint32_t* recordNumber);
// The notes table's 48-character sort key of the current record (no zero).
void BuildNotesSortKey(DataFileHandle* handle, uint8_t* dest);

// Lookup preparation of InitDataFileAndIndexForReading2: the key buffers (at
// least 13 bytes whatever the index) and, for a raw file, its record index.
uint32_t PrepareLookups(DataFileHandle* handle, char* message);

// Note lists: movable global blocks of u32 words, word 0 the count, then the
// record numbers of the notes table that form one note.
HGLOBAL NewNoteList(uint32_t recordNumber);
// Adds an entry, growing the block by 10 words when full. False when the
// block cannot grow (the list is kept as it was).
bool AppendNoteList(HGLOBAL* list, uint32_t recordNumber);
// Appends the list to the table's note-list file (made on first use) and
// answers its offset there; 0 on any failure.
uint32_t WriteNoteList(DataFileHandle* handle, HGLOBAL list);
// Reads the list at `offset` of the note-list file back; null on failure.
HGLOBAL ReadNoteList(DataFileHandle* handle, uint32_t offset);
// 1 when the record buffer wants field 4 (the note text) of the notes table.
bool WantsNoteText(const DataFileHandle* handle);
// The texts of the list's notes, last entry first, each at most its length
// field long, in one locked global block; null when none could be read.
char* JoinNotes(DataFileHandle* handle, HGLOBAL list);
// The path of the note-list file, wherever it is held ("" when none).
const char* NoteFilePath(const DataFileHandle* handle);

// Global blocks of the note lists and joined texts go through these, so that
// the blocks still alive can be counted.
HGLOBAL DriverGlobalAlloc(UINT flags, SIZE_T bytes);
void DriverGlobalFree(HGLOBAL block);
int32_t DriverGlobalLiveCount();

// Closes and deletes the note-list file and forgets its path and offsets.
void CloseNoteFile(DataFileHandle* handle);

// Bytes that GetField may write for `field` of the open data file (its
// natural form: at most the field length + 1, 11 for a date, 8 for a number).
uint32_t NaturalSize(int32_t dataHandle, int32_t field);
// A field's value as a number: N and F fields in their natural form, every
// other type read from its text. The engine result (negative: unreadable).
int32_t ReadFieldNumber(int32_t dataHandle, int32_t field, double* value);

// A zero-filled scratch area of `size` bytes for one field value: on the
// stack when small, else on the driver's heap. get() is null when the heap
// has no room. Only the bytes asked for are zeroed (a conversion that needs
// no scratch asks for none, once per field of every record).
class FieldScratch {
public:
    explicit FieldScratch(uint32_t size)
        : data_(size <= sizeof small_ ? small_ : static_cast<uint8_t*>(DriverAlloc(size))) {
        if (data_ == small_) std::memset(small_, 0, size);
    }
    ~FieldScratch() {
        if (data_ != small_) DriverFree(data_);
    }
    FieldScratch(const FieldScratch&) = delete;
    FieldScratch& operator=(const FieldScratch&) = delete;
    uint8_t* get() { return data_; }
    char* text() { return reinterpret_cast<char*>(data_); }

private:
    uint8_t small_[272];
    uint8_t* data_;
};
