// The xBase engine's shared header: result codes, handle types, engine-wide
// state, the handle table, the trace, and the platform layer's operations.
//
// Every engine operation returns a signed result code (0 success, positive a
// warning, negative an error) and also leaves it in the engine-wide last
// result. A failing routine stores the code, traces it with its own source
// path and line (XB_FAIL / XB_TRACE) and returns it. A caller that passes a
// callee's failure on traces the same code again with its own line.
//
// Format modules (c_all/) include only this header and their own internal
// headers; they never include an operating-system header.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Result codes. Each has its message in the driver's string table (warnings at
// identifier = code, errors at 400 + code, success at 200) unless marked
// "no message".
enum XbResult : int32_t {
    XB_OK = 0,
    XB_MEMO_MORE = 1,             // no message: a memo read stopped with data left
    // 100 (no message): kPastEnd, the answer of a key seek in a mode outside
    // the named ones past the last key, named with the search words in INDEX.h.

    XB_W_DELETED = 201,           // Record read is marked deleted.
    XB_W_EMPTY = 202,             // File is empty.
    XB_W_NO_MORE_KEYS = 203,      // No more keys.
    XB_W_KEY_NOT_FOUND = 204,     // Could not find key in index file.
    XB_W_TRUNCATED = 205,         // Data field truncated.
    XB_W_ROUNDED = 206,           // Numeric field rounded.
    XB_W_FILE_LENGTH = 207,       // File length is incorrect.
    XB_W_PARTIAL_ALLOC = 208,     // Partial memory allocation.
    XB_W_NOT_BUFFERED = 209,      // File I/O not buffered.
    XB_W_NOT_SUPPORTED = 210,     // Function not supported.
    XB_W_EXISTS = 211,            // Object already exists.
    XB_W_FIELD_CUT = 212,         // no message: field value cut to the caller's length

