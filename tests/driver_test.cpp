// The driver frame: library entry, session, capability and version answers,
// the database name, and the choice of the message resource module.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "c_all/ENGINE.h"
#include "driver/ACTDRV.h"
#include "driver/DRIVER.h"

namespace {

// A control-block size for handles the tests take themselves.
constexpr uint32_t kBlockSize = 16;

// Every atom name a language case may add; RemoveLocaleAtoms clears each one so no case's atoms
// reach the next test.
const char* const kLocaleAtoms[] = {"TOVLCID7", "TOVLCID9", "TOVLCID12", "TOVLCID16", "TOVLCID17"};

// The XB_E_OPEN text the cases expect when the driver's own module answers, including when the
// "en" library is taken; kTestOpenText is what they expect when "de" is taken.
const char kOwnOpenText[] = "xBase error: Could not open the file.";
const char kTestOpenText[] = "Test library: could not open the file.";

// The directory of this test program, with its trailing separator: the
// language libraries are built beside it.
std::string ProgramDirectory() {
    // GetModuleFileNameA returns the buffer size when the path is cut, so a length not below 1024
    // yields an empty string and an empty directory instead of a truncated path.
    char path[1024];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, length < sizeof path ? length : 0);
    size_t slash = s.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

// Joins this program's directory, the fixed prefix, the two-letter code and ".dll", so code "de"
// names the de library next to the test program.
std::string LibraryFile(const char* code) { return ProgramDirectory() + "W7M2QE" + code + ".dll"; }

// True when the language library for `code` is loaded in this process.
bool IsLoaded(const char* code) { return GetModuleHandleA(LibraryFile(code).c_str()) != nullptr; }

// Global atoms count references, so a name added twice needs two deletes: the inner loop deletes
// until the name is gone. GlobalDeleteAtom returns nonzero when it fails, and the break stops an
// endless loop on an atom that cannot be deleted.
void RemoveLocaleAtoms() {
    for (const char* name : kLocaleAtoms) {
        for (ATOM atom; (atom = GlobalFindAtomA(name)) != 0;)
            if (GlobalDeleteAtom(atom) != 0) break;
    }
}

// Sets the profile's intl/sLanguage (null: removes it).
void SetLanguageProfile(const char* value) {
#if defined(_WIN32)
    // A null value makes WriteProfileStringA delete the sLanguage key instead of writing it.
    WriteProfileStringA("intl", "sLanguage", value);
#else
    CompatSetProfileString("intl", "sLanguage", value);
#endif
}

// A missing key reads as the empty default, which TearDown treats as "absent" and restores by
// deleting the key.
std::string ReadLanguageProfile() {
    char value[257];
    GetProfileStringA("intl", "sLanguage", "", value, sizeof value);
    return value;
}

// The text the driver gives for engine result `code`.
std::string MessageFor(int32_t code) {
    // The code is set only long enough to read its text, then reset to XB_OK so later checks of
    // the last result start clean.
    char message[kMessageSize];
    SetLastResult(code);
    MessageForLastResult(message);
    SetLastResult(XB_OK);
    return message;
}

// Each test starts with no locale atom and no sLanguage entry, so the driver's resource choice
// depends only on what the test adds.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Attaching with the test program's module makes it the driver instance and the default
        // resource module for the test.
        DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr);
        RemoveLocaleAtoms();
        savedProfile_ = ReadLanguageProfile();
        SetLanguageProfile(nullptr);
    }
    void TearDown() override {
        char message[kMessageSize];
        // Ends any session the test left open; this closes its handles and frees any language
        // library before the atoms and profile are restored.
        TermPhysicalDatabase(message);
        RemoveLocaleAtoms();
        SetLanguageProfile(savedProfile_.empty() ? nullptr : savedProfile_.c_str());
    }
    std::string savedProfile_;
};

// --- library entry ---------------------------------------------------------

TEST_F(DriverTest, EntryRoutineRecordsTheInstanceForEveryNotification) {
    // All four notifications are covered, to show the instance is recorded for each of them and
    // not only for process attach.
    const DWORD reasons[] = {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH};
    HINSTANCE program = GetModuleHandleA(nullptr);
    for (DWORD reason : reasons) {
        // Resetting the instance to null first makes each check prove this reason's call set it,
        // not an earlier one.
        DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
        EXPECT_EQ(TRUE, DllMain(program, reason, nullptr)) << reason;
        EXPECT_EQ(program, DriverInstance()) << reason;
        EXPECT_EQ(program, ResourceModule()) << reason;
    }
}

