// What every fuzz target does with its input, one function per reader, kept in
// one header so that tests/regress_test.cpp replays a finding through exactly
// the same calls as the target that found it.
//
// Each function writes the input's files into a scratch directory, opens them
// through the engine, reads everything reachable and closes again. A damaged
// file may answer any result code; what must hold whatever the bytes:
//   - no crash, no out-of-bounds access, no undefined behaviour (the
//     sanitizers of the fuzz and asan builds watch that);
//   - every close of a file that opened answers 0 and gives its slot back,
//     so that after the exercise no handle is in use;
//   - every walk ends (a bounded number of steps in each direction).
// A broken rule is added to `problems`; the fuzz targets stop on it, the
// replay test fails with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"
#include "c_all/MDX.h"
#include "c_all/MEMO.h"
#include "c_all/NTX.h"

namespace exercise {

using Problems = std::vector<std::string>;

// Walks stop after this many steps: more keys than any input of the fuzz
// size limits can hold.
constexpr int kMaxSteps = 70000;

inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline void Check(Problems* problems, bool ok, const std::string& what) {
    if (!ok) problems->push_back(what);
}

inline void CheckClosed(Problems* problems, int32_t rc, const char* what) {
    Check(problems, rc == XB_OK, std::string(what) + " answered " + std::to_string(rc));
}

// The inputs of the data file target: "DBF1", the data file's length (4
// bytes, little-endian), the data file, then the memo file. Any other input
// is a data file alone.
struct DataInput {
    const uint8_t* dbf;
    size_t dbfSize;
    const uint8_t* memo;
    size_t memoSize;
};

inline DataInput SplitDataInput(const uint8_t* data, size_t size) {
    if (size >= 8 && std::memcmp(data, "DBF1", 4) == 0) {
        const size_t n = data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<size_t>(data[7]) << 24);
        if (n <= size - 8) return {data + 8, n, data + 8 + n, size - 8 - n};
    }
    return {data, size, nullptr, 0};
}

// Every memo block a record's M fields name, read through both memo readers
// (the same bytes opened as a .DBT and as a .FPT).
inline void ReadMemos(const std::string& dir, const DataInput& in, const std::vector<int32_t>& blocks,
                      Problems* problems) {
    if (!in.memo) return;
    const std::string dbt = dir + "/t.dbt";
    const std::string fpt = dir + "/t.fpt";
    if (!WriteFile(dbt, in.memo, in.memoSize) || !WriteFile(fpt, in.memo, in.memoSize)) return;
    int32_t h = -1;
    if (DbtOpen(&h, dbt.c_str(), 0x0501) >= 0) {
        for (int32_t block : blocks) {
            for (uint32_t option : {0u, 256u}) {
                char* text = nullptr;
                uint32_t length = 0;
                if (DbtGetTextAndLength(h, static_cast<uint32_t>(block), &text, &length, option) >= 0 && text)
                    MemFree(text);
            }
        }
        CheckClosed(problems, DbtClose(h), "DbtClose");
    }
    h = -1;
    if (FptOpen(&h, fpt.c_str(), 0x0500) >= 0) {
        for (int32_t block : blocks) {
            char* text = nullptr;
            uint32_t length = 0;
            if (FptGetTextAndLength(h, static_cast<uint32_t>(block), &text, &length, 65535, 0) >= 0 && text)
                MemFree(text);
            // Piece by piece: 100 bytes a read while the memo goes on.
            for (int piece = 0; piece < 2000; ++piece) {
                text = nullptr;
                const int32_t rc = FptGetText(h, static_cast<uint32_t>(block), &text, 100, kFptPiecewise);
                if (rc >= 0 && text) MemFree(text);
                if (rc != 1) break;
            }
            std::vector<char> buffer(257);
            FptReadInto(h, static_cast<uint32_t>(block), buffer.data(), 256, 0);
        }
        CheckClosed(problems, FptClose(h), "FptClose");
    }
}

