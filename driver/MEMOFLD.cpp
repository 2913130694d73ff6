// Memo fields: the texts record delivery left in a record slot, memo texts
// read on demand from the table's memo file, and the notes table's joined
// note texts, with the note lists kept in memory and in the note-list file.
#include <windows.h>

#include <cmath>
#include <cstring>

#include "../c_all/DATA.h"
#include "../c_all/ENGINE.h"
#include "../c_all/MEMO.h"
#include "ACTLAYOUT.h"
#include "DRIVER.h"

namespace {

// A note list in memory grows by this many words.
constexpr uint32_t kNoteListGrowth = 10;

// Note-list file, one per table, made in the temporary directory on first use:
//   OFFSET SIZE DESCRIPTION
//    0      4   4, the offset of the first list
//    4      .   lists one after another: u32 count n, then n u32 record numbers
// A list's offset (the pending notes value) is the position of its count.
const char kNoteFilePrefix[] = "tov";
constexpr uint32_t kNoteFileFirst = 4;
constexpr uint32_t kNoteFileFailed = 0xFFFFFFFFu;

// The path lives in the handle's notePath (RECORDS.h): there when it fits,
// else on the driver's heap.
char* HeldPath(const DataFileHandle* handle) {
    const NotePath& path = handle->notePath;
    if (path.elsewhere.none != '\0' || path.elsewhere.marker != kNotePathElsewhere) return nullptr;
    return path.elsewhere.copy;
}

bool StoreNotePath(DataFileHandle* handle, const char* path) {
    NotePath& field = handle->notePath;
    const size_t size = std::strlen(path) + 1;
    std::memset(&field, 0, sizeof field);
    if (size <= sizeof field.text) {
        std::memcpy(field.text, path, size);
        return true;
    }
    char* copy = DriverCopyText(path);
    if (!copy) return false;
    field.elsewhere.marker = kNotePathElsewhere;
    field.elsewhere.copy = copy;
    return true;
}

void ForgetNotePath(DataFileHandle* handle) {
    DriverFree(HeldPath(handle));
    std::memset(&handle->notePath, 0, sizeof handle->notePath);
}

HFILE NoteFile(const DataFileHandle* handle) { return static_cast<HFILE>(handle->noteFile); }

bool NoteFileOpen(const DataFileHandle* handle) {
    return handle->noteFile != 0 && handle->noteFile != kNoteFileFailed;
}

// Stores a failure of the note-list code as the engine's last result.
bool Failed(int32_t code) {
    SetLastResult(code);
    return false;
}
uint32_t NotWritten(int32_t code) {
    SetLastResult(code);
    return 0;
}

// Makes the note-list file and writes its first word. False, with the file
// marked failed (and nothing left on disk) and the failure in the engine's
// last result, when any step fails.
bool CreateNoteFile(DataFileHandle* handle) {
    handle->noteFile = kNoteFileFailed;
    char directory[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof directory, directory);
    if (length == 0 || length >= sizeof directory) return Failed(XB_E_OPEN);
    char path[MAX_PATH];
    if (SYSCALL(GetTempFileNameA)(directory, kNoteFilePrefix, 0, path) == 0) return Failed(XB_E_OPEN);
    if (!StoreNotePath(handle, path)) {
        SYSCALL(DeleteFileA)(path);
        return Failed(XB_E_MEMORY);
    }
    const HFILE file = SYSCALL(_lopen)(path, OF_READWRITE | OF_SHARE_DENY_READ);
    const uint32_t first = kNoteFileFirst;
    if (file == HFILE_ERROR || SYSCALL(_lwrite)(file, reinterpret_cast<LPCCH>(&first), sizeof first) != sizeof first) {
        if (file != HFILE_ERROR) SYSCALL(_lclose)(file);
        SYSCALL(DeleteFileA)(path);
        ForgetNotePath(handle);
        return Failed(file == HFILE_ERROR ? XB_E_OPEN : XB_E_WRITE);
    }
    handle->noteFile = static_cast<uint32_t>(file);
    handle->nextNoteOffset = kNoteFileFirst;
    return true;
}

// Every 0x8D followed by a line feed becomes a carriage return, over the
// whole text. The 0x8D bytes are found with memchr (most texts have none).
void ResolveSoftBreaks(char* text, uint32_t length) {
    if (length < 2) return;
    char* const last = text + length - 1;  // a 0x8D here has no byte after it
    for (char* p = text; p < last; ++p) {
        p = static_cast<char*>(std::memchr(p, 0x8D, static_cast<size_t>(last - p)));
        if (!p) return;
        if (p[1] == '\n') *p = '\r';
    }
}

int32_t g_globalBlocks = 0;

}  // namespace