// --- session ---------------------------------------------------------------

TEST_F(DriverTest, InitStartsTheEngineWithTheDriversDateFormatAndTermStopsIt) {
    // The prefilled message shows a successful Init writes nothing into it, and the stale
    // XB_E_OPEN shows Init resets the last result.
    char message[kMessageSize] = "untouched";
    SetLastResult(XB_E_OPEN);
    EXPECT_EQ(DRV_OK, InitPhysicalDatabase(message));
    EXPECT_STREQ("untouched", message);
    EXPECT_EQ(250, HandleSlotCount());
    EXPECT_EQ(15, CurrentDateFormat());
    EXPECT_EQ(XB_OK, GetLastResult());

    // Term releases every slot, so the count falls from 250 to 0.
    EXPECT_EQ(DRV_OK, TermPhysicalDatabase(message));
    EXPECT_EQ(0, HandleSlotCount());
    EXPECT_EQ(XB_OK, GetLastResult());
}

TEST_F(DriverTest, TermClosesHandlesStillOpen) {
    char message[kMessageSize];
    ASSERT_EQ(DRV_OK, InitPhysicalDatabase(message));
    // A captureless lambda is needed to convert to the routine pointer, so the counter is static
    // and reset here.
    static int closed;
    closed = 0;
    RegisterCloseRoutine(XB_TYPE_2, [](int32_t handle) {
        ++closed;
        // The routine frees the handle itself; only then can the used count reach 0 after Term.
        FreeHandle(handle);
    });
    int32_t handle;
    void* block;
    ASSERT_EQ(XB_OK, AllocHandle(&handle, XB_TYPE_2, kBlockSize, &block));
    // Both handles stay open with nothing closing them, so Term must find and close them: two
    // calls of the routine.
    ASSERT_EQ(XB_OK, AllocHandle(&handle, XB_TYPE_2, kBlockSize, &block));
    EXPECT_EQ(DRV_OK, TermPhysicalDatabase(message));
    EXPECT_EQ(2, closed);
    EXPECT_EQ(0, UsedHandleCount());
}

TEST_F(DriverTest, ASecondInitStartsTheEngineAgain) {
    char message[kMessageSize];
    ASSERT_EQ(DRV_OK, InitPhysicalDatabase(message));
    // The date format is changed to 2 so the second Init can be seen restoring 15 and a fresh set
    // of 250 empty slots.
    ASSERT_EQ(XB_OK, SetDateFormat(2));
    EXPECT_EQ(DRV_OK, InitPhysicalDatabase(message));
    EXPECT_EQ(250, HandleSlotCount());
    EXPECT_EQ(0, UsedHandleCount());
    EXPECT_EQ(15, CurrentDateFormat());
}

// --- capabilities and version ---------------------------------------------

// Bytes that an out-value may not go beyond: each out-value lies at the start
// of 8 bytes prefilled with 0xFF.
struct OutSlot {
    uint8_t bytes[8];
    OutSlot() { std::memset(bytes, 0xFF, sizeof bytes); }
    uint16_t* u16() { return reinterpret_cast<uint16_t*>(bytes); }
    uint32_t* u32() { return reinterpret_cast<uint32_t*>(bytes); }
    // The value written into the first `width` bytes, when every byte after
    // them is still 0xFF; else -1.
    int64_t Written(size_t width) const {
        for (size_t i = width; i < sizeof bytes; ++i)
            if (bytes[i] != 0xFF) return -1;
        int64_t value = 0;
        // Reads the lowest address as the least significant byte: {6, 0, FF...} with width 2 gives
        // 0*256+0 = 0, then 0*256+6 = 6.
        for (size_t i = width; i-- > 0;) value = value * 256 + bytes[i];
        return value;
    }
};