// The data file: open, every record, every field in every form (natural,
// text, raw, and each by name), then every memo its M fields name.
inline void Data(const std::string& dir, const uint8_t* data, size_t size, Problems* problems) {
    const DataInput in = SplitDataInput(data, size);
    const std::string path = dir + "/t.dbf";
    if (!WriteFile(path, in.dbf, in.dbfSize)) return;
    int32_t h = -1, memoFlag = 0;
    if (DataOpen(&h, path.c_str(), 0x0501, &memoFlag) < 0) return;

    DataRecordInformation rec{};
    std::vector<DataFieldInformation> fields;
    int32_t longest = 0, count = 0;
    if (DataRecordInfo(h, &rec) >= 0 && rec.fieldCount > 0) {
        fields.resize(static_cast<size_t>(rec.fieldCount));
        if (DataFieldInfo(h, &longest, fields.data()) < 0) fields.clear();
    }
    DataRecordCount(h, &count);
    std::vector<int32_t> memoBlocks;
    // Room for any field in any form: a field is at most 65535 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(longest > 0 ? longest : 0) + 65536 + 16);
    size_t imageSize = 16;
    for (const DataFieldInformation& f : fields)
        imageSize += static_cast<size_t>(DataImageSlotWidth(static_cast<uint8_t>(f.type), f.length));
    std::vector<uint8_t> image(imageSize);
    const int32_t last = count < kMaxSteps ? count : kMaxSteps;
    for (int32_t n = 1; n <= last + 1; ++n) {
        SetLastResult(XB_OK);
        // The record image needs every field's width; without the field
        // table only the record itself is read.
        const int32_t read = fields.empty() ? GotoRecord(h, n) : GetRecord(h, image.data(), n);
        if (read < 0) continue;
        for (int32_t f = 0; f < static_cast<int32_t>(fields.size()); ++f) {
            GetField(h, f, out.data());
            if (fields[f].type == 'M' || fields[f].type == 'B') {
                int32_t block = 0;
                std::memcpy(&block, out.data(), 4);
                if (block > 0 && memoBlocks.size() < 64) memoBlocks.push_back(block);
            }
            GetFieldText(h, f, out.data());
            GetFieldRaw(h, f, out.data());
            char name[12];
            std::memcpy(name, fields[f].name, sizeof name);
            name[11] = '\0';
            GetFieldByName(h, name, out.data());
            GetFieldTextByName(h, name, out.data());
            GetFieldRawByName(h, name, out.data());
        }
    }
    CheckClosed(problems, DataClose(h), "DataClose");
    ReadMemos(dir, in, memoBlocks, problems);
}

// Keys to seek in every mode: the first and last keys found, and three that
// are not in any index (all zero bytes, all blanks, all 0xFF bytes).
inline std::vector<std::vector<uint8_t>> ProbeKeys(const std::vector<uint8_t>& first,
                                                   const std::vector<uint8_t>& last, size_t length) {
    std::vector<std::vector<uint8_t>> keys = {first, last};
    for (uint8_t fill : {0x00, 0x20, 0xFF}) keys.push_back(std::vector<uint8_t>(length, fill));
    return keys;
}

// Both directions of one order through the engine's own step functions,
// keeping the first and last key seen.
template <typename First, typename Next, typename Last, typename Prev, typename Record>
void Walk(First first, Next next, Last last, Prev prev, std::vector<uint8_t>& key, Record* record,
          std::vector<uint8_t>* firstKey, std::vector<uint8_t>* lastKey) {
    SetLastResult(XB_OK);
    if (first(key.data(), record) == XB_OK) {
        *firstKey = key;
        for (int i = 0; i < kMaxSteps && next(key.data(), record) == XB_OK; ++i) {
        }
    }
    SetLastResult(XB_OK);
    if (last(key.data(), record) == XB_OK) {
        *lastKey = key;
        for (int i = 0; i < kMaxSteps && prev(key.data(), record) == XB_OK; ++i) {
        }
    }
}

