// Message texts: the text of each engine result, the report of an engine
// failure, and the %N formatter of the formatted warnings.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "c_all/ENGINE.h"
#include "driver/DRIVER.h"

namespace {

// The text that any result without a string of its own gets. The texts test expects it for codes
// outside the ranges, and the uniqueness test requires that no error code in the named range falls
// back to it.
const char kFallback[] = "xBase error: Message resource not found.";

// Each test starts with the driver attached to this program's module and ends with the last result
// back at XB_OK. The last result is shared state that most calls here read or change, so a code
// left by one test would alter the next.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The driver's own table is this program's (win32: its string
        // resources; linux32: the table linked into it).
        DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr);
        ASSERT_EQ(nullptr, ResourceLibrary());
    }
    void TearDown() override { SetLastResult(XB_OK); }
};

// --- identifiers and texts of the engine results --------------------------

TEST_F(MessagesTest, EachResultMapsToTheIdentifierOfItsText) {
    // Worked rows: 0 maps to 200, and each warning from 201 to 211 maps to itself. An error maps
    // to 400 plus its code, so -201 gives 199 and -259 gives 141. Every other code, including both
    // int32_t extremes, gives 0; the texts test shows those codes fall back to kFallback.
    const struct {
        int32_t code;
        uint32_t id;
    } cases[] = {
        {0, 200},     {201, 201},   {204, 204},   {211, 211},   {-201, 199},   {-246, 154},
        {-259, 141},  {1, 0},       {100, 0},     {101, 0},     {200, 0},      {212, 0},
        {298, 0},     {-200, 0},    {-260, 0},    {-279, 0},    {-280, 0},     {-5000, 0},
        {INT_MIN, 0}, {INT_MAX, 0}, {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.id, MessageIdForResult(c.code)) << c.code;
}

// The text for `code` as the last result; the last result stays as it was.
std::string MessageFor(int32_t code) {
    char message[kMessageSize];
    std::memset(message, 'x', sizeof message);
    SetLastResult(code);
    // Besides writing the text, the call must return 1 and must leave the last result it reads
    // unchanged.
    EXPECT_EQ(1u, MessageForLastResult(message));
    EXPECT_EQ(code, GetLastResult());
    // The terminator has to fall inside the kMessageSize bytes, which were filled with 'x'.
    // Without it, the conversion to std::string on return would read past the array.
    EXPECT_NE(nullptr, std::memchr(message, '\0', sizeof message));
    return message;
}

// Codes just beside the ranges, such as 1, 212, -260 and -5000, get kFallback rather than a
// neighbour's text.
TEST_F(MessagesTest, TextOfTheLastResult) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "xBase no warning or error."},
        {201, "xBase warning: Record read is marked deleted."},
        {204, "xBase warning: Could not find key in index file."},
        {211, "xBase warning: Object already exists."},
        {-201, "xBase error: File write failure."},
        {-213, "xBase error: Invalid handle number."},
        {-246, "xBase error: Could not open the file."},
        {-252, "xBase error: Invalid maximum number of tag table elements."},
        {-259, "xBase error: Windows task lookup failed."},
        {1, kFallback},
        {100, kFallback},
        {101, kFallback},
        {212, kFallback},
        {-260, kFallback},
        {-279, kFallback},
        {-280, kFallback},
        {-5000, kFallback},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, MessageFor(c.code)) << c.code;
}

// Walks the warning range upwards and the error range downwards, since errors are negative and
// XB_E_WRITE is the one nearest zero. The 'xBase warning: ' prefix already keeps a warning apart
// from kFallback, so only errors are compared with it. Sorting every text and finding no adjacent
// equal pair proves that no two codes share one.
TEST_F(MessagesTest, EveryWarningAndErrorHasItsOwnText) {
    std::vector<std::string> seen;
    for (int32_t code = XB_W_DELETED; code <= XB_W_EXISTS; ++code) {
        std::string text = MessageFor(code);
        EXPECT_EQ(0u, text.find("xBase warning: ")) << code << ": " << text;
        seen.push_back(text);
    }
    for (int32_t code = XB_E_WRITE; code >= XB_E_TASK_LOOKUP; --code) {
        std::string text = MessageFor(code);
        EXPECT_EQ(0u, text.find("xBase error: ")) << code << ": " << text;
        EXPECT_NE(kFallback, text) << code;
        seen.push_back(text);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen.end(), std::adjacent_find(seen.begin(), seen.end())) << "two codes share a text";
}

