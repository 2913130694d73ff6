// dBASE-family data files (.DBF and the ACT! tables of the same layout):
// the control record of an open data file, the information records handed to
// callers, and the data-file operations.
//
//   c_all/DOPEN     DataOpen, DataClose, DataWriteBack, DataSelect
//   c_all/DBFRSZ    DataBufferSize
//   c_all/DRINFO    DataRecordInfo
//   c_all/DINFO     DataInfo
//   c_all/DFINFO    DataFieldInfo
//   c_all/DSIZE     DataRecordCount, DataRefreshCount
//   c_all/DFVER     DataFieldCheck
//   c_all/DFNAM2NO  DataFieldNumber
//   c_all/DRGET     GetRecord, GotoRecord
//   c_all/DFGET     GetField and its siblings, ConvertField
//
// The engine never writes a data file. Every operation returns the engine
// result code and leaves it as the last result. An operation that takes a
// handle first selects it: the handle must name a slot of type 1, else -213;
// the selected control record becomes the current data file and the last
// result starts at 0.
//
// DBF file layout (integers little-endian). File header, 32 bytes:
//   OFFSET SIZE DESCRIPTION
//    0      1   version byte: accepted when bit 0x01 or 0x02 is set; bit 0x08
//               is handed to the caller of the open as the memo flag
//    1      1   year of last update, as the writer stored it: year - 1900
//               or two digits (information only, not checked)
//    2      1   month of last update (not checked)
//    3      1   day of last update (not checked)
//    4      4   record count
//    8      2   header length (signed): 64..32767; records start here
//   10      2   record length (signed): 1 + the sum of the field lengths
//   12      2   reserved
//   14      1   incomplete-transaction flag (reported only)
//   15      1   encryption flag (reported only)
//   16     12   reserved (multi-user area)
//   28      1   production index (MDX) flag (reported only)
//   29      1   language driver
//   30      2   reserved
// Field descriptors follow at offset 32 in whole 32-byte slots up to the
// header length; the first slot that begins with the terminator 0x0D ends
// them (when it is the last slot the compatibility code becomes 9). Without
// a terminator slot the header length must be 32 x fields + 32, 33 or 34.
// Field descriptor, 32 bytes:
//   OFFSET SIZE DESCRIPTION
//    0     11   name, zero-padded: at most 10 characters
//   11      1   type byte
//   12      4   reserved; in memory: 12-13 the field's offset in the record,
//               14-15 its length (both 16-bit little-endian)
//   16      1   length (for C the low byte)
//   17      1   decimal places (for C the high byte of the length)
//   18     14   reserved
// Record n (from 1) starts at header length + (n - 1) x record length; byte 0
// is the deletion flag (a blank for a live record), the fields follow in
// descriptor order from byte 1.
#pragma once

#include "BYTES.h"
#include "ENGINE.h"

// Room for the file name in the control record and in DataFileInformation:
// the longest path the system's file open accepts, with its zero byte.
constexpr uint32_t kDataFileNameSize = 260;

// Size of the file header and of one field descriptor.
constexpr uint32_t kDbfHeaderSize = 32;
constexpr uint32_t kDbfDescriptorSize = 32;

// DataFile::flags bits.
constexpr uint32_t kDataReadOnly = 1;   // from FileOpen
constexpr uint32_t kDataDirect = 2;     // direct reading: no block buffer
constexpr uint32_t kDataShared = 4;     // from FileOpen
constexpr uint32_t kDataLocking8 = 8;   // locking option XB_OPEN_LOCKING on a shared file
constexpr uint32_t kDataLocking16 = 16; // locking option 0x2000 on a shared file
constexpr uint32_t kDataRefresh = 32;   // refresh the record count before use
constexpr uint32_t kDataOption64 = 64;  // open option 0x4000

// Open-mode bits of data files beyond the common ones in ENGINE.h.
constexpr uint32_t kDataOpenLocking2 = 0x2000;
constexpr uint32_t kDataOpenOption = 0x4000;

// The control record of one open data file: the control block of a handle
// slot of type XB_TYPE_DATA, filled by DataOpen.
struct DataFile {
    uint32_t flags;                    // kData* bits
    FileHandle file;                   // kNoFile when no file is open
    uint16_t writeThrough;             // 1 when opened with 0x0200
    char fileName[kDataFileNameSize];  // as passed to the open, zero-terminated
    uint8_t lockState;                 // region locks held: the engine takes none
    int32_t currentRecord;             // set by every successful record read
    // The block buffer: consecutive records read in one file read.
    int32_t blockFirst;                // record number of the block's first record
    uint8_t* block;                    // the block's bytes (null with direct reading)
    uint8_t* record;                   // the record buffer, record length bytes
    uint32_t* offsets;                 // slot i begins at offsets[i] = i x record length
    uint32_t blockSize;                // bytes
    uint32_t blockCapacity;            // records
    uint32_t blockCount;               // records held; 0 = empty
    uint8_t blockChanged;              // never set: nothing is written
    uint8_t recordOwned;               // 1 after open
    uint8_t header[kDbfHeaderSize];    // the file header; its record count is the one used
    uint8_t* descriptors;              // fieldCount x 32 bytes, see the layout above
    int16_t longest;                   // longest field length
    int16_t fieldCount;
    int16_t lockCount;                 // stays 0
    uint8_t changes;                   // never set
    uint8_t compatibility;             // dialect code 1-9
    uint8_t hasMemo;                   // 1 when a field is of type M, B or G
    // Block reads in a row that did not follow the block before (DRGET):
    // from the fourth on, a jump reads its record alone.
    uint8_t jumps;
};

