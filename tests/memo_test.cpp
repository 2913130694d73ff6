// Memo files: .DBT (dBASE III and IV) and .FPT open, read, lock and close.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "MemoWriter.h"
#include "TempDir.h"
#include "c_all/BYTES.h"
#include "c_all/ENGINE.h"
#include "c_all/MEMO.h"

namespace {

using Layout = MemoWriter::Layout;

// The low byte picks the format code. kOpenCases shows a .DBT open takes 0, 1, 3, 5, 6 and 7 but
// refuses 4 and 8, while a .FPT open takes 0, 4 and 8 and refuses 1 and 2.
constexpr uint32_t kDbase3Mode = 0x0501;  // read-only, shared, dBASE III
constexpr uint32_t kDbase4Mode = 0x0502;  // read-only, shared, dBASE IV
constexpr uint32_t kFoxMode = 0x0500;     // read-only, shared, FoxPro
// AMemoWithinTheFirstReadIsOneRead builds an unshared mode by keeping a mode's low byte and OR-ing
// this in.
constexpr uint32_t kUnshared = 0x0100;    // read-only, not shared

// A text of `n` bytes that holds neither 0x1A nor 0x8D nor 0x00.
std::string Filler(size_t n, uint32_t seed = 1) {
    std::string s(n, ' ');
    // Only letters from 'a' to 'z', stepping by 7 and offset by the seed. With seed 1 the text
    // starts "bi", from (0·7+1) % 26 = 1 and (1·7+1) % 26 = 8.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return s;
}

// Builds a string from byte values, so 0x00 and bytes above 0x7F land inside it with no escapes.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

struct MemoTest : EngineTest {

    // .DBT files go under m.dbt by default. OpenFpt writes under m.fpt.
    std::string Write(const MemoWriter& w, const std::string& name = "m.dbt") {
        return dir.write(name, w.bytes());
    }
    int32_t OpenDbt(const MemoWriter& w, uint32_t mode) {
        // Starting at -5 shows that the open wrote the handle. On failure the handle is returned
        // anyway, after the failed expectation is recorded.
        int32_t h = -5;
        EXPECT_EQ(DbtOpen(&h, Write(w).c_str(), mode), XB_OK);
        return h;
    }
    int32_t OpenFpt(const MemoWriter& w, uint32_t mode = kFoxMode) {
        int32_t h = -5;
        EXPECT_EQ(FptOpen(&h, Write(w, "m.fpt").c_str(), mode), XB_OK);
        return h;
    }
    // Reads a .DBT memo as text and length; the text is freed here.
    // Checks what a read handed out (null and length 0 after a failure, a
    // zero byte after the text otherwise), keeps the text and frees it.
    static int32_t TakeText(int32_t rc, char* text, uint32_t length, std::string* out) {
        // The read's result must also be what GetLastResult reports.
        EXPECT_EQ(GetLastResult(), rc);
        if (rc < 0) {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(length, 0u);
            return rc;
        }
        EXPECT_NE(text, nullptr);
        // Stops here after a null text, so the zero-byte check below never reads through it.
        if (!text) return rc;
        // The buffer holds length + 1 bytes, with a zero right after the text, even when the text
        // itself holds zeros.
        EXPECT_EQ(text[length], '\0');
        out->assign(text, length);
        MemFree(text);
        return rc;
    }
    int32_t ReadDbt(int32_t h, uint32_t block, std::string* out, uint32_t option = 0) {
        // The non-null text and a length of 77 make TakeText catch a failed read that leaves its
        // outputs untouched.
        char* text = reinterpret_cast<char*>(1);
        uint32_t length = 77;
        int32_t rc = DbtGetTextAndLength(h, block, &text, &length, option);
        return TakeText(rc, text, length, out);
    }
    // The all-ones maximum never cuts a memo.
    int32_t ReadFpt(int32_t h, uint32_t block, std::string* out, uint32_t maximum = 0xFFFFFFFFu,
                    uint32_t options = 0) {
        char* text = reinterpret_cast<char*>(1);
        uint32_t length = 77;
        int32_t rc = FptGetTextAndLength(h, block, &text, &length, maximum, options);
        return TakeText(rc, text, length, out);
    }