// ReportEngineFailure formats the code passed to it, not the stored one: XB_E_READ is stored, yet
// the open text comes back. In both calls it returns 1 and leaves the last result at XB_OK.
TEST_F(MessagesTest, ReportingAnEngineFailureClearsTheLastResult) {
    // The failure reported is the one handed over, whatever the last result
    // became since (a close or a free on the way out may have set it).
    char message[kMessageSize] = "";
    SetLastResult(XB_E_READ);
    EXPECT_EQ(1u, ReportEngineFailure(XB_E_OPEN, message));
    EXPECT_STREQ("xBase error: Could not open the file.", message);
    EXPECT_EQ(XB_OK, GetLastResult());

    SetLastResult(XB_OK);
    // XB_E_FOX_CACHE has no text of its own, so the report carries the fallback.
    EXPECT_EQ(1u, ReportEngineFailure(XB_E_FOX_CACHE, message));
    EXPECT_STREQ(kFallback, message);
    EXPECT_EQ(XB_OK, GetLastResult());
}

// A null buffer is accepted: the call still returns 1 and still clears the last result.
TEST_F(MessagesTest, NoBufferMeansNoText) {
    SetLastResult(XB_E_OPEN);
    EXPECT_EQ(1u, ReportEngineFailure(XB_E_OPEN, nullptr));
    EXPECT_EQ(XB_OK, GetLastResult());
}

// --- the formatter ---------------------------------------------------------

const char kLongText[] =
    "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"
    "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"
    "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789";  // 300 characters

// One formatter row holds the format, the arguments in number order, and the expected text, where
// null means FormatPlaceholders must refuse the format.
struct FormatCase {
    const char* format;
    std::vector<MessageArg> args;
    const char* result;  // null: invalid
};

// The rows fix the grammar: '%%' gives '%'. A placeholder is '%', a decimal number from 1 (leading
// zeros allowed) and one lower-case letter s, d, l or c. Each given argument must be named exactly
// once, in any order. %1d keeps the low 16 bits as signed, so 70000 (0x11170) gives 0x1170, which
// is 4464. %1c writes the low byte: 0x141 gives 'A', and 0 gives nothing.
const FormatCase kFormatCases[] = {
    {"A%%B%1sC", {TextArg("x")}, "A%BxC"},
    {"%1s and %3s", {TextArg("a"), TextArg("b"), TextArg("c")}, nullptr},
    {"%1s %1s", {TextArg("a"), TextArg("a")}, nullptr},
    {"%1d", {70000}, "4464"},
    {"%1l", {70000}, "70000"},
    {"%1d", {0xFFFF}, "-1"},
    {"%1d", {0x18000}, "-32768"},
    {"%1l", {0xFFFFFFFFu}, "-1"},
    {"%1l", {0x80000000u}, "-2147483648"},
    {"[%1c]", {0x141}, "[A]"},
    {"[%1c]", {0}, "[]"},
    {"%11s", std::vector<MessageArg>(11, TextArg("x")), nullptr},
    {"%2s-%1s", {TextArg("a"), TextArg("b")}, "b-a"},
    {"%1s%2d%3l%4c%5s%6s%7s%8s%9s%10s",
     {TextArg("a"), 2, 3, 'd', TextArg("e"), TextArg("f"), TextArg("g"), TextArg("h"), TextArg("i"), TextArg("j")},
     "a23defghij"},
    {"%01s", {TextArg("lead zero")}, "lead zero"},
    {"%1s", {}, nullptr},                           // more named than given
    {"%1s %2s", {TextArg("a")}, nullptr},
    {"%1s", {TextArg(nullptr)}, ""},                // a null text writes nothing
    {"no placeholders", {}, "no placeholders"},
    {"%%1s%%", {}, "%1s%"},
    {"100%", {}, nullptr},                          // '%' without digits
    {"%s", {TextArg("x")}, nullptr},
    {"%1", {TextArg("x")}, nullptr},                // no type letter
    {"%0s", {TextArg("x")}, nullptr},               // numbers start at 1
    {"%10s", std::vector<MessageArg>(10, TextArg("x")), nullptr},  // 1-9 unused
    {"%1x", {1}, nullptr},
    {"%1S", {TextArg("x")}, nullptr},
    {"%1s%1d", {TextArg("x"), 1}, nullptr},
    {"%99999999999s", {TextArg("x")}, nullptr},
    {"%1s%2s%3s%4s%5s%6s%7s%8s%9s%10s%1s", std::vector<MessageArg>(11, TextArg("x")), nullptr},
};