// --- Global blocks ------------------------------------------------------------

HGLOBAL DriverGlobalAlloc(UINT flags, SIZE_T bytes) {
    HGLOBAL block = SYSCALL(GlobalAlloc)(flags, bytes);
    if (block) ++g_globalBlocks;
    return block;
}

void DriverGlobalFree(HGLOBAL block) {
    if (!block) return;
    --g_globalBlocks;
    GlobalFree(block);
}

int32_t DriverGlobalLiveCount() { return g_globalBlocks; }

// --- Note lists -------------------------------------------------------------------

HGLOBAL NewNoteList(uint32_t recordNumber) {
    HGLOBAL list = DriverGlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kNoteListGrowth * sizeof(uint32_t));
    uint32_t* words = list ? static_cast<uint32_t*>(GlobalLock(list)) : nullptr;
    if (!words) {
        DriverGlobalFree(list);
        SetLastResult(XB_E_MEMORY);
        return nullptr;
    }
    words[0] = 1;
    words[1] = recordNumber;
    GlobalUnlock(list);
    return list;
}

bool AppendNoteList(HGLOBAL* list, uint32_t recordNumber) {
    uint32_t* words = static_cast<uint32_t*>(GlobalLock(*list));
    if (!words) return Failed(XB_E_MEMORY);
    const uint32_t count = words[0];
    GlobalUnlock(*list);
    const SIZE_T size = GlobalSize(*list);
    if ((count + 2) * sizeof(uint32_t) > size) {
        HGLOBAL grown = SYSCALL(GlobalReAlloc)(*list, size + kNoteListGrowth * sizeof(uint32_t), GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!grown) return Failed(XB_E_MEMORY);
        *list = grown;
    }
    words = static_cast<uint32_t*>(GlobalLock(*list));
    if (!words) return Failed(XB_E_MEMORY);
    words[count + 1] = recordNumber;
    words[0] = count + 1;
    GlobalUnlock(*list);
    return true;
}

uint32_t WriteNoteList(DataFileHandle* handle, HGLOBAL list) {
    if (handle->noteFile == 0 && !CreateNoteFile(handle)) return 0;
    if (!NoteFileOpen(handle)) return NotWritten(XB_E_OPEN);
    const uint32_t* words = static_cast<const uint32_t*>(GlobalLock(list));
    if (!words) return NotWritten(XB_E_MEMORY);
    const uint32_t bytes = (words[0] + 1) * sizeof(uint32_t);
    const HFILE file = NoteFile(handle);
    const uint32_t offset = handle->nextNoteOffset;
    const bool placed = SYSCALL(_llseek)(file, static_cast<LONG>(offset), 0) == static_cast<LONG>(offset);
    const bool written = placed && SYSCALL(_lwrite)(file, reinterpret_cast<LPCCH>(words), bytes) == bytes;
    ReadingState* s = handle->reading;
    if (s) {
        // The fetch of this note's text, which usually follows its delivery,
        // takes the list from here.
        const uint32_t count = bytes / sizeof(uint32_t);
        s->heldListOffset = 0;
        if (written && count <= sizeof s->heldList / sizeof s->heldList[0]) {
            std::memcpy(s->heldList, words, bytes);
            s->heldListWords = count;
            s->heldListOffset = offset;
        }
    }
    GlobalUnlock(list);
    if (!written) return NotWritten(placed ? XB_E_WRITE : XB_E_REPOSITION);
    handle->nextNoteOffset = offset + bytes;
    return offset;
}