// One dBASE order (an MDX tag or an NDX file).
inline void MdxOrder(int32_t tag) {
    MdxTagInfoRecord info{};
    if (MdxTagInfo(tag, &info) < 0) return;
    char expression[256];
    MdxTagExpression(tag, expression);
    // Key buffers hold any stored key length (one byte) and its zero byte.
    std::vector<uint8_t> key(512, 0), firstKey(512, 0), lastKey(512, 0);
    uint32_t record = 0;
    Walk([&](uint8_t* k, uint32_t* r) { return MdxFirst(tag, k, r); },
         [&](uint8_t* k, uint32_t* r) { return MdxNext(tag, k, r); },
         [&](uint8_t* k, uint32_t* r) { return MdxLast(tag, k, r); },
         [&](uint8_t* k, uint32_t* r) { return MdxPrev(tag, k, r); }, key, &record, &firstKey, &lastKey);
    for (const std::vector<uint8_t>& probe : ProbeKeys(firstKey, lastKey, 512)) {
        for (int32_t mode : {kSeekEqual, kSeekEqualRecord, kSeekBelow, kSeekBelowOrEqual, kSeekEqualOrBefore,
                             kSeekAboveOrEqual, kSeekAbove, kSeekEqual | kSeekRemember}) {
            key = probe;
            record = 1;
            SetLastResult(XB_OK);
            MdxSeek(tag, key.data(), &record, mode);
            MdxCurrent(tag, key.data(), &record);
            MdxNext(tag, key.data(), &record);
        }
    }
}

// An MDX file (every tag), or else an NDX file.
inline void Mdx(const std::string& dir, const uint8_t* data, size_t size, Problems* problems) {
    const std::string path = dir + "/t.mdx";
    if (!WriteFile(path, data, size)) return;
    int32_t h = -1;
    if (MdxOpen(&h, path.c_str(), 0x0500) >= 0) {
        int32_t count = 4;
        MdxSetBufferCount(h, &count, 0);
        MdxFileInfoRecord info{};
        if (MdxFileInfo(h, &info) >= 0) {
            for (int32_t i = 1; i <= info.tagCount && i <= 48; ++i) {
                int32_t tag = 0;
                if (MdxOpenTagByNumber(&tag, h, i) < 0) continue;
                MdxOrder(tag);
                MdxCloseTag(tag);
            }
        }
        CheckClosed(problems, MdxClose(h), "MdxClose");
        return;
    }
    h = -1;
    if (NdxOpen(&h, path.c_str(), 0x0500) >= 0) {
        int32_t count = 4;
        MdxSetBufferCount(h, &count, 0);
        NdxInfoRecord info{};
        NdxInfo(static_cast<uint32_t>(h), &info);
        MdxOrder(h);
        CheckClosed(problems, MdxClose(h), "MdxClose (NDX)");
    }
}

// One FoxPro order (a CDX tag, or an IDX file through its file handle).
inline void FoxOrder(int32_t tag) {
    FoxTagInfoRecord info{};
    FoxTagInfo(tag, &info);
    char expression[256];
    FoxTagExpression(tag, expression);
    std::vector<uint8_t> key(512, 0), firstKey(512, 0), lastKey(512, 0);
    int32_t record = 0;
    Walk([&](uint8_t* k, int32_t* r) { return FoxFirst(tag, k, r); },
         [&](uint8_t* k, int32_t* r) { return FoxNext(tag, k, r); },
         [&](uint8_t* k, int32_t* r) { return FoxLast(tag, k, r); },
         [&](uint8_t* k, int32_t* r) { return FoxPrev(tag, k, r); }, key, &record, &firstKey, &lastKey);
    for (const std::vector<uint8_t>& probe : ProbeKeys(firstKey, lastKey, 512)) {
        for (int32_t mode : {kSeekEqual, kSeekEqualRecord, kSeekEqual | kSeekRemember}) {
            key = probe;
            record = 1;
            SetLastResult(XB_OK);
            FoxSeek(tag, key.data(), &record, mode);
            FoxCurrent(tag, key.data(), &record);
            FoxNext(tag, key.data(), &record);
        }
    }
}