    XB_E_WRITE = -201,            // File write failure.
    XB_E_READ = -202,             // File read failure.
    XB_E_MEMORY = -203,           // Memory allocation error.
    XB_E_REPOSITION = -204,       // File pointer reposition failed.
    XB_E_NOT_FOUND = -205,        // File not found.
    XB_E_CORRUPTED = -206,        // File corrupted.
    XB_E_KEY_EXPRESSION = -207,   // Bad user specified key expression.
    XB_E_NO_HANDLES = -208,       // No handles available.
    XB_E_NO_PAGES = -209,         // No index pages loaded.
    XB_E_PAGE_NOT_LOADED = -210,  // Index page was not loaded.
    XB_E_CLOSE = -211,            // File close failure.
    XB_E_INVALID_COMMAND = -212,  // Invalid command.
    XB_E_INVALID_HANDLE = -213,   // Invalid handle number.
    XB_E_INVALID_FILENAME = -214, // Invalid filename.
    XB_E_INVALID_DATE = -215,     // Invalid date.
    XB_E_INVALID_TIME = -216,     // Invalid time.
    XB_E_NOT_DBT = -217,          // File not in .DBT format.
    XB_E_VERSION = -218,          // Invalid dBaseIII version.
    XB_E_HEADER_LENGTH = -219,    // File header length error.
    XB_E_CHANGE_DATE = -220,      // Last file change date in error.
    XB_E_NULL = -221,             // Parameter address NULL.
    XB_E_KEY_TYPE = -222,         // Invalid key type.
    XB_E_KEY_LENGTH = -223,       // Invalid key length.
    XB_E_ITEM_LENGTH = -224,      // Item length incorrect.
    XB_E_ROOT_PAGE = -225,        // Invalid root page.
    XB_E_MAX_KEYS = -226,         // Bad maximum number of keys per page.
    XB_E_FIELD_COUNT = -227,      // Invalid number of fields.
    XB_E_FIELD_NAME = -228,       // Field name invalid.
    XB_E_FIELD_LENGTH = -229,     // Bad field length.
    XB_E_DECIMALS = -230,         // Decimal places parameter invalid.
    XB_E_FIELD_TYPE = -231,       // Invalid field type.
    XB_E_RECORD_LENGTH = -232,    // Invalid record length.
    XB_E_BAD_DATA = -233,         // Bad data.
    XB_E_SOFT_LINE = -234,        // Memo soft line length invalid.
    XB_E_MDX_FLAG = -235,         // MDX flag in DBF file invalid.
    XB_E_READ_ONLY = -236,        // File open for reading only.
    XB_E_LOCK_VIOLATION = -237,   // File locking violation.
    XB_E_SHARING_BUFFER = -238,   // Sharing buffer overflow.
    XB_E_PATH_NOT_FOUND = -239,   // Path not found.
    XB_E_ACCESS_DENIED = -240,    // Access to file denied.
    XB_E_ACCESS_CODE = -241,      // Invalid access code.
    XB_E_MUST_LOCK = -242,        // File must be locked first.
    XB_E_DISKETTE = -243,         // Diskette changed.
    XB_E_MIN_KEYS = -244,         // Bad minimum number of keys per page.
    XB_E_FILES_OPEN = -245,       // Some files remain open.
    XB_E_OPEN = -246,             // Could not open the file.
    XB_E_FLUSH = -247,            // Flush to disk failure.
    XB_E_TAG_HANDLE = -248,       // Invalid tag handle.
    XB_E_PAGE_BLOCKS = -249,      // Invalid page size in blocks.
    XB_E_TAG_NAME = -250,         // Invalid tag name.
    XB_E_PAGE_ADDER = -251,       // Invalid page offset adder.
    XB_E_TAG_TABLE_MAX = -252,    // Invalid maximum number of tag table elements.
    XB_E_TAG_ENTRY_LENGTH = -253, // Bad tag table element length.
    XB_E_TAG_COUNT = -254,        // Invalid tag count.
    XB_E_KEY_FORMAT = -255,       // Unknown key format switches.
    XB_E_UNKNOWN_SWITCH = -256,   // Unknown switch error.
    XB_E_TAG_IN_USE = -257,       // Tag in use.
    XB_E_GLOBAL_LOCK = -258,      // Windows GlobalLock error.
    XB_E_TASK_LOOKUP = -259,      // Windows task lookup failed.
    XB_E_LOCK_TABLE_FULL = -260,  // no message: lock table full
    XB_E_LOCK_REFUSED = -279,     // no message: lock not obtained after the retries
    XB_E_SEEK = -280,             // no message: file pointer could not be set
    XB_E_FOX_CACHE = -5000,       // no message: FoxPro page cache over its limit
};

// Handle types of the handle table's slots (0 = free slot).
enum XbHandleType : int32_t {
    XB_TYPE_FREE = 0,
    XB_TYPE_DATA = 1,   // dBASE-family data file
    XB_TYPE_2 = 2,      // accepted by AllocHandle; no module uses it
    XB_TYPE_DBT = 3,    // dBASE memo file
    XB_TYPE_FPT = 4,    // FoxPro memo file
    XB_TYPE_MDX = 5,    // dBASE index file (MDX or NDX)
    XB_TYPE_6 = 6,      // accepted by AllocHandle; no module uses it
    XB_TYPE_NTX = 7,    // Clipper index file
    XB_TYPE_FOX = 8,    // FoxPro index file (CDX or IDX)
};
constexpr int kCloseRoutineCount = 10;

// Open-mode word bits shared by every engine open.
constexpr uint32_t XB_OPEN_READ_ONLY = 0x0100;
constexpr uint32_t XB_OPEN_WRITE_THROUGH = 0x0200;
constexpr uint32_t XB_OPEN_SHARED = 0x0400;
constexpr uint32_t XB_OPEN_DIRECT = 0x1000;
// The locking option: write-through and shared together (NormaliseOpenMode);
// a shared file keeps it as a flag of its own.
constexpr uint32_t XB_OPEN_LOCKING = 0x0800;
// The low byte of an open-mode word is the compatibility code (kCompat*).
constexpr uint32_t XB_OPEN_COMPAT_MASK = 0x00FF;