HGLOBAL ReadNoteList(DataFileHandle* handle, uint32_t offset) {
    SetLastResult(XB_OK);
    if (!NoteFileOpen(handle)) return nullptr;
    // Only what was written: a list lies between the first word and the
    // next offset.
    if (offset < kNoteFileFirst || offset > handle->nextNoteOffset - sizeof(uint32_t)) return nullptr;
    const ReadingState* s = handle->reading;
    if (s && s->heldListOffset == offset) {
        // The list written last: the same words as the file holds there.
        HGLOBAL list = DriverGlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, s->heldListWords * sizeof(uint32_t));
        uint32_t* words = list ? static_cast<uint32_t*>(GlobalLock(list)) : nullptr;
        if (!words) {
            DriverGlobalFree(list);
            SetLastResult(XB_E_MEMORY);
            return nullptr;
        }
        std::memcpy(words, s->heldList, s->heldListWords * sizeof(uint32_t));
        GlobalUnlock(list);
        return list;
    }
    const HFILE file = NoteFile(handle);
    uint32_t count = 0;
    if (SYSCALL(_llseek)(file, static_cast<LONG>(offset), 0) != static_cast<LONG>(offset)) {
        SetLastResult(XB_E_REPOSITION);
        return nullptr;
    }
    if (SYSCALL(_lread)(file, &count, sizeof count) != sizeof count) {
        SetLastResult(XB_E_READ);
        return nullptr;
    }
    if (count > (handle->nextNoteOffset - offset) / sizeof(uint32_t) - 1) return nullptr;
    HGLOBAL list = DriverGlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (count + 1) * sizeof(uint32_t));
    uint32_t* words = list ? static_cast<uint32_t*>(GlobalLock(list)) : nullptr;
    if (!words) {
        DriverGlobalFree(list);
        SetLastResult(XB_E_MEMORY);
        return nullptr;
    }
    const UINT bytes = count * sizeof(uint32_t);
    const bool read = bytes == 0 || SYSCALL(_lread)(file, words + 1, bytes) == bytes;
    words[0] = count;
    GlobalUnlock(list);
    if (!read) {
        DriverGlobalFree(list);
        SetLastResult(XB_E_READ);
        return nullptr;
    }
    return list;
}

bool WantsNoteText(const DataFileHandle* handle) {
    const ReadingState* s = handle->reading;
    if (!s) return false;
    for (uint32_t i = 0; i < s->recordPickCount; ++i)
        if (s->recordPicks[i].field == kNoteTextField) return true;
    return false;
}

char* JoinNotes(DataFileHandle* handle, HGLOBAL list) {
    const uint32_t* words = static_cast<const uint32_t*>(GlobalLock(list));
    if (!words) {
        SetLastResult(XB_E_MEMORY);
        return nullptr;
    }
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    HGLOBAL joined = nullptr;
    uint32_t length = 0;
    // A note that cannot be read fails the whole text (the failure stays in
    // the last result): a text with a note left out is not the note. A
    // note marked deleted meanwhile, or no longer in the table, is left out.
    bool failed = false;
    for (uint32_t i = words[0]; i >= 1 && !failed; --i) {
        const int32_t rc = GotoRecord(data, static_cast<int32_t>(words[i]));
        if (rc == XB_E_REPOSITION) {
            SetLastResult(XB_OK);
            continue;
        }
        if (rc < 0) {
            failed = true;
            break;
        }
        if (rc != XB_OK) continue;
        FieldScratch scratch(NaturalSize(data, kNoteTextField));
        if (!scratch.get()) SetLastResult(XB_E_MEMORY);
        double field = 0;
        if (!scratch.get() || GetField(data, kNoteTextField, scratch.get()) < 0 ||
            ReadFieldNumber(data, kNoteLengthField, &field) < 0) {
            failed = true;
            break;
        }
        // Each note is at most its length field long, and never longer than
        // its own text.
        const size_t text = std::strlen(scratch.text());
        const double wanted = std::trunc(field);
        const size_t piece = !(wanted > 0) ? 0 : wanted < static_cast<double>(text) ? static_cast<size_t>(wanted) : text;
        if (piece == 0) continue;
        HGLOBAL grown = joined ? SYSCALL(GlobalReAlloc)(joined, length + piece + 1, GMEM_MOVEABLE)
                               : DriverGlobalAlloc(GMEM_MOVEABLE, piece + 1);
        char* p = grown ? static_cast<char*>(GlobalLock(grown)) : nullptr;
        if (grown) joined = grown;
        if (!p) {
            SetLastResult(XB_E_MEMORY);
            failed = true;
            break;
        }
        std::memcpy(p + length, scratch.text(), piece);
        p[length + piece] = '\0';
        GlobalUnlock(joined);
        length += static_cast<uint32_t>(piece);
    }
    GlobalUnlock(list);
    if (failed) {
        DriverGlobalFree(joined);
        return nullptr;
    }
    SetLastResult(XB_OK);
    if (!joined) return nullptr;
    char* text = static_cast<char*>(GlobalLock(joined));
    if (!text) {
        DriverGlobalFree(joined);
        SetLastResult(XB_E_MEMORY);
    }
    return text;
}