// Header values of an open file (checked by the open).
inline int32_t DataRecordCountOf(const DataFile* d) { return static_cast<int32_t>(le32(d->header + 4)); }
inline int32_t DataHeaderLength(const DataFile* d) { return static_cast<int16_t>(le16(d->header + 8)); }
inline int32_t DataRecordLength(const DataFile* d) { return static_cast<int16_t>(le16(d->header + 10)); }

// Descriptor values of field i (0 <= i < fieldCount) of an open file.
inline const uint8_t* DataDescriptor(const DataFile* d, int32_t i) {
    return d->descriptors + static_cast<uint32_t>(i) * kDbfDescriptorSize;
}
inline const char* DataFieldName(const DataFile* d, int32_t i) {
    return reinterpret_cast<const char*>(DataDescriptor(d, i));
}
inline uint8_t DataFieldType(const DataFile* d, int32_t i) { return DataDescriptor(d, i)[11]; }
inline int32_t DataFieldOffset(const DataFile* d, int32_t i) { return static_cast<int16_t>(le16(DataDescriptor(d, i) + 12)); }
inline int32_t DataFieldLength(const DataFile* d, int32_t i) { return static_cast<int16_t>(le16(DataDescriptor(d, i) + 14)); }
inline uint8_t DataFieldDecimals(const DataFile* d, int32_t i) { return DataDescriptor(d, i)[17]; }

// The current data file: the control record the last successful selection chose.
extern DataFile* g_currentDataFile;

// Information records handed to callers.
struct DataRecordInformation {
    int32_t recordLength;
    int32_t fieldCount;
    uint8_t* recordBuffer;
};

// Flags word bits of DataFileInformation (the caller's other bits are kept).
constexpr uint32_t kInfoReadOnly = 1;
constexpr uint32_t kInfoShared = 2;
constexpr uint32_t kInfoDirect = 4;

struct DataFileInformation {
    uint32_t flags;                    // in/out: kInfo* bits set or cleared
    char fileName[kDataFileNameSize];
    int32_t compatibility;
    int32_t hasMemo;
    int32_t mdxFlag;                   // header byte 28, sign-extended
    int32_t transaction;               // header byte 14
    int32_t encryption;                // header byte 15
    // The date of the last update as stored (header bytes 1-3): the year as
    // the writer wrote it (year - 1900, or two digits), the month, the day.
    uint8_t updated[3];
    int32_t lockState;
    int32_t lockCount;
};

struct DataFieldInformation {
    char name[12];                     // zero-terminated
    int32_t type;                      // the type byte
    int32_t length;                    // C: the full length
    int32_t decimals;                  // descriptor byte 17 (C: the length's high byte)
};

// ---------------------------------------------------------------------------
// Opening, closing and information (c_all/DOPEN and its neighbours).

// Validates `handle` as an open data file, makes it the current data file
// and sets the last result to 0 (every operation starts clean). Null, with the last result at -213 (not traced: the caller traces), when
// the handle is not an open data file.
DataFile* DataSelect(int32_t handle);

// Opens `name` with open-mode word `mode` and checks its header and field
// descriptors. `memoFlag` (optional) receives bit 0x08 of the version byte.
// On success *handle is the new handle and the result is 0, or warning 207
// when the file size does not fit the header. On failure *handle is -1 and
// nothing is left behind (no slot, no memory, no open file). Codes in the
// order met: -221, -208, -214 (also a name of kDataFileNameSize bytes or
// more), -246, -202, -212, -218, -219, -220, -203, -280, -228, -231, -232.
int32_t DataOpen(int32_t* handle, const char* name, uint32_t mode, int32_t* memoFlag);
// Closes the file and releases everything of the handle. -213; a failed
// close of the file leaves the handle open and returns the close's code.
int32_t DataClose(int32_t handle);
// Writes back a block holding changes; no block ever does here: sets 0.
int32_t DataWriteBack(DataFile* data);