// The open-mode word every open hands to FileOpen: the locking option adds
// write-through and shared, and is dropped again on a read-only open.
inline uint32_t NormaliseOpenMode(uint32_t mode) {
    if (mode & XB_OPEN_LOCKING) {
        mode |= XB_OPEN_WRITE_THROUGH | XB_OPEN_SHARED;
        if (mode & XB_OPEN_READ_ONLY) mode &= ~XB_OPEN_LOCKING;
    }
    return mode;
}
inline uint8_t OpenCompatCode(uint32_t mode) { return static_cast<uint8_t>(mode & XB_OPEN_COMPAT_MASK); }

// Compatibility codes: the xBase dialect an open reads the file as. Each
// index and memo open accepts its own list and refuses the others with -218;
// a data open takes 0 to 9 (-212 above). The comments say which opens accept
// a code and what it changes in the engine; c_all/README.md maps the modules.
constexpr uint8_t kCompatDefault = 0;         // every open: its own default
constexpr uint8_t kCompatDbase3 = 1;          // data, .DBT (dBASE III layout), NDX; data and .DBT turn 0 into it
constexpr uint8_t kCompatDbase4 = 2;          // data, .DBT (dBASE IV layout), MDX, NDX
constexpr uint8_t kCompatFoxDbt3 = 3;         // data, .DBT (dBASE III layout), CDX/IDX
constexpr uint8_t kCompatFox4 = 4;            // data (a memo field needs version byte 0xF5), .FPT, CDX/IDX
constexpr uint8_t kCompatClipper5 = 5;        // data (record count from the file size), .DBT (dBASE III layout), NTX
constexpr uint8_t kCompatClipper6 = 6;        // as kCompatClipper5
constexpr uint8_t kCompatNdx7 = 7;            // data, .DBT (dBASE III layout), NDX
constexpr uint8_t kCompatFox8 = 8;            // as kCompatFox4
constexpr uint8_t kCompatTerminatorSlot = 9;  // data: the header length counts the terminator as a
                                              // field slot (DataOpen sets it); the highest code

// File flags word bits set by FileOpen (other bits belong to the caller).
constexpr uint32_t XB_FILE_READ_ONLY = 1;
constexpr uint32_t XB_FILE_SHARED = 4;

// ---------------------------------------------------------------------------
// Engine state, start-up and trace (c_win32/INITW32).

// Engine start: `handles` requested file handles; option word bit 0x100 takes
// the count from the platform, the low byte is the initial date format (2-5,
// anything else gives 2). Slots = handles - 5.
int32_t StartEngine(int32_t handles, int32_t options);
// Closes every open handle through its type's close routine, releases the
// tables and leaves the last result at 0.
void StopEngine();

int32_t GetLastResult();
int32_t SetLastResult(int32_t code);

// Trace mode 1 with a file name appends one line per traced failure:
// "source TAB line TAB code LF". Returns the last result unchanged.
int32_t SetTrace(int32_t mode, const char* fileName);
void TraceError(const char* source, int32_t line, int32_t code);

// The engine-wide date format (c_all/DATE): codes 1-19, else -212.
int32_t SetDateFormat(int32_t code);
// Gives the current code and copies its name (at most 23 bytes with the zero).
int32_t GetDateFormat(int32_t* code, char* name);
// Copies "4.00 Revision F" (16 bytes with the zero).
int32_t GetEngineVersion(char* buffer);
// The current date format code (no result code involved).
int32_t CurrentDateFormat();

// Stores `code` as the last result, traces it here and yields it.
#define XB_FAIL(code) XbFail(__FILE__, __LINE__, (code))
// Traces a callee's failure (already stored) with this line and yields it.
#define XB_TRACE(code) XbTrace(__FILE__, __LINE__, (code))
inline int32_t XbFail(const char* source, int32_t line, int32_t code) {
    SetLastResult(code);
    TraceError(source, line, code);
    return code;
}
inline int32_t XbTrace(const char* source, int32_t line, int32_t code) {
    TraceError(source, line, code);
    return code;
}

// ---------------------------------------------------------------------------
// Handle table (c_win32/INITW32).

typedef void (*CloseRoutine)(int32_t handle);