struct FlagCase {
    const char* name;
    uint32_t(ACTDRV_CALL* fn)(uint16_t*, char*);
    int64_t value;
};
// Answers written as one 16-bit value; each of these must be 1.
const FlagCase kFlagCases[] = {
    {"CanRecognizeDataFile", CanRecognizeDataFile, 1},
    {"CanFetchDataFileInfo", CanFetchDataFileInfo, 1},
    {"CanFetchNRecurringRecords", CanFetchNRecurringRecords, 1},
    {"CanReadSortedOrder", CanReadSortedOrder, 1},
    {"CanReadRangeOfValues", CanReadRangeOfValues, 1},
};

struct CountCase {
    const char* name;
    uint32_t(ACTDRV_CALL* fn)(uint32_t*, char*);
    int64_t value;
};
// Answers written as one 32-bit count: 3 for index info, 0 for index building.
const CountCase kCountCases[] = {
    {"CanFetchDataFileIndexInfo", CanFetchDataFileIndexInfo, 3},
    {"CanBuildIndex", CanBuildIndex, 0},
};

struct PairCase {
    const char* name;
    uint32_t(ACTDRV_CALL* fn)(uint16_t*, uint16_t*, char*);
    int64_t first;
    int64_t second;
};
// Answers written as two 16-bit values: the version is 1.6, and both locking queries give 0 and 0.
const PairCase kPairCases[] = {
    {"PhysDbVersionNumber", PhysDbVersionNumber, 1, 6},
    {"CanUseRecordLocking", CanUseRecordLocking, 0, 0},
    {"CanUseFileLocking", CanUseFileLocking, 0, 0},
};

// Checks every capability answer, its value and its exact width.
void CheckCapabilities(const char* when) {
    for (const FlagCase& c : kFlagCases) {
        OutSlot out;
        char message[kMessageSize] = "untouched";
        EXPECT_EQ(DRV_OK, c.fn(out.u16(), message)) << c.name << when;
        EXPECT_EQ(c.value, out.Written(2)) << c.name << when;
        EXPECT_STREQ("untouched", message) << c.name << when;
    }
    for (const CountCase& c : kCountCases) {
        OutSlot out;
        char message[kMessageSize] = "untouched";
        EXPECT_EQ(DRV_OK, c.fn(out.u32(), message)) << c.name << when;
        EXPECT_EQ(c.value, out.Written(4)) << c.name << when;
        EXPECT_STREQ("untouched", message) << c.name << when;
    }
    for (const PairCase& c : kPairCases) {
        OutSlot first, second;
        char message[kMessageSize] = "untouched";
        EXPECT_EQ(DRV_OK, c.fn(first.u16(), second.u16(), message)) << c.name << when;
        EXPECT_EQ(c.first, first.Written(2)) << c.name << when;
        EXPECT_EQ(c.second, second.Written(2)) << c.name << when;
        EXPECT_STREQ("untouched", message) << c.name << when;
    }
    // Locking requests are refused whatever the arguments, both inside and outside a session.
    EXPECT_EQ(DRV_NOT_SUPPORTED, UseRecordLocking(1, 1)) << when;
    EXPECT_EQ(DRV_NOT_SUPPORTED, UseFileLocking(0, 0)) << when;
}

// The answers must not depend on a session, so the same checks run before Init, during the session
// and after Term.
TEST_F(DriverTest, CapabilitiesHaveTheirValuesAndWidthsWithAndWithoutASession) {
    CheckCapabilities(" before the session");
    char message[kMessageSize];
    ASSERT_EQ(DRV_OK, InitPhysicalDatabase(message));
    CheckCapabilities(" during the session");
    TermPhysicalDatabase(message);
    CheckCapabilities(" after the session");
}

// --- database name ---------------------------------------------------------

TEST_F(DriverTest, DatabaseNameIsACopyThatFreeingLeavesThePointerAlone) {
    char message[kMessageSize] = "untouched";
    char* name = nullptr;
    ASSERT_EQ(DRV_OK, FetchDatabaseName(&name, message));
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ("ACT!", name);

    char* second = nullptr;
    ASSERT_EQ(DRV_OK, FetchDatabaseName(&second, message));
    // Each fetch hands out a copy of its own, so two fetches give different pointers.
    EXPECT_NE(name, second);
    EXPECT_EQ(DRV_OK, FreeDatabaseName(&second, message));

    char* kept = name;
    // Freeing does not null the caller's pointer: `name` keeps its old value after the call.
    EXPECT_EQ(DRV_OK, FreeDatabaseName(&name, message));
    EXPECT_EQ(kept, name);
    EXPECT_STREQ("untouched", message);
}