// Sets (operation 0) or reports (operation 1) the block capacity in records.
// A count below 1 sets 1. With direct reading the count becomes 0. When the
// new block cannot be had the count becomes the current capacity and the
// result is warning 209. -221, -213, -212 (other operations).
int32_t DataBufferSize(int32_t handle, int32_t* count, int32_t operation);
// Record length, field count and the record buffer's address. -221, -213.
int32_t DataRecordInfo(int32_t handle, DataRecordInformation* info);
// Flags, name, compatibility code, memo flag and header bytes. -221, -213.
int32_t DataInfo(int32_t handle, DataFileInformation* info);
// The longest field length and one entry per field (`fields` has room for
// every field). -221, -213.
int32_t DataFieldInfo(int32_t handle, int32_t* longest, DataFieldInformation* fields);
// The record count, refreshed first on a file that needs it (flag 32). The
// count is reported even when the refresh fails, whose code is returned.
int32_t DataRecordCount(int32_t handle, int32_t* count);
// Brings the record count of `data` up to date: from the file size for
// compatibility codes 5 and 6, else from the header. -204, -280, -202.
int32_t DataRefreshCount(DataFile* data);
// Selects the file and checks 0 <= field < field count. -213, -227.
int32_t DataFieldCheck(int32_t handle, int32_t field);
// The number of the first field whose name equals `name` ignoring letter
// case. -221, -213; -228 when none matches (*field is then the field count).
int32_t DataFieldNumber(int32_t handle, int32_t* field, const char* name);

// ---------------------------------------------------------------------------
// Records (c_all/DRGET).

// Reads record n (from 1) into the record buffer and makes it the current
// record; with `image` not null also writes the record image: the deletion
// flag, then each field's natural form in a slot whose width depends on the
// type alone (DataImageSlotWidth). 0, or warning 201 for a deleted record
// (delivered all the same); -213, -204 (n outside 1..record count), -280,
// -202; a field conversion's failure (-215, -212).
int32_t GetRecord(int32_t handle, void* image, int32_t n);
// GetRecord without an image: the call readers use.
int32_t GotoRecord(int32_t handle, int32_t n);
// Width of a field's slot in the record image: C length + 1, D 11, N and F 8,
// M 4, every other type its length.
int32_t DataImageSlotWidth(uint8_t type, int32_t length);

// The record in hand, as a reader converts it: the data file's record buffer
// (the record GotoRecord read last) and its field table. Valid until the next
// operation on the file.
struct RecordView {
    DataFile* data;
    int32_t fieldCount;
};
// The view of the record in hand of `handle`. 0, -213.
int32_t DataRecordView(int32_t handle, RecordView* view);

// Where record n stands against the data file as it is on disk, asked when
// reading it failed (-280).
struct RecordPlace {
    bool pastCount;    // n lies past the record count held: no record n to skip
    bool inFile;       // record n lies whole within the file, or the size cannot be had
    uint32_t pastEnd;  // when not in the file: the records from n to the count
                       // held, every one of them past the file's end
};
// 0, -213. The file's size is asked once; its failure is not the answer.
int32_t DataRecordPlace(int32_t handle, uint32_t n, RecordPlace* place);

// ---------------------------------------------------------------------------
// Fields (c_all/DFGET). The field is taken from the record buffer (the record
// last read). Natural forms by type: C the bytes and a zero byte (length + 1
// bytes); D the date in the current date format and a zero byte; N, F a
// double; M, B a 32-bit integer; L one byte 0 or 1; type bytes 1-6 their
// stored bytes (8, 4, 4, 4, 2, 2 of them at most, never more than the field
// holds). A blank field (length >= 1, all blanks) gives warning 212 and the
// type's blank value; so does a number field of asterisks (a number that did
// not fit, blanks around it allowed), which holds no value. -213, -227 (field number), -228 (name), -221 (output),
// -215 (stored date invalid), -212 (date format without a shape).

int32_t GetField(int32_t handle, int32_t field, void* out);
// The field as type C, whatever its type.
int32_t GetFieldText(int32_t handle, int32_t field, void* out);
// The stored bytes, no zero byte, no blank test.
int32_t GetFieldRaw(int32_t handle, int32_t field, void* out);
int32_t GetFieldByName(int32_t handle, const char* name, void* out);
int32_t GetFieldTextByName(int32_t handle, const char* name, void* out);
int32_t GetFieldRawByName(int32_t handle, const char* name, void* out);

// Converts field i of the record buffer of `data` as if it had `type`.
// 0 or 212 (blank), -221, -215, -212.
int32_t ConvertField(DataFile* data, void* out, int32_t i, uint8_t type);

// Whether number field i of the record in view holds asterisks (a number
// that did not fit, blanks around it allowed): a value that is no number.
bool ViewNumberOverflow(const RecordView& view, int32_t i);
// Whether field i of the record in view holds a plain whole number: blanks,
// at most 9 digits, optionally a point and zeros, blanks. Then *value is the
// number, the value GetField gives for a number field as a double.
bool ViewWholeNumber(const RecordView& view, int32_t i, uint32_t* value);

// Field i (0 <= i < the view's field count) of the record in view: its
// natural form, as GetField gives it, and its length in the file.
inline int32_t ViewField(const RecordView& view, int32_t i, void* out) {
    return ConvertField(view.data, out, i, DataFieldType(view.data, i));
}
inline int32_t ViewFieldLength(const RecordView& view, int32_t i) { return DataFieldLength(view.data, i); }