// The buffer is filled with '#' and terminated first, so a refused format is seen to leave every
// byte as it was. A valid one must give the text and its length; the length starts at -1 so that
// an unset length fails.
TEST(MessageFormat, PlaceholdersAndValidity) {
    for (const FormatCase& c : kFormatCases) {
        char result[kMessageSize];
        std::memset(result, '#', sizeof result);
        result[kMessageSize - 1] = '\0';
        std::string before = result;
        int32_t length = -1;
        bool valid = FormatPlaceholders(c.format, c.args.data(), static_cast<int32_t>(c.args.size()), result, &length);
        if (c.result) {
            EXPECT_TRUE(valid) << c.format;
            EXPECT_STREQ(c.result, result) << c.format;
            EXPECT_EQ(static_cast<int32_t>(std::strlen(c.result)), length) << c.format;
        } else {
            EXPECT_FALSE(valid) << c.format;
            EXPECT_EQ(before, result) << c.format << ": an invalid format leaves the buffer alone";
        }
    }
}

// The first argument alone overruns the limit: 'Start ' takes 6 characters and the first 249 of
// kLongText fill the rest to 255. So ' middle ', the second text and '%%' never appear, yet the
// call succeeds. The byte at kMessageSize, inside the 8-byte margin, must keep its '#'.
TEST(MessageFormat, AnOverLongResultIsCutAt255Characters) {
    char result[kMessageSize + 8];
    std::memset(result, '#', sizeof result);
    MessageArg args[] = {TextArg(kLongText), TextArg(kLongText)};
    int32_t length = 0;
    ASSERT_TRUE(FormatPlaceholders("Start %1s middle %2s end %%", args, 2, result, &length));
    EXPECT_EQ(255, length);
    EXPECT_EQ(255u, std::strlen(result));
    EXPECT_EQ("Start " + std::string(kLongText, 249), result);
    EXPECT_EQ('#', result[kMessageSize]) << "nothing is written beyond 256 bytes";

    ASSERT_TRUE(FormatPlaceholders("%1s", args, 1, result, &length));
    EXPECT_EQ(255, length);
    EXPECT_EQ(std::string(kLongText, 255), result);
}

// --- formatted warnings from the string table -------------------------------

TEST_F(MessagesTest, FormattedWarnings) {
    // FormatResourceMessage takes the string for the id from DriverInstance's table, fills its %N
    // places from the arguments and returns the text's length. The tag warning is a string with
    // three places.
    const struct {
        uint32_t id;
        std::vector<MessageArg> args;
        const char* text;
    } cases[] = {
        {MSG_MEMO_NOT_OPENED, {TextArg("CONTACT.DBF")},
         "xBase warning: Memo file could not be opened for file CONTACT.DBF."},
        {MSG_INDEX_TAG_NOT_OPENED, {TextArg("CONTACT.MDX"), TextArg("COMPANY"), TextArg("CONTACT.DBF")},
         "xBase warning: Index file CONTACT.MDX (tag COMPANY) could not be opened for file CONTACT.DBF."},
        {MSG_INDEX_NOT_OPENED, {TextArg("CONTACT.NTX"), TextArg("CONTACT.DBF")},
         "xBase warning: Index file CONTACT.NTX could not be opened for file CONTACT.DBF."},
        {MSG_VERIFY_FILE, {TextArg("contact")}, "xBase warning: File contact needs to be verified."},
    };
    for (const auto& c : cases) {
        char message[kMessageSize] = "";
        int32_t length = FormatResourceMessage(DriverInstance(), c.id, message, c.args.data(),
                                               static_cast<int32_t>(c.args.size()));
        EXPECT_STREQ(c.text, message) << c.id;
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.text)), length) << c.id;
    }
}

// Both failures return 0 and write nothing: id 999 has no string, and the tag warning, which takes
// three arguments in the rows above, gets only two.
TEST_F(MessagesTest, AMissingStringOrTooFewArgumentsLeaveTheBufferAlone) {
    MessageArg args[] = {TextArg("CONTACT.MDX"), TextArg("CONTACT.DBF")};
    char message[kMessageSize] = "untouched";
    EXPECT_EQ(0, FormatResourceMessage(DriverInstance(), 999, message, args, 2));
    EXPECT_STREQ("untouched", message);
    EXPECT_EQ(0, FormatResourceMessage(DriverInstance(), MSG_INDEX_TAG_NOT_OPENED, message, args, 2));
    EXPECT_STREQ("untouched", message);
}

// The prefix is 54 characters, so 201 characters of the long name remain and the string's closing
// period is lost. This is the same 255 limit as in FormatPlaceholders.
TEST_F(MessagesTest, AFormattedWarningWithAVeryLongFileNameIsCut) {
    MessageArg args[] = {TextArg(kLongText)};
    char message[kMessageSize + 8];
    std::memset(message, '#', sizeof message);
    EXPECT_EQ(255, FormatResourceMessage(DriverInstance(), MSG_MEMO_NOT_OPENED, message, args, 1));
    std::string prefix = "xBase warning: Memo file could not be opened for file ";
    EXPECT_EQ(prefix + std::string(kLongText, 255 - prefix.size()), message);
    EXPECT_EQ('#', message[kMessageSize]);
}

}  // namespace