TEST_F(DriverTest, DatabaseNameWithoutAnOutPointerIsAnInvalidRequest) {
    char message[kMessageSize];
    // A null out-pointer is refused as invalid, but freeing through a null pointer is accepted as
    // a no-op.
    EXPECT_EQ(DRV_INVALID, FetchDatabaseName(nullptr, message));
    EXPECT_EQ(DRV_OK, FreeDatabaseName(nullptr, message));
}

// --- choice of the resource module -----------------------------------------

struct LanguageCase {
    const char* title;
    std::vector<const char*> atoms;
    const char* profile;    // intl/sLanguage, or null
    const char* accepted;   // the library code taken, or null: the driver itself
    const char* refused;    // a library that was loaded and had to be freed
    const char* openText;   // the text for -246 during the session
};

// Combines the fixture's clean atom and profile state with one LanguageCase per instance.
class LanguageChoice : public DriverTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageChoice, PicksTheLibraryBesideTheDriver) {
    const LanguageCase& c = GetParam();
    // Atoms are added in the listed order; the cases below show which one wins does not follow
    // this order.
    for (const char* atom : c.atoms) ASSERT_NE(0, GlobalAddAtomA(atom));
    SetLanguageProfile(c.profile);
    char message[kMessageSize];

    ASSERT_EQ(DRV_OK, InitPhysicalDatabase(message));
    if (c.accepted) {
        EXPECT_NE(nullptr, ResourceLibrary());
        // The accepted library must be the file beside this program, and it becomes the module the
        // messages come from.
        EXPECT_EQ(GetModuleHandleA(LibraryFile(c.accepted).c_str()), ResourceLibrary());
        EXPECT_EQ(ResourceLibrary(), ResourceModule());
    } else {
        EXPECT_EQ(nullptr, ResourceLibrary());
        // With no library taken, messages fall back to the driver instance recorded in SetUp.
        EXPECT_EQ(DriverInstance(), ResourceModule());
    }
    if (c.refused) {
        // A library that is loaded but refused must already be unloaded when Init returns.
        EXPECT_FALSE(IsLoaded(c.refused)) << "a refused library is freed";
    }
    EXPECT_EQ(c.openText, MessageFor(XB_E_OPEN));
    // XB_E_LOCK_TABLE_FULL gives this same text whichever module was chosen.
    EXPECT_EQ("xBase error: Message resource not found.", MessageFor(XB_E_LOCK_TABLE_FULL));

    TermPhysicalDatabase(message);
    // Term restores the driver instance as the resource module and unloads the accepted library.
    EXPECT_EQ(nullptr, ResourceLibrary());
    EXPECT_EQ(DriverInstance(), ResourceModule());
    if (c.accepted) {
        EXPECT_FALSE(IsLoaded(c.accepted)) << "Term frees the library";
    }
}

// A 'deu' profile is cut to 'de'. An atom wins over the profile. With the 7 and 9 atoms both
// present 'de' is taken. A refused or missing library falls back to the driver without trying
// another atom: with 16 and 12 present only 'fr' is tried and freed.
const LanguageCase kLanguageCases[] = {
    {"NoAtomNoProfile", {}, nullptr, nullptr, nullptr, kOwnOpenText},
    {"English", {"TOVLCID9"}, nullptr, "en", nullptr, kOwnOpenText},
    {"GermanBeforeEnglish", {"TOVLCID9", "TOVLCID7"}, nullptr, "de", nullptr, kTestOpenText},
    {"AtomBeforeProfile", {"TOVLCID9"}, "deu", "en", nullptr, kOwnOpenText},
    {"ProfileCutToTwoLetters", {}, "deu", "de", nullptr, kTestOpenText},
    {"WrongVersionRefused", {"TOVLCID16"}, nullptr, nullptr, "it", kOwnOpenText},
    {"NoVersionExportRefused", {"TOVLCID12"}, nullptr, nullptr, "fr", kOwnOpenText},
    {"MissingLibrary", {"TOVLCID17"}, nullptr, nullptr, nullptr, kOwnOpenText},
    {"FirstAtomInTableOrderDecidesEvenWhenRefused", {"TOVLCID16", "TOVLCID12"}, nullptr, nullptr, "fr",
     kOwnOpenText},
};