// A CDX file (the tag list, then every tag), or an IDX file.
inline void Fox(const std::string& dir, const uint8_t* data, size_t size, Problems* problems) {
    const std::string path = dir + "/t.cdx";
    if (!WriteFile(path, data, size)) return;
    int32_t h = -1;
    if (FoxOpen(&h, path.c_str(), 0x0500) < 0) return;
    int32_t count = 4;
    FoxSetBufferCount(h, &count, 0);
    int32_t tags = 0;
    FoxTagInfoRecord* list = nullptr;
    const int32_t listed = FoxTagList(h, &tags, &list);
    if (listed >= 0 && list) MemFree(list);
    if (listed >= 0 && tags > 0) {
        for (int32_t i = 1; i <= tags && i <= 64; ++i) {
            int32_t tag = -1;
            if (FoxOpenTagByNumber(&tag, h, i) < 0) continue;
            FoxOrder(tag);
            FoxCloseTag(tag);
        }
    } else {
        FoxInfoRecord info{};
        FoxInfo(h, &info);
        FoxOrder(h);
    }
    CheckClosed(problems, FoxClose(h), "FoxClose");
}

// An NTX file: both directions, then the seeks of every mode.
inline void Ntx(const std::string& dir, const uint8_t* data, size_t size, Problems* problems) {
    const std::string path = dir + "/t.ntx";
    if (!WriteFile(path, data, size)) return;
    int32_t h = -1;
    if (NtxOpen(&h, path.c_str(), 0x0500) < 0) return;
    int32_t count = 4;
    NtxBufferCount(h, &count, 0);
    NtxInfoRecord info{};
    NtxInfo(h, &info);
    char expression[257];
    NtxExpression(h, expression);
    char converted[128];
    NtxNumberToKey(h, converted, -12.5);
    std::vector<uint8_t> key(256, 0), firstKey(256, 0), lastKey(256, 0);
    int32_t record = 0;
    auto text = [](uint8_t* k) { return reinterpret_cast<char*>(k); };
    Walk([&](uint8_t* k, int32_t* r) { return NtxFirst(h, text(k), r); },
         [&](uint8_t* k, int32_t* r) { return NtxNext(h, text(k), r); },
         [&](uint8_t* k, int32_t* r) { return NtxLast(h, text(k), r); },
         [&](uint8_t* k, int32_t* r) { return NtxPrev(h, text(k), r); }, key, &record, &firstKey, &lastKey);
    // NTX keys are text: the probes end in a zero byte.
    for (std::vector<uint8_t> probe : ProbeKeys(firstKey, lastKey, 100)) {
        probe.resize(256, 0);
        probe[255] = 0;
        for (int32_t mode = 1; mode <= 15; ++mode) {
            for (int32_t remember : {0, kSeekRemember}) {
                key = probe;
                record = 1;
                SetLastResult(XB_OK);
                NtxSeek(h, text(key.data()), &record, mode | remember);
                NtxCurrent(h, text(key.data()), &record);
                NtxNext(h, text(key.data()), &record);
                NtxPrev(h, text(key.data()), &record);
            }
        }
    }
    CheckClosed(problems, NtxClose(h), "NtxClose");
}

// Runs one reader's exercise in a started engine and checks that nothing is
// left open afterwards.
template <typename Reader>
Problems Run(Reader reader, const std::string& dir, const uint8_t* data, size_t size) {
    Problems problems;
    if (StartEngine(255, 0x100) != XB_OK) {
        problems.push_back("the engine did not start");
        return problems;
    }
    reader(dir, data, size, &problems);
    Check(&problems, UsedHandleCount() == 0, "handles left open: " + std::to_string(UsedHandleCount()));
    StopEngine();
    return problems;
}

}  // namespace exercise