const char* NoteFilePath(const DataFileHandle* handle) {
    const char* held = HeldPath(handle);
    return held ? held : handle->notePath.text;
}

void CloseNoteFile(DataFileHandle* handle) {
    if (NoteFileOpen(handle)) SYSCALL(_lclose)(NoteFile(handle));
    const char* path = NoteFilePath(handle);
    if (path[0] != '\0') SYSCALL(DeleteFileA)(path);
    ForgetNotePath(handle);
    handle->noteFile = 0;
    handle->nextNoteOffset = 0;
    handle->pendingNotes = 0;
}

// --- Exports ------------------------------------------------------------------------

uint32_t ACTDRV_CALL FetchMemoField(const uint32_t* slot, uint32_t* text, char*) {
    if (!text) return DRV_INVALID;
    *text = slot ? *slot : 0;
    return DRV_OK;
}

uint32_t ACTDRV_CALL FreeMemoField(uint32_t* text, char*) {
    if (text && *text) MemFree(reinterpret_cast<void*>(static_cast<uintptr_t>(*text)));
    return DRV_OK;
}

uint32_t ACTDRV_CALL FetchPersistentMemoField(DataFileHandle* handle, const uint32_t* value, char** text,
                                              char* message) {
    if (!text) return DRV_INVALID;
    *text = nullptr;
    if (!handle || !value) return DRV_OK;
    const uint32_t v = *value;
    char* memo = nullptr;
    if (v >= 1 && handle->memoHandle != 0) {
        const int32_t memoHandle = static_cast<int32_t>(handle->memoHandle);
        uint32_t length = 0;
        const int32_t rc = handle->memoKind == MEMO_FPT
                               ? FptGetTextAndLength(memoHandle, v, &memo, &length, kFptMaximum, kFptOption)
                               : DbtGetTextAndLength(memoHandle, v, &memo, &length, 0);
        if (rc < 0) {
            MemFree(memo);
            return ReportEngineFailure(rc, message);
        }
        if (memo) ResolveSoftBreaks(memo, length);
    } else if (v != 0 && handle->memoHandle == 0) {
        HGLOBAL list = ReadNoteList(handle, v);
        if (list) {
            memo = JoinNotes(handle, list);
            DriverGlobalFree(list);
        }
        // A note list or a note that could not be read is reported: a text
        // left out, or cut short, would pass for the note. Both leave their
        // failure in the last result.
        const int32_t failure = GetLastResult();
        if (!memo && failure < 0) {
            if (failure != XB_E_MEMORY) return ReportEngineFailure(failure, message);
            SetLastResult(XB_OK);
            return DRV_NO_MEMORY;
        }
    }
    SetLastResult(XB_OK);
    if (!memo) return DRV_OK;
    if (handle->convertMemo) OemToCharA(memo, memo);
    *text = memo;
    return DRV_OK;
}

uint32_t ACTDRV_CALL FreePersistentMemoField(DataFileHandle* handle, uint32_t* text, char*) {
    if (!text || *text == 0) return DRV_OK;
    char* memo = reinterpret_cast<char*>(static_cast<uintptr_t>(*text));
    if (handle && handle->memoHandle != 0) {
        MemFree(memo);
    } else {
        HGLOBAL block = GlobalHandle(memo);
        if (block) {
            GlobalUnlock(block);
            DriverGlobalFree(block);
        }
    }
    *text = 0;
    return DRV_OK;
}