// Each instance is named after its title.
INSTANTIATE_TEST_SUITE_P(Driver, LanguageChoice, ::testing::ValuesIn(kLanguageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) { return info.param.title; });

TEST_F(DriverTest, ASecondInitKeepsTheLoadedLibrary) {
    char message[kMessageSize];
    ASSERT_NE(0, GlobalAddAtomA("TOVLCID9"));
    ASSERT_EQ(DRV_OK, InitPhysicalDatabase(message));
    HMODULE english = ResourceLibrary();
    ASSERT_NE(nullptr, english);

    RemoveLocaleAtoms();
    ASSERT_NE(0, GlobalAddAtomA("TOVLCID7"));
    // A second Init keeps the library already loaded, even though the atoms now point to 'de', and
    // never loads 'de'.
    ASSERT_EQ(DRV_OK, InitPhysicalDatabase(message));
    EXPECT_EQ(english, ResourceLibrary());
    EXPECT_FALSE(IsLoaded("de"));

    TermPhysicalDatabase(message);
    // The library was loaded once across two Inits, so a single Term must leave it unloaded.
    EXPECT_FALSE(IsLoaded("en")) << "one load, one free";
}

TEST_F(DriverTest, FormattedWarningsComeFromTheChosenLibrary) {
    char message[kMessageSize];
    ASSERT_NE(0, GlobalAddAtomA("TOVLCID7"));
    ASSERT_EQ(DRV_OK, InitPhysicalDatabase(message));
    // The one text argument goes into the German library's memo warning; the return value is the
    // length of the formatted text.
    MessageArg args[] = {TextArg("CONTACT.DBF")};
    std::string expected = "Test library: no memo file for CONTACT.DBF.";
    EXPECT_EQ(static_cast<int32_t>(expected.size()),
              FormatResourceMessage(ResourceModule(), MSG_MEMO_NOT_OPENED, message, args, 1));
    EXPECT_EQ(expected, message);
}

// --- path split ------------------------------------------------------------

struct SplitCase {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
};
// Only a letter followed by a colon is a drive ("1:" stays in the directory). The directory runs
// through the last slash of either kind. The extension starts at the last dot of the name, so dots
// in the directory ("v1.2") do not count, and "c.tar.gz" splits into "c.tar" and ".gz".
const SplitCase kSplitCases[] = {
    {"C:\\ACT\\Drivers\\actdrv.dll", "C:", "\\ACT\\Drivers\\", "actdrv", ".dll"},
    {"/usr/lib/libactdrv.so", "", "/usr/lib/", "libactdrv", ".so"},
    {"actdrv", "", "", "actdrv", ""},
    {"c:actdrv.dll", "c:", "", "actdrv", ".dll"},
    {"C:\\v1.2\\actdrv", "C:", "\\v1.2\\", "actdrv", ""},
    {"a/b\\c.tar.gz", "", "a/b\\", "c.tar", ".gz"},
    {"1:\\x.y", "", "1:\\", "x", ".y"},
    {"C:\\dir\\", "C:", "\\dir\\", "", ""},
    {"", "", "", "", ""},
};

TEST(DriverPath, SplitTakesDriveDirectoryNameAndExtension) {
    for (const SplitCase& c : kSplitCases) {
        PathParts parts;
        ASSERT_TRUE(SplitPath(c.path, &parts)) << c.path;
        EXPECT_STREQ(c.drive, parts.drive) << c.path;
        EXPECT_STREQ(c.directory, parts.directory) << c.path;
        EXPECT_STREQ(c.name, parts.name) << c.path;
        EXPECT_STREQ(c.extension, parts.extension) << c.path;
    }
}

TEST(DriverPath, APartOfMoreThan255CharactersRefusesTheSplit) {
    PathParts parts;
    // The directory is a backslash, 253 characters and a backslash, 255 in all, and the name is
    // 255: both exactly at the limit.
    std::string fits = "C:\\" + std::string(253, 'd') + "\\" + std::string(255, 'n') + ".dll";
    EXPECT_TRUE(SplitPath(fits.c_str(), &parts));
    EXPECT_EQ(255u, std::strlen(parts.directory));
    EXPECT_EQ(255u, std::strlen(parts.name));
    // One more character gives a 256-character directory, which the split refuses; the next case
    // does the same for the name.
    std::string longDirectory = "C:\\" + std::string(254, 'd') + "\\actdrv.dll";
    EXPECT_FALSE(SplitPath(longDirectory.c_str(), &parts));
    std::string longName = std::string(256, 'n') + ".dll";
    EXPECT_FALSE(SplitPath(longName.c_str(), &parts));
}