    TempDir dir;
};

// ---------------------------------------------------------------------------
// Opening.

struct OpenCase {
    const char* what;
    Layout layout;
    // A nonzero value is written into the header's block-size field. For a zero field, see the
    // open test.
    uint32_t blockSizeField;  // 0: as written
    // A nonzero value cuts the file to that many bytes.
    uint32_t fileSize;        // 0: as written
    uint32_t mode;
    int32_t expected;
};

// The sizes shown: dBASE III needs at least 512 bytes, while dBASE IV opens from 24. A dBASE IV
// block size may reach 16384. A .FPT block size must be above 32 and at most 16384. An open under
// dBASE III code 1 ignores the block-size field.
const OpenCase kOpenCases[] = {
    {"dBASE III, code 1", Layout::Dbase3, 0, 0, 0x0501, XB_OK},
    {"dBASE III, code 0 taken as 1", Layout::Dbase3, 0, 0, 0x0500, XB_OK},
    {"dBASE III, code 3", Layout::Dbase3, 0, 0, 0x0503, XB_OK},
    {"dBASE III, code 5", Layout::Dbase3, 0, 0, 0x0505, XB_OK},
    {"dBASE III, code 6", Layout::Dbase3, 0, 0, 0x0506, XB_OK},
    {"dBASE III, code 7", Layout::Dbase3, 0, 0, 0x0507, XB_OK},
    {"code 4 not a .DBT code", Layout::Dbase3, 0, 0, 0x0504, XB_E_VERSION},
    {"code 8 not a .DBT code", Layout::Dbase3, 0, 0, 0x0508, XB_E_VERSION},
    {"dBASE III file of 100 bytes", Layout::Dbase3, 0, 100, 0x0501, XB_E_NOT_DBT},
    {"dBASE III file of 511 bytes", Layout::Dbase3, 0, 511, 0x0501, XB_E_NOT_DBT},
    {"dBASE IV file of 100 bytes", Layout::Dbase4, 0, 100, 0x0502, XB_OK},
    {"dBASE IV file of 24 bytes", Layout::Dbase4, 0, 24, 0x0502, XB_OK},
    {"dBASE IV file of 23 bytes", Layout::Dbase4, 0, 23, 0x0502, XB_E_NOT_DBT},
    {"dBASE IV block size 16384", Layout::Dbase4, 16384, 0, 0x0502, XB_OK},
    {"dBASE IV block size 16385", Layout::Dbase4, 16385, 0, 0x0502, XB_E_PAGE_BLOCKS},
    {"dBASE IV block size 0", Layout::Dbase4, 0xFFFF0000u, 0, 0x0502, XB_E_PAGE_BLOCKS},
    {"dBASE IV block size ignored by dBASE III", Layout::Dbase4, 16385, 0, 0x0501, XB_OK},
    {"FoxPro code 0", Layout::Fox, 0, 0, 0x0500, XB_OK},
    {"FoxPro code 4", Layout::Fox, 0, 0, 0x0504, XB_OK},
    {"FoxPro code 8", Layout::Fox, 0, 0, 0x0508, XB_OK},
    {"FoxPro code 1", Layout::Fox, 0, 0, 0x0501, XB_E_VERSION},
    {"FoxPro code 2", Layout::Fox, 0, 0, 0x0502, XB_E_VERSION},
    {"FoxPro file of 511 bytes", Layout::Fox, 0, 511, 0x0500, XB_E_NOT_DBT},
    {"FoxPro block size 32", Layout::Fox, 32, 0, 0x0500, XB_E_PAGE_BLOCKS},
    {"FoxPro block size 33", Layout::Fox, 33, 0, 0x0500, XB_OK},
    {"FoxPro block size 16384", Layout::Fox, 16384, 0, 0x0500, XB_OK},
    {"FoxPro block size 16385", Layout::Fox, 16385, 0, 0x0500, XB_E_PAGE_BLOCKS},
    {"FoxPro block size in bytes 4-5", Layout::Fox, 0x00400000u, 0, 0x0500, XB_E_PAGE_BLOCKS},
};

TEST_F(MemoTest, OpenChecksCodeSizeAndBlockSize) {
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.what);
        MemoWriter w(c.layout);
        w.add("x");
        // 0 already means "as written", so the row for a zero block-size field carries 0xFFFF0000
        // and is mapped back to 0 here.
        if (c.blockSizeField == 0xFFFF0000u) w.setBlockSizeField(0);
        else if (c.blockSizeField) w.setBlockSizeField(c.blockSizeField);
        if (c.fileSize) w.truncate(c.fileSize);
        bool fox = c.layout == Layout::Fox;
        std::string path = Write(w, fox ? "m.fpt" : "m.dbt");
        // The count before the open, so each row checks its own handle only.
        int32_t used = UsedHandleCount();
        int32_t h = -5;
        int32_t rc = fox ? FptOpen(&h, path.c_str(), c.mode) : DbtOpen(&h, path.c_str(), c.mode);
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(GetLastResult(), c.expected);
        if (rc == XB_OK) {
            EXPECT_GE(h, 0);
            // An open file holds exactly one more handle.
            EXPECT_EQ(UsedHandleCount(), used + 1);
            EXPECT_EQ(fox ? FptClose(h) : DbtClose(h), XB_OK);
        } else {
            // A failed open writes -1, replacing the -5.
            EXPECT_EQ(h, -1);
        }
        // Whether the open failed or the file was closed, the count is back where it started.
        EXPECT_EQ(UsedHandleCount(), used);
    }
}

TEST_F(MemoTest, OpenFillsTheControlRecord) {
    // Blocks of 1024: the header is block 0, "one" is block 1 and the 2000 bytes fill blocks 2 and
    // 3. That gives a next block of 4 and four blocks in all.
    MemoWriter w(Layout::Dbase4, 1024);
    w.add("one");
    w.add(Filler(2000));
    std::string path = Write(w);
    int32_t h = -5;
    ASSERT_EQ(DbtOpen(&h, path.c_str(), kDbase4Mode), XB_OK);
    const MemoFile* m = static_cast<const MemoFile*>(HandleBlock(h, XB_TYPE_DBT));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->blockSize, 1024u);
    EXPECT_EQ(m->nextBlock, 4u);
    EXPECT_EQ(m->blockCount, 4);
    // Code 2 from the mode's low byte.
    EXPECT_EQ(m->compatibility, 2);
    EXPECT_EQ(m->flags, kMemoOpen | XB_FILE_READ_ONLY | kMemoShared | kMemoRefresh);
    // The stored name keeps at most 79 characters of the path.
    EXPECT_EQ(std::string(m->name), path.substr(0, 79));
    EXPECT_EQ(DbtClose(h), XB_OK);

    // A 1024-byte header in 64-byte blocks takes blocks 0 to 15. "x" goes to block 16, so the next
    // free block is 17.
    MemoWriter f(Layout::Fox, 64, 1024);
    f.add("x");
    path = Write(f, "m.fpt");
    // The unshared open with 0x0200 sets writeThrough, and its flags lack both kMemoShared and
    // kMemoRefresh.
    ASSERT_EQ(FptOpen(&h, path.c_str(), kUnshared | 0x0200), XB_OK);
    m = static_cast<const MemoFile*>(HandleBlock(h, XB_TYPE_FPT));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->blockSize, 64u);
    EXPECT_EQ(m->nextBlock, 17u);
    EXPECT_EQ(m->writeThrough, 1);
    EXPECT_EQ(m->flags, kMemoOpen | XB_FILE_READ_ONLY);
    EXPECT_EQ(FptClose(h), XB_OK);
}

TEST_F(MemoTest, OpenFailuresWithoutAFile) {
    int32_t h = -5;
    EXPECT_EQ(DbtOpen(&h, dir.file("missing.dbt").c_str(), kDbase3Mode), XB_E_OPEN);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(FptOpen(&h, dir.file("missing.fpt").c_str(), kFoxMode), XB_E_OPEN);
    EXPECT_EQ(h, -1);
    // An empty name has its own code, apart from a missing file.
    EXPECT_EQ(DbtOpen(&h, "", kDbase3Mode), XB_E_INVALID_FILENAME);
    EXPECT_EQ(DbtOpen(nullptr, "x.dbt", kDbase3Mode), XB_E_NULL);
    EXPECT_EQ(DbtOpen(&h, nullptr, kDbase3Mode), XB_E_NULL);
    EXPECT_EQ(FptOpen(nullptr, "x.fpt", kFoxMode), XB_E_NULL);
    EXPECT_EQ(FptOpen(&h, nullptr, kFoxMode), XB_E_NULL);
    EXPECT_EQ(UsedHandleCount(), 0);
}