// Takes the first free slot, creates its zero-filled control block of
// `blockSize` bytes (the opening module's control record) and gives both.
// -221 null out pointer, -208 no free slot (handle out -1), -256 type outside
// 1-8 or a size of 0, -203 no memory.
int32_t AllocHandle(int32_t* handle, int32_t type, uint32_t blockSize, void** block);
// Frees the slot's control block and marks the slot free (close routines).
void FreeHandle(int32_t handle);
// The control block of `handle` when the handle lies in the table and its
// slot has `type`; otherwise null with the last result at -213 (not traced:
// the caller traces).
void* HandleBlock(int32_t handle, int32_t type);
// Registers the routine that closes handles of `type` (each open calls it).
void RegisterCloseRoutine(int32_t type, CloseRoutine routine);
int32_t HandleSlotCount();
int32_t UsedHandleCount();

// ---------------------------------------------------------------------------
// Platform layer: files (c_win32/INITW32 open/close, c_win32/FILEW32).

// An operating-system file handle; kNoFile means no file is open.
typedef uintptr_t FileHandle;
constexpr FileHandle kNoFile = ~static_cast<FileHandle>(0);

int32_t FileOpen(FileHandle* file, const char* name, uint32_t mode, uint32_t* flags);
int32_t FileClose(FileHandle file);
// Reads `count` bytes at the current position. When the system call itself
// succeeds, `*delivered` (if not null) receives the bytes it delivered (low
// 16 bits), or 65535 for FileReadLong; when it fails, `*delivered` is left as
// it was. -202 (not traced) for a failed call or fewer bytes than asked.
int32_t FileRead(FileHandle file, void* dest, uint32_t count, uint16_t* delivered = nullptr);
int32_t FileReadLong(FileHandle file, void* dest, uint32_t count, uint16_t* delivered = nullptr);
// FileRead at `offset` in one system call; the position is left after the
// bytes read. A failed read gives -202 (not traced), as FileRead; a read at
// or past the end of the file delivered 0 bytes on every system (Windows
// fails the call there).
int32_t FileReadAt(FileHandle file, uint32_t offset, void* dest, uint32_t count, uint16_t* delivered = nullptr);
int32_t FileWrite(FileHandle file, const void* source, uint32_t count, uint16_t flush);
int32_t FileSeek(FileHandle file, int32_t offset);
int32_t FileTell(FileHandle file, uint32_t* position);
int32_t FileSize(FileHandle file, uint32_t* size);
int32_t FileAtEnd(FileHandle file, uint8_t* atEnd);
int32_t FileFlush(FileHandle file);
int32_t FileLockRegion(FileHandle file, int32_t unlock, uint32_t start, uint32_t length);
int32_t FileRegionLocked(FileHandle file, uint32_t start, uint32_t length);
// The platform file calls this process has made since it started: reads
// (positioned or not), file-pointer moves (FileSeek, FileTell, FileAtEnd and
// the lock calls' moves) and size queries. Each is one system call on
// Windows; the POSIX stand-in keeps the file pointer in user space, where a
// move costs none.
struct FileCallCount {
    uint32_t reads;
    uint32_t seeks;
    uint32_t sizes;
};
FileCallCount FileCallCounts();
int32_t LockCount();
int32_t LockCapacity();

// Platform layer: memory (c_win32/MALOCW32). Blocks are zero-filled.
int32_t MemAlloc(void* pointerVariable, uint32_t size);
int32_t MemResize(void* pointerVariable, uint32_t size);
int32_t MemFree(void* block);
// Blocks MemAlloc handed out that MemFree has not yet freed.
int32_t MemLiveCount();

// Platform layer: clock (c_win32/DATEW32).
int32_t TodayDate(int32_t* year, int32_t* month, int32_t* day, int32_t* weekday);

// ASCII upper case of one character; every other byte is unchanged (names and
// key expressions are compared and kept in this case).
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline uint8_t AsciiUpper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// Byte order (c_win32/FILEW32).
uint16_t Swap16(uint16_t value);
uint32_t Swap32(uint32_t value);
void SwapCopy4(void* dest, const void* source);
void SwapCopy8(void* dest, const void* source);