// --- the built library -----------------------------------------------------

#if defined(_WIN32)
const char kDriverFile[] = "actdrv.dll";
#else
const char kDriverFile[] = "libactdrv.so";
#endif

// Casting through a plain function-pointer type turns the GetProcAddress result into the requested
// signature; a name not exported gives null.
template <typename Fn>
Fn Export(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

TEST(DriverLibrary, ExportsAnswerThroughTheStdcallInterface) {
    // Loads the built driver file by path, so its exports are checked through the ACTDRV_CALL
    // convention rather than through the test's own link.
    HMODULE library = LoadLibraryA((ProgramDirectory() + kDriverFile).c_str());
    ASSERT_NE(nullptr, library);
    auto version = Export<uint32_t(ACTDRV_CALL*)(uint16_t*, uint16_t*, char*)>(library, "PhysDbVersionNumber");
    auto indexInfo = Export<uint32_t(ACTDRV_CALL*)(uint32_t*, char*)>(library, "CanFetchDataFileIndexInfo");
    auto lock = Export<uint32_t(ACTDRV_CALL*)(uint32_t, uint32_t)>(library, "UseRecordLocking");
    auto fetchName = Export<uint32_t(ACTDRV_CALL*)(char**, char*)>(library, "FetchDatabaseName");
    auto freeName = Export<uint32_t(ACTDRV_CALL*)(char**, char*)>(library, "FreeDatabaseName");
    auto init = Export<uint32_t(ACTDRV_CALL*)(char*)>(library, "InitPhysicalDatabase");
    auto term = Export<uint32_t(ACTDRV_CALL*)(char*)>(library, "TermPhysicalDatabase");
    ASSERT_TRUE(version && indexInfo && lock && fetchName && freeName && init && term);

    char message[kMessageSize] = "untouched";
    uint16_t major = 0, minor = 0;
    EXPECT_EQ(DRV_OK, version(&major, &minor, message));
    EXPECT_EQ(1, major);
    EXPECT_EQ(6, minor);
    uint32_t count = 0;
    EXPECT_EQ(DRV_OK, indexInfo(&count, message));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(DRV_NOT_SUPPORTED, lock(0, 0));
    char* name = nullptr;
    ASSERT_EQ(DRV_OK, fetchName(&name, message));
    EXPECT_STREQ("ACT!", name);
    EXPECT_EQ(DRV_OK, freeName(&name, message));
    EXPECT_EQ(DRV_OK, init(message));
    EXPECT_EQ(DRV_OK, term(message));
    // None of the successful calls wrote into the message buffer.
    EXPECT_STREQ("untouched", message);
    EXPECT_TRUE(FreeLibrary(library));
}

#if defined(_WIN32)
// Global atoms are shared by every module (on linux32 each module that links
// the stand-in has its own table), so only here can the test steer the
// library's own choice: it finds the language library beside itself.
TEST_F(DriverTest, TheLibraryLoadsTheLanguageLibraryBesideItself) {
    HMODULE library = LoadLibraryA((ProgramDirectory() + kDriverFile).c_str());
    ASSERT_NE(nullptr, library);
    auto init = Export<uint32_t(ACTDRV_CALL*)(char*)>(library, "InitPhysicalDatabase");
    auto term = Export<uint32_t(ACTDRV_CALL*)(char*)>(library, "TermPhysicalDatabase");
    ASSERT_TRUE(init && term);
    // With the English atom set, the loaded driver's own Init must load the 'en' library beside
    // it, and its Term must unload it.
    ASSERT_NE(0, GlobalAddAtomA("TOVLCID9"));
    char message[kMessageSize];
    EXPECT_EQ(DRV_OK, init(message));
    EXPECT_TRUE(IsLoaded("en"));
    EXPECT_EQ(DRV_OK, term(message));
    EXPECT_FALSE(IsLoaded("en"));
    EXPECT_TRUE(FreeLibrary(library));
}
#endif

}  // namespace