TEST_F(MemoTest, HandlesAreCheckedForTheirFormat) {
    MemoWriter d(Layout::Dbase3);
    uint32_t b = d.add("dbt");
    MemoWriter f(Layout::Fox);
    f.add("fpt");
    int32_t dh = OpenDbt(d, kDbase3Mode);
    int32_t fh = OpenFpt(f);
    char* text = nullptr;
    char buffer[8];
    // A .FPT handle is refused by the .DBT calls and the reverse. A refused read still writes null
    // into the text pointer, as the reset to 1 below shows.
    EXPECT_EQ(DbtGetText(fh, b, &text, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(text, nullptr);
    text = reinterpret_cast<char*>(1);
    EXPECT_EQ(FptGetText(dh, b, &text, 10, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(FptReadInto(dh, b, buffer, 7, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(FptClose(dh), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DbtClose(fh), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DbtLock(fh), XB_E_INVALID_HANDLE);
    EXPECT_EQ(FptRefresh(dh), XB_E_INVALID_HANDLE);
    // A negative handle and one far past any in use are both refused.
    EXPECT_EQ(DbtGetText(-1, b, &text, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DbtGetText(100000, b, &text, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DbtClose(dh), XB_OK);
    EXPECT_EQ(DbtClose(dh), XB_E_INVALID_HANDLE);
    // After the close, the handle is refused and the text is nulled once more.
    EXPECT_EQ(DbtGetText(dh, b, &text, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(FptClose(fh), XB_OK);
    // Both handles are gone after their closes.
    EXPECT_EQ(UsedHandleCount(), 0);
}

TEST_F(MemoTest, NullOutPointersAreRefused) {
    MemoWriter d(Layout::Dbase3);
    uint32_t b = d.add("dbt");
    MemoWriter f(Layout::Fox);
    uint32_t fb = f.add("fpt");
    int32_t dh = OpenDbt(d, kDbase3Mode);
    int32_t fh = OpenFpt(f);
    char* text = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(DbtGetText(dh, b, nullptr, 0), XB_E_NULL);
    EXPECT_EQ(DbtGetTextAndLength(dh, b, &text, nullptr, 0), XB_E_NULL);
    // Either out pointer being null refuses the read.
    EXPECT_EQ(DbtGetTextAndLength(dh, b, nullptr, &length, 0), XB_E_NULL);
    EXPECT_EQ(FptGetText(fh, fb, nullptr, 10, 0), XB_E_NULL);
    EXPECT_EQ(FptReadInto(fh, fb, nullptr, 10, 0), XB_E_NULL);
    // FptGetText has no buffer argument: the caller-buffer option is ignored.
    ASSERT_EQ(FptGetText(fh, fb, &text, 10, kFptCallerBuffer), XB_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "fpt");
    MemFree(text);
}

// ---------------------------------------------------------------------------
// dBASE III reading.

TEST_F(MemoTest, Dbase3TextsRunToTheMarker) {
    // Around the blocks, and around the ends of the pieces read (1024 bytes,
    // then 2048 more, then 4096 more).
    const size_t lengths[] = {0, 1, 509, 510, 511, 512, 513, 1023, 1024, 1025, 3071, 3072, 3073, 5000, 7168, 7169};
    MemoWriter w(Layout::Dbase3);
    std::vector<uint32_t> blocks;
    // The second argument of add fills the rest of the memo's last block, as FptDamagedBlocks
    // shows, so a read past the text would pick up Z's.
    for (size_t n : lengths) blocks.push_back(w.add(Filler(n, static_cast<uint32_t>(n)), 'Z'));
    int32_t h = OpenDbt(w, kDbase3Mode);
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(lengths[i]);
        std::string text;
        EXPECT_EQ(ReadDbt(h, blocks[i], &text), XB_OK);
        EXPECT_EQ(text, Filler(lengths[i], static_cast<uint32_t>(lengths[i])));
    }
}

TEST_F(MemoTest, Dbase3MarkerAtTheStartOfTheNextBlockEndsAt512) {
    MemoWriter w(Layout::Dbase3);
    // addRaw writes no marker, so the only 0x1A is the one placed as the first byte of the second
    // block.
    uint32_t b = w.addRaw(Filler(512) + "\x1A" + Filler(100));
    int32_t h = OpenDbt(w, kDbase3Mode);
    char* text = nullptr;
    EXPECT_EQ(DbtGetText(h, b, &text, 0), XB_OK);
    ASSERT_NE(text, nullptr);
    // 512 bytes come back with the marker left out. The 100 bytes after it are not read.
    EXPECT_EQ(std::string(text), Filler(512));
    MemFree(text);
}

TEST_F(MemoTest, Dbase3TextStopsAtTheFirstMarkerAndKeepsOtherBytes) {
    MemoWriter w(Layout::Dbase3);
    std::string stored = Bytes({0x00, 'a', 0x8D, 0x0A, 0xFF, 0x1A, 'b', 'c'});
    uint32_t b = w.add(stored);
    int32_t h = OpenDbt(w, kDbase3Mode);
    std::string text;
    EXPECT_EQ(ReadDbt(h, b, &text), XB_OK);
    // Bytes 0x00, 0x8D, 0x0A and 0xFF are kept as they are. The text ends at the first 0x1A, after
    // five bytes.
    EXPECT_EQ(text, stored.substr(0, 5));
}

TEST_F(MemoTest, Dbase3TextIsCutAt128Blocks) {
    struct Case {
        const char* what;
        size_t stored;
        bool marker;
    } cases[] = {
        {"marker right after 65536 bytes", 65536, true},
        {"70000 bytes", 70000, true},
        {"no marker, the file goes on", 66000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoWriter w(Layout::Dbase3);
        std::string stored = Filler(c.stored);
        // The third row uses addRaw, so its text has no marker, but the file goes on past 128
        // blocks.
        uint32_t b = c.marker ? w.add(stored) : w.addRaw(stored);
        int32_t h = OpenDbt(w, kDbase3Mode);
        std::string text;
        EXPECT_EQ(ReadDbt(h, b, &text), XB_OK);
        // 128 blocks of 512 make 65536. The text stops there whether or not a marker follows.
        EXPECT_EQ(text.size(), 65536u);
        EXPECT_EQ(text, stored.substr(0, 65536));
        EXPECT_EQ(DbtClose(h), XB_OK);
    }
}

TEST_F(MemoTest, Dbase3WithoutMarkerBeforeTheEndIsCorrupted) {
    struct Case {
        const char* what;
        size_t stored;
        // With a nonzero value the file is cut to that many bytes, header block included.
        uint32_t cutTo;  // 0: file ends on the block boundary
    } cases[] = {
        {"one full block, file ends there", 512, 0},
        {"three blocks, file ends there", 1536, 0},
        {"file ends inside the block", 300, 512 + 300},
        {"file ends inside the second block", 900, 512 + 900},
        {"exactly 128 full blocks, file ends there", 65536, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoWriter w(Layout::Dbase3);
        uint32_t b = w.addRaw(Filler(c.stored));
        if (c.cutTo) w.truncate(c.cutTo);
        int32_t h = OpenDbt(w, kDbase3Mode);
        std::string text;
        EXPECT_EQ(ReadDbt(h, b, &text), XB_E_CORRUPTED);  // no text handed out (TakeText)
        EXPECT_EQ(DbtClose(h), XB_OK);
    }
}

TEST_F(MemoTest, Dbase3LastPartialBlockWithMarkerIsRead) {
    MemoWriter w(Layout::Dbase3);
    uint32_t b = w.add(Filler(700));
    // The memo starts at byte 512, so 512 + 700 + 1 ends the file on the marker. A last block
    // shorter than 512 is still read.
    w.truncate(512 + 700 + 1);  // the file ends right after the marker
    int32_t h = OpenDbt(w, kDbase3Mode);
    std::string text;
    EXPECT_EQ(ReadDbt(h, b, &text), XB_OK);
    EXPECT_EQ(text, Filler(700));
}

TEST_F(MemoTest, BlockNumbersOutsideTheFileAreRefused) {
    for (Layout layout : {Layout::Dbase3, Layout::Dbase4}) {
        MemoWriter w(layout);
        w.add("first");
        // With blocks 0 to 2 in use, block 2 reads and block 4 is refused.
        w.add("second");  // blocks 0 (header), 1, 2: three blocks
        int32_t h = OpenDbt(w, layout == Layout::Dbase3 ? kDbase3Mode : kDbase4Mode);
        std::string text;
        // The header's block 0, a block past the end and two huge values all fail on the
        // reposition.
        for (uint32_t block : {0u, 4u, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(block);
            EXPECT_EQ(ReadDbt(h, block, &text), XB_E_REPOSITION);
        }
        EXPECT_EQ(ReadDbt(h, 2, &text), XB_OK);
        EXPECT_EQ(text, "second");
        EXPECT_EQ(DbtClose(h), XB_OK);
    }
}

TEST_F(MemoTest, SoftBreakOption) {
    struct Case {
        const char* what;
        std::string stored;
        uint32_t option;
        int32_t expected;
        std::string text;
    } cases[] = {
        {"pair dropped", Bytes({'a', 'b', 0x8D, 0x0A, 'c', 'd'}), 256, XB_OK, "abcd"},
        {"kept with option 0", Bytes({'a', 'b', 0x8D, 0x0A, 'c', 'd'}), 0, XB_OK,
         Bytes({'a', 'b', 0x8D, 0x0A, 'c', 'd'})},
        {"every pair", Bytes({0x8D, 0x0A, 'x', 0x8D, 0x0A, 0x8D, 0x0A, 'y'}), 256, XB_OK, "xy"},
        {"byte after 0x8D dropped whatever it is", Bytes({'a', 0x8D, 'q', 'b'}), 256, XB_OK, "ab"},
        {"0x8D 0x8D drops both", Bytes({'a', 0x8D, 0x8D, 'b'}), 256, XB_OK, "ab"},
        {"0x8D last drops it alone", Bytes({'a', 'b', 0x8D}), 256, XB_OK, "ab"},
        {"carriage return kept", Bytes({'a', 0x0D, 0x0A, 'b'}), 256, XB_OK, Bytes({'a', 0x0D, 0x0A, 'b'})},
        {"other option", "abc", 1, XB_E_INVALID_COMMAND, ""},
        {"option 257", "abc", 257, XB_E_INVALID_COMMAND, ""},
    };
    // Both .DBT layouts apply the option the same way.
    for (Layout layout : {Layout::Dbase3, Layout::Dbase4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            MemoWriter w(layout);
            uint32_t b = w.add(c.stored);
            int32_t h = OpenDbt(w, layout == Layout::Dbase3 ? kDbase3Mode : kDbase4Mode);
            std::string text;
            EXPECT_EQ(ReadDbt(h, b, &text, c.option), c.expected);
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(DbtClose(h), XB_OK);
        }
    }
}

TEST_F(MemoTest, DbtGetTextLeavesTheTextForTheCaller) {
    MemoWriter w(Layout::Dbase3);
    uint32_t b = w.add("hello");
    int32_t h = OpenDbt(w, kDbase3Mode);
    char* text = nullptr;
    EXPECT_EQ(DbtGetText(h, b, &text, 0), XB_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    // DbtGetText leaves the text to the caller, who frees it with MemFree.
    MemFree(text);
    EXPECT_EQ(DbtGetText(h, 0, &text, 0), XB_E_REPOSITION);
    // The failed read writes null, replacing the freed pointer.
    EXPECT_EQ(text, nullptr);
}

// ---------------------------------------------------------------------------
// dBASE IV reading.

TEST_F(MemoTest, Dbase4TextsHaveTheirStoredLength) {
    const uint32_t blockSizes[] = {64, 512, 1024};
    // 56, 504 and 1016 are the block sizes 64, 512 and 1024 less the 8-byte block header, each
    // tried with the byte after it too.
    const size_t lengths[] = {0, 1, 55, 56, 504, 505, 1016, 1017, 3000, 65520, 65521, 70000};
    for (uint32_t bs : blockSizes) {
        SCOPED_TRACE(bs);
        MemoWriter w(Layout::Dbase4, bs);
        std::vector<uint32_t> blocks;
        // The text is followed by 0x1A fill, and the binary memo below holds 0x1A and 0x00
        // mid-text. The dBASE IV length therefore comes from the stored length word, not from any
        // marker.
        for (size_t n : lengths) blocks.push_back(w.add(Filler(n, static_cast<uint32_t>(n)), 0x1A));
        uint32_t binaryBlock = w.add(Bytes({0x00, 0x1A, 'a', 0x8D, 0x0A, 0xFF}));
        int32_t h = OpenDbt(w, kDbase4Mode);
        for (size_t i = 0; i < blocks.size(); ++i) {
            SCOPED_TRACE(lengths[i]);
            std::string text;
            EXPECT_EQ(ReadDbt(h, blocks[i], &text), XB_OK);
            EXPECT_EQ(text, Filler(lengths[i], static_cast<uint32_t>(lengths[i])));
        }
        std::string text;
        EXPECT_EQ(ReadDbt(h, binaryBlock, &text), XB_OK);
        EXPECT_EQ(text, Bytes({0x00, 0x1A, 'a', 0x8D, 0x0A, 0xFF}));
        EXPECT_EQ(DbtClose(h), XB_OK);
    }
}

// One row per damaged dBASE IV block: the length word as stored, and where
// the file ends (0: as written).
TEST_F(MemoTest, Dbase4DamagedBlocks) {
    struct Case {
        const char* what;
        uint32_t lengthWord;
        uint32_t fileSize;
        int32_t expected;
    } cases[] = {
        {"length 0", 0, 0, XB_E_CORRUPTED},
        {"length 7", 7, 0, XB_E_CORRUPTED},
        {"length 8: empty text", 8, 0, XB_OK},
        {"length to the last byte of the file", 512 * 3 - 512 * 1, 0, XB_OK},
        {"length one byte past the file", 512 * 3 - 512 * 1 + 1, 0, XB_E_CORRUPTED},
        {"length 0xFFFFFFFF", 0xFFFFFFFFu, 0, XB_E_CORRUPTED},
        {"length 0x80000000", 0x80000000u, 0, XB_E_CORRUPTED},
        {"text cut by the end of the file", 300, 512 + 100, XB_E_CORRUPTED},
        {"block header cut by the end of the file", 300, 512 + 5, XB_E_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoWriter w(Layout::Dbase4);
        uint32_t b = w.add(Filler(1000));  // blocks 1 and 2
        w.setLength(b, c.lengthWord);
        if (c.fileSize) w.truncate(c.fileSize);
        int32_t h = OpenDbt(w, kDbase4Mode);
        std::string text;
        EXPECT_EQ(ReadDbt(h, b, &text), c.expected);  // no text after a failure (TakeText)
        if (c.expected == XB_OK) {
            // The text is length − 8 bytes of the written block. For the 1024 row that is the 1000
            // letters followed by 16 zero bytes of padding.
            EXPECT_EQ(text, (Filler(1000) + std::string(16, '\0')).substr(0, c.lengthWord - 8));
        }
        EXPECT_EQ(DbtClose(h), XB_OK);
    }
}

TEST_F(MemoTest, Dbase4BlocksOfTheLastPartialBlockCount) {
    MemoWriter w(Layout::Dbase4, 1024);
    uint32_t b = w.add("tail");
    // The file ends 12 bytes into block 1: the 8-byte header plus "tail".
    w.truncate(1024 + 8 + 4);  // block 1 is only 12 bytes long
    int32_t h = OpenDbt(w, kDbase4Mode);
    std::string text;
    EXPECT_EQ(ReadDbt(h, b, &text), XB_OK);
    EXPECT_EQ(text, "tail");
}

// ---------------------------------------------------------------------------
// FoxPro reading.

TEST_F(MemoTest, FptBlockTenOfSixtyFourByteBlocks) {
    // The 512-byte header covers blocks 0 to 7 of 64 bytes. "eight" and "nine" take blocks 8 and
    // 9, so "TEN" lands in block 10.
    MemoWriter w(Layout::Fox, 64, 512);  // the header takes blocks 0-7
    w.add("eight");
    w.add("nine");
    ASSERT_EQ(w.add("TEN"), 10u);
    std::vector<uint8_t> bytes = w.bytes();
    // The block size as FoxPro stores it: bytes 6 and 7 only.
    ASSERT_EQ(bytes[4], 0);
    ASSERT_EQ(bytes[5], 0);
    ASSERT_EQ(bytes[6], 0x00);
    // 0x0040, most significant byte first, is 64.
    ASSERT_EQ(bytes[7], 0x40);
    // Block 10 begins at 10 × 64 = 640, and the text follows the 8-byte block header.
    ASSERT_EQ(std::string(bytes.begin() + 640 + 8, bytes.begin() + 640 + 11), "TEN");
    int32_t h = OpenFpt(w);
    std::string text;
    EXPECT_EQ(ReadFpt(h, 10, &text), XB_OK);
    EXPECT_EQ(text, "TEN");
    EXPECT_EQ(ReadFpt(h, 9, &text), XB_OK);
    EXPECT_EQ(text, "nine");
}

TEST_F(MemoTest, FptTextsHaveTheirStoredLength) {
    // 1016 data bytes end within the first read of 1024 bytes (with the header).
    const size_t lengths[] = {0, 1, 55, 56, 57, 504, 505, 1015, 1016, 1017, 65535, 65536, 100000};
    MemoWriter w(Layout::Fox, 64, 1024);
    std::vector<uint32_t> blocks;
    // 0xEE fills the rest of each memo's last block, so only the stored length can end the text.
    for (size_t n : lengths) blocks.push_back(w.add(Filler(n, static_cast<uint32_t>(n)), 0xEE));
    std::string binary = Bytes({0x00, 0x1A, 0x8D, 0x0A, 0xFF, 0x00});
    uint32_t binaryBlock = w.add(binary);
    int32_t h = OpenFpt(w);
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(lengths[i]);
        std::string text;
        EXPECT_EQ(ReadFpt(h, blocks[i], &text), XB_OK);
        EXPECT_EQ(text, Filler(lengths[i], static_cast<uint32_t>(lengths[i])));
    }
    std::string text;
    // Option 256 has no effect on .FPT reads.
    EXPECT_EQ(ReadFpt(h, binaryBlock, &text, 65535, 256), XB_OK);
    EXPECT_EQ(text, binary);
}

TEST_F(MemoTest, FptMaximumCutsAndPiecewiseReadingContinues) {
    MemoWriter w(Layout::Fox, 64);
    // 100000 bytes are 65535 for the first piece and 34465 for the rest.
    std::string stored = Filler(100000);
    uint32_t b = w.add(stored);
    uint32_t other = w.add("other");
    int32_t h = OpenFpt(w);
    std::string text;
    EXPECT_EQ(ReadFpt(h, b, &text, 65535), XB_OK);
    EXPECT_EQ(text, stored.substr(0, 65535));
    // Without the piecewise option nothing is kept: the next read starts afresh.
    EXPECT_EQ(ReadFpt(h, b, &text, 10), XB_OK);
    EXPECT_EQ(text, stored.substr(0, 10));

    EXPECT_EQ(ReadFpt(h, b, &text, 65535, kFptPiecewise), XB_MEMO_MORE);
    EXPECT_EQ(text, stored.substr(0, 65535));
    EXPECT_EQ(ReadFpt(h, b, &text, 65535, kFptPiecewise), XB_OK);
    // The remaining 100000 − 65535 = 34465 bytes finish the memo, and the result is XB_OK.
    EXPECT_EQ(text.size(), 34465u);
    EXPECT_EQ(text, stored.substr(65535));
    // All read: the next read starts at the beginning again.
    EXPECT_EQ(ReadFpt(h, b, &text, 5, kFptPiecewise), XB_MEMO_MORE);
    EXPECT_EQ(text, stored.substr(0, 5));
    // A read of another block drops the pending rest.
    EXPECT_EQ(ReadFpt(h, other, &text, 100, kFptPiecewise), XB_OK);
    EXPECT_EQ(text, "other");
    EXPECT_EQ(ReadFpt(h, b, &text, 5, kFptPiecewise), XB_MEMO_MORE);
    EXPECT_EQ(text, stored.substr(0, 5));
    // A read without the option continues a pending memo and then drops it.
    EXPECT_EQ(ReadFpt(h, b, &text, 7), XB_OK);
    // A plain read picks up where the piece before stopped, at byte 5. Done that way, it leaves
    // nothing pending, so the next plain read begins at 0.
    EXPECT_EQ(text, stored.substr(5, 7));
    EXPECT_EQ(ReadFpt(h, b, &text, 7), XB_OK);
    EXPECT_EQ(text, stored.substr(0, 7));
}

TEST_F(MemoTest, FptPiecewiseReadingInSmallPiecesGivesTheWholeMemo) {
    MemoWriter w(Layout::Fox, 33);
    // The 0x00 and 0x1A in the middle must pass through, since a .FPT read goes by the stored
    // length.
    std::string stored = Filler(1000) + Bytes({0x00, 0x1A}) + Filler(37, 5);
    uint32_t b = w.add(stored);
    int32_t h = OpenFpt(w);
    std::string whole, piece;
    int32_t rc = XB_MEMO_MORE;
    int reads = 0;
    // The 1000-read limit ends the loop even if XB_MEMO_MORE never stops.
    while (rc == XB_MEMO_MORE && reads < 1000) {
        rc = ReadFpt(h, b, &piece, 64, kFptPiecewise);
        whole += piece;
        ++reads;
    }
    EXPECT_EQ(rc, XB_OK);
    // The memo is 1000 + 2 + 37 = 1039 bytes. Sixteen pieces of 64 make 1024, and a seventeenth
    // carries the last 15.
    EXPECT_EQ(reads, 17);
    EXPECT_EQ(whole, stored);
}

TEST_F(MemoTest, FptReadIntoTheCallersBuffer) {
    MemoWriter w(Layout::Fox);
    uint32_t b = w.add("abcdefghij");
    int32_t h = OpenFpt(w);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(FptReadInto(h, b, buffer, 4, kFptPiecewise), XB_MEMO_MORE);
    // Four text bytes are written, then a zero at buffer[4]. The maximum counts the text only, so
    // the buffer needs one byte more.
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], '#');
    // The rest, "efghij", is six bytes and fits under 7, so the memo ends with XB_OK.
    EXPECT_EQ(FptReadInto(h, b, buffer, 7, kFptPiecewise), XB_OK);
    EXPECT_STREQ(buffer, "efghij");
    // A failed read leaves the caller's buffer to the caller.
    EXPECT_EQ(FptReadInto(h, 0, buffer, 7, 0), XB_E_REPOSITION);
    EXPECT_STREQ(buffer, "efghij");
}

TEST_F(MemoTest, FptGetTextForTheDriver) {
    MemoWriter w(Layout::Fox);
    uint32_t b = w.add(Bytes({'a', 0x8D, 0x0A, 'b'}));
    int32_t h = OpenFpt(w);
    char* text = nullptr;
    // Option 256 keeps 0x8D 0x0A on a .FPT read.
    EXPECT_EQ(FptGetText(h, b, &text, 65535, 256), XB_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), Bytes({'a', 0x8D, 0x0A, 'b'}));
    MemFree(text);
    uint32_t length = 0;
    EXPECT_EQ(FptGetTextAndLength(h, b, &text, &length, 2, 0), XB_OK);
    ASSERT_NE(text, nullptr);
    // A maximum of 2 cuts the text to its first two bytes, and the length says 2.
    EXPECT_STREQ(text, "a\x8D");
    EXPECT_EQ(length, 2u);
    MemFree(text);
    text = reinterpret_cast<char*>(1);
    EXPECT_EQ(FptGetText(h, 0, &text, 65535, 256), XB_E_REPOSITION);
    EXPECT_EQ(text, nullptr);
}

// One row per damaged FoxPro file. Blocks of 64 bytes, the header takes
// blocks 0-7, a memo of 40 bytes at block 8, one of 100 bytes at blocks 9-10;
// the file is 704 bytes long. Each row reads `block` after setting the
// header's next available block, the length word of block 9 and the file size.
TEST_F(MemoTest, FptDamagedBlocks) {
    struct Case {
        const char* what;
        uint32_t block;
        // Written into the file header after the memos are added.
        uint32_t nextBlock;   // 0: as written (11)
        uint32_t lengthWord;  // of block 9
        // Cuts the file to this many bytes.
        uint32_t fileSize;    // 0: as written (704)
        int32_t expected;
    } cases[] = {
        {"block 0", 0, 0, 100, 0, XB_E_REPOSITION},
        {"block at next available", 11, 0, 100, 0, XB_E_REPOSITION},
        {"block past next available", 12, 0, 100, 0, XB_E_REPOSITION},
        {"huge block number", 0xFFFFFFFFu, 0xFFFFFFFFu, 100, 0, XB_E_REPOSITION},
        {"block beyond the end of the file", 20, 100, 100, 0, XB_E_REPOSITION},
        {"block header cut by the end of the file", 9, 0, 100, 9 * 64 + 7, XB_E_REPOSITION},
        {"block header ends the file, length 0", 9, 0, 0, 9 * 64 + 8, XB_OK},
        {"length to the last byte of the file", 9, 0, 704 - 9 * 64 - 8, 0, XB_OK},
        {"length one byte past the file", 9, 0, 704 - 9 * 64 - 8 + 1, 0, XB_E_CORRUPTED},
        {"length 0xFFFFFFFF", 9, 0, 0xFFFFFFFFu, 0, XB_E_CORRUPTED},
        {"length 0x7FFFFFF8", 9, 0, 0x7FFFFFF8u, 0, XB_E_CORRUPTED},
        {"text cut by the end of the file", 9, 0, 100, 9 * 64 + 50, XB_E_CORRUPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoWriter w(Layout::Fox, 64, 512);
        // The 64-byte blocks and the 512-byte header put the memos at the block numbers the cases
        // are written for.
        ASSERT_EQ(w.add(Filler(40)), 8u);
        ASSERT_EQ(w.add(Filler(100, 3), 'z'), 9u);
        ASSERT_EQ(w.bytes().size(), 704u);
        // The length word is set on block 9 in every row, even those that read another block.
        w.setLength(9, c.lengthWord);
        if (c.nextBlock) w.setNextBlock(c.nextBlock);
        if (c.fileSize) w.truncate(c.fileSize);
        int32_t h = OpenFpt(w);
        std::string text;
        EXPECT_EQ(ReadFpt(h, c.block, &text, 65535, kFptPiecewise), c.expected);  // TakeText checks the outputs
        if (c.expected == XB_OK) {
            // The text is up to lengthWord bytes of the written block: the 100 letters and then
            // 'z' fill to the block's end. 704 − 9·64 − 8 = 120 takes all of it, 100 letters and
            // 20 z's.
            EXPECT_EQ(text, (Filler(100, 3) + std::string(20, 'z')).substr(0, c.lengthWord));
        }
        // Nothing stays pending after a failure: the sound memo still reads.
        EXPECT_EQ(ReadFpt(h, 8, &text, 65535, 0), XB_OK);
        EXPECT_EQ(text, Filler(40));
        EXPECT_EQ(FptClose(h), XB_OK);
    }
}

// ---------------------------------------------------------------------------
// Shared files, refresh, locks and close.

void RewriteFile(const std::string& path, const std::vector<uint8_t>& whole) {
    // Replaces the whole file with the writer's current image while the memo file stays open.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
}

TEST_F(MemoTest, SharedFilesFindMemosAppendedAfterTheOpen) {
    struct Case {
        Layout layout;
        uint32_t mode;
        int32_t expected;
    } cases[] = {
        {Layout::Dbase3, kDbase3Mode, XB_OK},
        {Layout::Dbase4, kDbase4Mode, XB_OK},
        {Layout::Fox, kFoxMode, XB_OK},
        {Layout::Dbase3, kUnshared | 1, XB_E_REPOSITION},
        {Layout::Dbase4, kUnshared | 2, XB_E_REPOSITION},
        {Layout::Fox, kUnshared, XB_E_REPOSITION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        bool fox = c.layout == Layout::Fox;
        MemoWriter w(c.layout);
        w.add("before");
        std::string path = Write(w, fox ? "m.fpt" : "m.dbt");
        int32_t h = -5;
        ASSERT_EQ(fox ? FptOpen(&h, path.c_str(), c.mode) : DbtOpen(&h, path.c_str(), c.mode), XB_OK);
        w.add("spacer");  // block count at the open: 2
        uint32_t b = w.add("after");
        RewriteFile(path, w.bytes());
        std::string text;
        EXPECT_EQ(fox ? ReadFpt(h, b, &text) : ReadDbt(h, b, &text), c.expected);
        if (c.expected == XB_OK) {
            // A shared open finds the memo added after it, with no refresh called.
            EXPECT_EQ(text, "after");
        }
        EXPECT_EQ(fox ? FptClose(h) : DbtClose(h), XB_OK);
    }
}

TEST_F(MemoTest, LocksTakeTheHeaderRegionOfSharedFiles) {
    struct Case {
        Layout layout;
        uint32_t mode;
        bool takes;
        uint32_t start;
        uint32_t length;
    } cases[] = {
        {Layout::Dbase3, kDbase3Mode, true, 0, 24},
        {Layout::Fox, kFoxMode, true, 0x40000000u, 1},
        {Layout::Dbase3, kUnshared | 1, false, 0, 24},
        {Layout::Fox, kUnshared, false, 0x40000000u, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        bool fox = c.layout == Layout::Fox;
        MemoWriter w(c.layout);
        uint32_t b = w.add("text");
        std::string path = Write(w, fox ? "m.fpt" : "m.dbt");
        int32_t h = -5;
        ASSERT_EQ(fox ? FptOpen(&h, path.c_str(), c.mode) : DbtOpen(&h, path.c_str(), c.mode), XB_OK);
        const MemoFile* m = static_cast<const MemoFile*>(HandleBlock(h, fox ? XB_TYPE_FPT : XB_TYPE_DBT));
        ASSERT_NE(m, nullptr);
        FileHandle file = m->file;
        EXPECT_EQ(fox ? FptLock(h) : DbtLock(h), XB_OK);
        EXPECT_EQ(m->locked != 0, c.takes);
        // FileRegionLocked reports 1 or 0 for the exact region of the row.
        EXPECT_EQ(FileRegionLocked(file, c.start, c.length), c.takes ? 1 : 0);
        EXPECT_EQ(LockCount(), c.takes ? 1 : 0);
        // A second lock takes nothing more.
        EXPECT_EQ(fox ? FptLock(h) : DbtLock(h), XB_OK);
        EXPECT_EQ(LockCount(), c.takes ? 1 : 0);
        // Reading works while locked.
        std::string text;
        EXPECT_EQ(fox ? ReadFpt(h, b, &text) : ReadDbt(h, b, &text), XB_OK);
        EXPECT_EQ(text, "text");
        EXPECT_EQ(fox ? FptUnlock(h) : DbtUnlock(h), XB_OK);
        EXPECT_EQ(LockCount(), 0);
        // A second unlock, with nothing locked, still succeeds.
        EXPECT_EQ(fox ? FptUnlock(h) : DbtUnlock(h), XB_OK);
        // The close unlocks a locked file.
        EXPECT_EQ(fox ? FptLock(h) : DbtLock(h), XB_OK);
        EXPECT_EQ(fox ? FptClose(h) : DbtClose(h), XB_OK);
        EXPECT_EQ(LockCount(), 0);
        // The region is free again after the close.
        EXPECT_EQ(FileRegionLocked(file, c.start, c.length), 0);
    }
}

// The platform calls one memo read makes: a memo that ends within the first
// read (1024 bytes from its block) is one read and no size query; a longer
// one reads its rest (a .FPT or dBASE IV memo after asking the file's size,
// a dBASE III one in a second, larger piece). A shared file costs the same
// when the memo lies within what the open's look at the header knew and the
// file goes on past its first read: the header is not read again for it
// (the shared-read tests show when it is).
TEST_F(MemoTest, AMemoWithinTheFirstReadIsOneRead) {
    struct Case {
        Layout layout;
        uint32_t mode;
        size_t length;
        uint32_t reads;
        uint32_t sizes;
    } cases[] = {
        {Layout::Dbase3, kDbase3Mode, 100, 1, 0},   {Layout::Dbase3, kDbase3Mode, 1023, 1, 0},
        {Layout::Dbase3, kDbase3Mode, 2000, 2, 0},  {Layout::Dbase4, kDbase4Mode, 100, 1, 0},
        {Layout::Dbase4, kDbase4Mode, 1016, 1, 0},  {Layout::Dbase4, kDbase4Mode, 1017, 2, 1},
        {Layout::Fox, kFoxMode, 100, 1, 0},         {Layout::Fox, kFoxMode, 1016, 1, 0},
        {Layout::Fox, kFoxMode, 1017, 2, 1},
    };
    for (const Case& c : cases) {
        for (bool shared : {false, true}) {
            SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.length) + (shared ? " shared" : ""));
            const bool fox = c.layout == Layout::Fox;
            // The unshared mode keeps the format code in the low byte and sets kUnshared in place
            // of the shared bits.
            const uint32_t mode = shared ? c.mode : (c.mode & 0xFF) | kUnshared;
            MemoWriter w(c.layout);
            const uint32_t b = w.add(Filler(c.length), 'Z');
            // The file goes on past the memo, so a short memo ends inside the first 1024-byte read
            // and not at the file's end.
            w.add(Filler(3000, 2), 'Z');  // the file goes on after the memo
            int32_t h = fox ? OpenFpt(w, mode) : OpenDbt(w, mode);
            std::string text;
            const FileCallCount before = FileCallCounts();
            EXPECT_EQ(fox ? ReadFpt(h, b, &text) : ReadDbt(h, b, &text), XB_OK);
            const FileCallCount after = FileCallCounts();
            EXPECT_EQ(text, Filler(c.length));
            EXPECT_EQ(after.reads - before.reads, c.reads);
            // Taking dBASE IV and FoxPro, 1016 is 1024 less the 8-byte block header. One byte more
            // needs a size query and a second read. A 2000-byte dBASE III memo needs a second read
            // but no size query.
            EXPECT_EQ(after.sizes - before.sizes, c.sizes);
            EXPECT_EQ(fox ? FptClose(h) : DbtClose(h), XB_OK);
        }
    }
}

TEST_F(MemoTest, RefreshRereadsTheHeader) {
    MemoWriter w(Layout::Dbase3);
    w.add("a");
    std::string path = Write(w);
    int32_t h = -5;
    ASSERT_EQ(DbtOpen(&h, path.c_str(), kDbase3Mode), XB_OK);
    const MemoFile* m = static_cast<const MemoFile*>(HandleBlock(h, XB_TYPE_DBT));
    ASSERT_NE(m, nullptr);
    // The header is block 0 and "a" is block 1, so two blocks.
    EXPECT_EQ(m->blockCount, 2);
    w.add(Filler(600));
    RewriteFile(path, w.bytes());
    // The 600 bytes take blocks 2 and 3, so after the refresh the header gives a next block of 4
    // and four blocks.
    EXPECT_EQ(DbtRefresh(h), XB_OK);
    EXPECT_EQ(m->nextBlock, 4u);
    EXPECT_EQ(m->blockCount, 4);

    MemoWriter f(Layout::Fox);
    f.add("a");
    path = Write(f, "m.fpt");
    ASSERT_EQ(FptOpen(&h, path.c_str(), kFoxMode), XB_OK);
    m = static_cast<const MemoFile*>(HandleBlock(h, XB_TYPE_FPT));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nextBlock, 2u);
    f.add("b");
    RewriteFile(path, f.bytes());
    EXPECT_EQ(FptRefresh(h), XB_OK);
    // After "b" is appended, the refresh sees the next free block move from 2 to 3.
    EXPECT_EQ(m->nextBlock, 3u);
}

TEST_F(MemoTest, DamageLeavesATraceLineAtTheCheck) {
    MemoWriter w(Layout::Dbase4);
    uint32_t b = w.add("abc");
    // A length word of 3 is below the 8-byte block header, so the read reports damage.
    w.setLength(b, 3);
    int32_t h = OpenDbt(w, kDbase4Mode);
    std::string trace = dir.file("trace.txt");
    // Trace level 1 into the file. Turning it off before reading the file back ensures the line
    // has been written.
    SetTrace(1, trace.c_str());
    std::string text;
    EXPECT_EQ(ReadDbt(h, b, &text), XB_E_CORRUPTED);
    SetTrace(0, nullptr);
    std::vector<uint8_t> lines = ReadWholeFile(trace);
    std::string s(lines.begin(), lines.end());
    // The trace begins with the source file that made the check, followed by a tab. A later
    // tab-separated field carries the result number and ends the line.
    EXPECT_EQ(s.rfind("c_all/TRGET.cpp\t", 0), 0u) << s;
    EXPECT_NE(s.find("\t-206\n"), std::string::npos) << s;
}

}  // namespace
