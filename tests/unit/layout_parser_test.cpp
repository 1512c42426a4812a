// Layout info string: number conversions, the parser, facet ordering and the
// process-wide parse cache.
#include "base/exceptions.h"
#include "layout/layout_cache.h"
#include "layout/layout_info.h"
#include "layout/number_parsing.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::pamrix {
namespace {

// The kinds of failure the tests tell apart. Ok stands for a call that returned normally.
enum class Outcome { Ok, Version, InvalidArgument, OutOfRange, Runtime };

// The switch has no default, so compilers can warn about an enumerator that is added but not
// handled. The return after it covers values outside the enumeration.
const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Ok: return "no exception";
    case Outcome::Version: return "VersionException";
    case Outcome::InvalidArgument: return "std::invalid_argument";
    case Outcome::OutOfRange: return "std::out_of_range";
    case Outcome::Runtime: return "std::runtime_error";
    }
    return "?";
}

// Runs call and reports which exception (most derived of the expected kinds)
// ended it, with its message.
Outcome outcomeOf(const std::function<void()>& call, std::string& message) {
    // Emptied first, so a call that succeeds does not leave the text of an earlier failure behind.
    message.clear();
    try {
        call();
        return Outcome::Ok;
    } catch (const VersionException& e) {
        // Handlers are tried from top to bottom, so this one has to stay ahead of any standard
        // type that VersionException may derive from. An exception that fits none of the handlers
        // passes through and fails the test.
        message = e.what();
        return Outcome::Version;
    } catch (const std::invalid_argument& e) {
        message = e.what();
        return Outcome::InvalidArgument;
    } catch (const std::out_of_range& e) {
        message = e.what();
        return Outcome::OutOfRange;
    } catch (const std::runtime_error& e) {
        message = e.what();
        return Outcome::Runtime;
    }
}

// Exact comparison, bit for bit, so that NaN and -0 are told apart.
bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameFacet(const Facet& actual, const Facet& expected) {
    // Fields are compared one by one, so a failure names the field. The float comparison accepts a
    // difference of a few units in the last place, which suits values typed as decimals.
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_FLOAT_EQ(actual.srcX, expected.srcX);
    EXPECT_FLOAT_EQ(actual.srcY, expected.srcY);
    EXPECT_FLOAT_EQ(actual.srcWidth, expected.srcWidth);
    EXPECT_FLOAT_EQ(actual.srcHeight, expected.srcHeight);
    EXPECT_FLOAT_EQ(actual.dstX, expected.dstX);
    EXPECT_FLOAT_EQ(actual.dstY, expected.dstY);
    EXPECT_FLOAT_EQ(actual.dstWidth, expected.dstWidth);
    EXPECT_FLOAT_EQ(actual.dstHeight, expected.dstHeight);
}

bool sameLayout(const LayoutInfo& a, const LayoutInfo& b) {
    // Meant for two results of the same text, where nothing may differ, hence the bitwise
    // comparison. The facet counts are compared before the loop, which then can index both vectors
    // with the same i.
    if (!sameFloat(a.cameraTiltAngle, b.cameraTiltAngle) || a.corridorMode != b.corridorMode ||
        !sameFloat(a.version, b.version) || a.facets.size() != b.facets.size())
        return false;
    for (size_t i = 0; i < a.facets.size(); ++i) {
        const Facet& x = a.facets[i];
        const Facet& y = b.facets[i];
        if (x.type != y.type || !sameFloat(x.srcX, y.srcX) || !sameFloat(x.srcY, y.srcY) ||
            !sameFloat(x.srcWidth, y.srcWidth) || !sameFloat(x.srcHeight, y.srcHeight) || !sameFloat(x.dstX, y.dstX) ||
            !sameFloat(x.dstY, y.dstY) || !sameFloat(x.dstWidth, y.dstWidth) || !sameFloat(x.dstHeight, y.dstHeight))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Number conversions

struct NumberCase {
    // Value is a double because it holds each int32_t and each float exactly, so one table type
    // serves both conversions.
    const char* text;
    Outcome outcome;
    const char* message; // expected what() when an exception is expected
    double value;        // expected value otherwise
};

TEST(LayoutNumberParsing, IntegerFields) {
    // Leading white space is skipped and reading stops at the first character that does not fit,
    // so 12.7 gives 12 and 0x10 gives 0. The pairs around 2147483647 and -2147483648 mark the last
    // accepted and the first rejected values. The text with \xA0 is split into two literals
    // because the escape would otherwise take the following 1 as a further hex digit.
    const NumberCase cases[] = {
        {"42", Outcome::Ok, "", 42},
        {" \t\n\v\f\r7", Outcome::Ok, "", 7},
        {"+5", Outcome::Ok, "", 5},
        {"-17", Outcome::Ok, "", -17},
        {"12abc", Outcome::Ok, "", 12},
        {"12.7", Outcome::Ok, "", 12},
        {"1e3", Outcome::Ok, "", 1},
        {"0x10", Outcome::Ok, "", 0},
        {"007", Outcome::Ok, "", 7},
        {"2147483647", Outcome::Ok, "", 2147483647.0},
        {"-2147483648", Outcome::Ok, "", -2147483648.0},
        {"2147483648", Outcome::OutOfRange, "stoi argument out of range", 0},
        {"-2147483649", Outcome::OutOfRange, "stoi argument out of range", 0},
        {"99999999999999999999999", Outcome::OutOfRange, "stoi argument out of range", 0},
        {"", Outcome::InvalidArgument, "invalid stoi argument", 0},
        {"   ", Outcome::InvalidArgument, "invalid stoi argument", 0},
        {"abc", Outcome::InvalidArgument, "invalid stoi argument", 0},
        {"-", Outcome::InvalidArgument, "invalid stoi argument", 0},
        {"+-1", Outcome::InvalidArgument, "invalid stoi argument", 0},
        {"- 1", Outcome::InvalidArgument, "invalid stoi argument", 0},
        {"\xA0"
         "1",
         Outcome::InvalidArgument, "invalid stoi argument", 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        // Declared outside the lambda so that the parsed number outlives the call, whose own
        // return value is lost inside outcomeOf.
        int32_t value = 0;
        std::string message;
        const Outcome outcome = outcomeOf([&] { value = parseIntField(c.text); }, message);
        // Fatal, so the first row with the wrong outcome ends the test; comparing a value or
        // message after that would only add noise.
        ASSERT_EQ(outcome, c.outcome) << outcomeName(outcome) << ": " << message;
        if (c.outcome == Outcome::Ok)
            EXPECT_EQ(value, static_cast<int32_t>(c.value));
        else
            EXPECT_EQ(message, c.message);
    }
}

TEST(LayoutNumberParsing, FloatFields) {
    const double inf = std::numeric_limits<double>::infinity();
    // Hex floats are accepted: 0x1.8p1 is 1.5 * 2 = 3. An incomplete tail is left unread, so 2e
    // gives 2 and 0xg gives 0. Tiny values fail when they lose precision: 0x1p-149 is the smallest
    // subnormal and exact, while 0x1.8p-149 falls between two floats and is out of range. A
    // written zero is no underflow, whatever its exponent.
    const NumberCase cases[] = {
        {"0.5", Outcome::Ok, "", 0.5},
        {"  \t-1.25", Outcome::Ok, "", -1.25},
        {"+2", Outcome::Ok, "", 2},
        {".5", Outcome::Ok, "", 0.5},
        {"5.", Outcome::Ok, "", 5},
        {"0.5abc", Outcome::Ok, "", 0.5},
        {"1.5,2", Outcome::Ok, "", 1.5},
        {"1e2x", Outcome::Ok, "", 100},
        {"2e", Outcome::Ok, "", 2},
        {"0x1.8p1", Outcome::Ok, "", 3},
        {"0X10", Outcome::Ok, "", 16},
        {"0xg", Outcome::Ok, "", 0},
        {"inf", Outcome::Ok, "", inf},
        {"-Infinity", Outcome::Ok, "", -inf},
        {"3.4028235e38", Outcome::Ok, "", std::numeric_limits<float>::max()},
        {"1.17549435e-38", Outcome::Ok, "", std::numeric_limits<float>::min()},
        {"0", Outcome::Ok, "", 0},
        {"0e-999", Outcome::Ok, "", 0},
        {"0x1p-149", Outcome::Ok, "", 0x1p-149}, // an exact subnormal is no underflow
        {"0x1.8p-149", Outcome::OutOfRange, "stof argument out of range", 0},
        {"1e39", Outcome::OutOfRange, "stof argument out of range", 0},
        {"-3.5e38", Outcome::OutOfRange, "stof argument out of range", 0},
        {"1e-50", Outcome::OutOfRange, "stof argument out of range", 0},
        {"1e-40", Outcome::OutOfRange, "stof argument out of range", 0},
        {"", Outcome::InvalidArgument, "invalid stof argument", 0},
        {" ", Outcome::InvalidArgument, "invalid stof argument", 0},
        {"abc", Outcome::InvalidArgument, "invalid stof argument", 0},
        {".", Outcome::InvalidArgument, "invalid stof argument", 0},
        {"-", Outcome::InvalidArgument, "invalid stof argument", 0},
        {"+-1", Outcome::InvalidArgument, "invalid stof argument", 0},
        {"e5", Outcome::InvalidArgument, "invalid stof argument", 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        float value = 0;
        std::string message;
        const Outcome outcome = outcomeOf([&] { value = parseFloatField(c.text); }, message);
        ASSERT_EQ(outcome, c.outcome) << outcomeName(outcome) << ": " << message;
        // The table value is narrowed to float once, here, and should then equal the parsed one
        // exactly. This works for infinity too.
        if (c.outcome == Outcome::Ok)
            EXPECT_EQ(value, static_cast<float>(c.value));
        else
            EXPECT_EQ(message, c.message);
    }
    // NaN is tested outside the table because it does not compare equal to itself. The second text
    // combines a leading space, a sign, capitals, a payload in brackets and trailing characters.
    EXPECT_TRUE(std::isnan(parseFloatField("nan")));
    EXPECT_TRUE(std::isnan(parseFloatField(" -NAN(123)xyz")));
}

// ---------------------------------------------------------------------------
// Parser

class LayoutParserTest : public ::testing::Test {
protected:
    // The cache is shared by the whole process, so entries from earlier tests would falsify the
    // sizes and parse counts. It is emptied again afterwards for the tests that follow.
    void SetUp() override { clearLayoutCacheForTesting(); }
    void TearDown() override { clearLayoutCacheForTesting(); }
};

struct ParseCase {
    // Free text: it is turned into a valid test name when the suite is instantiated.
    const char* label;
    std::string input;
    // Kept separately from the cache's behaviour because one row checks both paths, first the
    // parser and then the cache.
    Outcome outcome; // of the parser proper; the cache maps all but Version to InvalidArgument
    const char* message;
    size_t facets; // facet count on success
    // Compared within float tolerance after a success, but bit for bit when it comes from the
    // exception.
    float version; // version on success, or carried by a VersionException
};

// Test names carry the label; ctest shows the input instead of raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// A valid facet body: Front, the whole mosaic onto the whole face.
const std::string kFacet = "1,0,0,1,1,0,0,1,1";

// The rows also fix the order of the checks. An unknown facet type is reported before a bad
// rectangle field, a field that is no number before the rectangle tests, and the source rectangle
// before the destination. Versions from 1 up to but not including 3 are accepted, and those below
// 2 have no tilt and corridor fields.
std::vector<ParseCase> parseCases() {
    // These texts are compared whole, so changing a single letter of a parser message breaks the
    // rows that use it.
    const char* const badSrc = "Invalid source rectangle";
    const char* const badDst = "Invalid destination rectangle";
    const char* const negative = "unpexected negative value in facet layout";
    const char* const position = "invalid string position";
    // A rectangle fails on a negative position or when position plus size exceeds 1; a negative
    // size passes, as 0.5 + -0.2 stays below 1. NaN is refused in both places. In the decimal
    // comma row 0,5 is read as two fields, so srcY becomes 5 and the source rectangle is rejected.
    // Text after the last needed field is not looked at.
    return {
        {"v1 count 0", "v1,0", Outcome::Ok, "", 0, 1.0f},
        {"v1 count 0, trailing comma", "v1,0,", Outcome::Ok, "", 0, 1.0f},
        {"count missing", "v1", Outcome::OutOfRange, position, 0, 0},
        {"count missing after comma", "v1,", Outcome::OutOfRange, position, 0, 0},
        {"letter v alone", "v", Outcome::InvalidArgument, "invalid stof argument", 0, 0},
        {"version field empty", "v,0", Outcome::InvalidArgument, "invalid stof argument", 0, 0},
        {"version not a number", "vx,0", Outcome::InvalidArgument, "invalid stof argument", 0, 0},
        {"version overflows", "v1e99,0", Outcome::OutOfRange, "stof argument out of range", 0, 0},
        {"version 3", "v3,0", Outcome::Version, "Invalid Version", 0, 3.0f},
        {"version 0.5", "v0.5,0", Outcome::Version, "Invalid Version", 0, 0.5f},
        {"version 0.999", "v0.999,0", Outcome::Version, "Invalid Version", 0, 0.999f},
        {"version -1", "v-1,0", Outcome::Version, "Invalid Version", 0, -1.0f},
        {"version inf", "vinf,0", Outcome::Version, "Invalid Version", 0, std::numeric_limits<float>::infinity()},
        {"empty string", "", Outcome::Version, "Invalid Version", 0, 0.0f},
        {"no leading v", "1,0", Outcome::Version, "Invalid Version", 0, 0.0f},
        {"capital V", "V1,0", Outcome::Version, "Invalid Version", 0, 0.0f},
        {"leading space", " v1,0", Outcome::Version, "Invalid Version", 0, 0.0f},
        {"version 2.99 uses the v2 grammar", "v2.99,0.5,0,1," + kFacet, Outcome::Ok, "", 1, 2.99f},
        {"version 1.99 uses the v1 grammar", "v1.99,1," + kFacet, Outcome::Ok, "", 1, 1.99f},
        {"v2 without corridor", "v2,0.5", Outcome::OutOfRange, position, 0, 0},
        {"v2 without count", "v2,0.5,1", Outcome::OutOfRange, position, 0, 0},
        {"count 2, one facet", "v1,2," + kFacet, Outcome::OutOfRange, position, 0, 0},
        {"count 2, one facet and a comma", "v1,2," + kFacet + ",", Outcome::OutOfRange, position, 0, 0},
        {"facet cut short", "v1,1,1,0,0,1,1,0,0,1", Outcome::OutOfRange, position, 0, 0},
        {"huge count, no facets", "v1,2147483647", Outcome::OutOfRange, position, 0, 0},
        {"further fields ignored", "v1,1," + kFacet + ",9,x,,-1", Outcome::Ok, "", 1, 1.0f},
        {"facet type 7", "v1,1,7,0,0,1,1,0,0,1,1", Outcome::Runtime, "Invalid facet type in facet layout string", 0, 0},
        {"type checked before rectangle", "v1,1,7,x", Outcome::Runtime, "Invalid facet type in facet layout string", 0,
         0},
        {"facet type -1", "v1,1,-1,0,0,1,1,0,0,1,1", Outcome::InvalidArgument, negative, 0, 0},
        {"count -1", "v1,-1", Outcome::InvalidArgument, negative, 0, 0},
        {"corridor -1", "v2,0,-1,0", Outcome::InvalidArgument, negative, 0, 0},
        {"count out of range", "v1,4294967296", Outcome::OutOfRange, "stoi argument out of range", 0, 0},
        {"facet type 0 is stored", "v1,1,0,0,0,1,1,0,0,1,1", Outcome::Ok, "", 1, 1.0f},
        {"srcX 0.5 + srcWidth 0.6", "v1,1,1,0.5,0,0.6,1,0,0,1,1", Outcome::Runtime, badSrc, 0, 0},
        {"srcY 0.5 + srcHeight 0.6", "v1,1,1,0,0.5,1,0.6,0,0,1,1", Outcome::Runtime, badSrc, 0, 0},
        {"srcX 0.5 + srcWidth 0.5", "v1,1,1,0.5,0,0.5,1,0,0,1,1", Outcome::Ok, "", 1, 1.0f},
        {"negative srcX", "v1,1,1,-0.1,0,0.5,1,0,0,1,1", Outcome::Runtime, badSrc, 0, 0},
        {"negative srcY", "v1,1,1,0,-0.1,1,0.5,0,0,1,1", Outcome::Runtime, badSrc, 0, 0},
        {"negative and zero widths", "v1,1,1,0.5,0.5,-0.2,0,0,0,0,-3", Outcome::Ok, "", 1, 1.0f},
        {"dstX 0.5 + dstWidth 0.6", "v1,1,1,0,0,1,1,0.5,0,0.6,1", Outcome::Runtime, badDst, 0, 0},
        {"negative dstY", "v1,1,1,0,0,1,1,0,-1,1,1", Outcome::Runtime, badDst, 0, 0},
        {"dstY 0.5 + dstHeight 0.6", "v1,1,1,0,0,1,1,0,0.5,1,0.6", Outcome::Runtime, badDst, 0, 0},
        {"both rectangles invalid", "v1,1,1,0.5,0,0.6,1,0.5,0,0.6,1", Outcome::Runtime, badSrc, 0, 0},
        {"NaN srcX rejected", "v1,1,1,nan,0,1,1,0,0,1,1", Outcome::Runtime, badSrc, 0, 0},
        {"NaN srcWidth rejected", "v1,1,1,0,0,nan,1,0,0,1,1", Outcome::Runtime, badSrc, 0, 0},
        {"NaN dstHeight rejected", "v1,1,1,0,0,1,1,0,0,1,nan", Outcome::Runtime, badDst, 0, 0},
        {"conversion error before rectangle tests", "v1,1,1,0.5,0,0.6,1,0,0,1,x", Outcome::InvalidArgument,
         "invalid stof argument", 0, 0},
        {"space after commas", "v1, 1, 1, 0, 0,\t1, 1, 0, 0, 1, 1", Outcome::Ok, "", 1, 1.0f},
        {"field written 0.5abc", "v1,1,1,0.5abc,0,0.5,1,0,0,1,1", Outcome::Ok, "", 1, 1.0f},
        {"two commas for an integer", "v1,,", Outcome::InvalidArgument, "invalid stoi argument", 0, 0},
        {"two commas for a float", "v1,1,1,0,,1,1,0,0,1,1", Outcome::InvalidArgument, "invalid stof argument", 0, 0},
        {"rectangle field out of range", "v1,1,1,1e-60,0,1,1,0,0,1,1", Outcome::OutOfRange,
         "stof argument out of range", 0, 0},
        {"decimal comma is a separator", "v1,1,1,0,5,0,1,1,0,0,1,1", Outcome::Runtime, badSrc, 0, 0},
    };
}

class LayoutParserEdgeCases : public LayoutParserTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(LayoutParserEdgeCases, ParserAndCache) {
    const ParseCase& c = GetParam();
    SCOPED_TRACE("input \"" + c.input + "\"");

    // The parser proper raises the specific exception.
    std::string message;
    // Kept for the second half of the test, where the cached result has to match it exactly.
    LayoutInfo direct;
    Outcome outcome = outcomeOf([&] { direct = parseLayoutString(c.input); }, message);
    ASSERT_EQ(outcome, c.outcome) << outcomeName(outcome) << ": " << message;
    // On failure the size and version columns say nothing about the parser's result, so the
    // message is compared instead.
    if (c.outcome == Outcome::Ok) {
        EXPECT_EQ(direct.facets.size(), c.facets);
        EXPECT_FLOAT_EQ(direct.version, c.version);
    } else {
        EXPECT_EQ(message, c.message);
    }

    // Through the cache: VersionException unchanged, every other failure as
    // std::invalid_argument with the same text, nothing stored on failure.
    const size_t sizeBefore = layoutCacheSize();
    LayoutInfo cached;
    try {
        cached = parseLayoutInfo(c.input.c_str());
        // Reached only when nothing was thrown, so a row that expects a failure is caught here.
        EXPECT_EQ(c.outcome, Outcome::Ok) << "no exception from the cache";
        EXPECT_TRUE(sameLayout(cached, direct));
        // The fixture emptied the cache, so a successful parse must add exactly one entry.
        EXPECT_EQ(layoutCacheSize(), sizeBefore + 1);
    } catch (const VersionException& e) {
        EXPECT_EQ(c.outcome, Outcome::Version);
        EXPECT_STREQ(e.what(), "Invalid Version");
        // The exception carries the version that was read, even when it is infinite or negative.
        // For text without a leading v it carries 0.
        EXPECT_TRUE(sameFloat(e.version(), c.version)) << e.version();
        EXPECT_EQ(layoutCacheSize(), sizeBefore);
    } catch (const std::invalid_argument& e) {
        // Both tests are needed: this handler must be reached neither by a row that should succeed
        // nor by one whose VersionException should have passed through unchanged.
        EXPECT_NE(c.outcome, Outcome::Ok);
        EXPECT_NE(c.outcome, Outcome::Version);
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(layoutCacheSize(), sizeBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(LayoutStrings, LayoutParserEdgeCases, ::testing::ValuesIn(parseCases()),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             std::string name;
                             // The cast matters because isalnum is undefined for negative char
                             // values. Anything but a letter or digit becomes an underscore.
                             for (const char* p = info.param.label; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             // Different labels can turn into the same name once their punctuation
                             // is replaced, so the index in front keeps the names unique. The
                             // first row becomes 0_v1_count_0.
                             return std::to_string(info.index) + "_" + name;
                         });

TEST_F(LayoutParserTest, VersionOneExampleFieldByField) {
    // In version 1 the count follows the version directly. Each facet then takes nine fields: the
    // type, four for the source rectangle and four for the destination.
    const LayoutInfo info = parseLayoutInfo("v1.0,2,1,0,0,0.5,1,0,0,1,1,4,0.5,0,0.5,1,0,0,1,1");
    EXPECT_FLOAT_EQ(info.version, 1.0f);
    // Version 1 has no fields for tilt and corridor, so both must come out as 0 and false.
    EXPECT_EQ(info.cameraTiltAngle, 0.0f);
    EXPECT_FALSE(info.corridorMode);
    // Fatal because the lines below index into the vector.
    ASSERT_EQ(info.facets.size(), 2u);
    expectSameFacet(info.facets[0], Facet{Front, 0, 0, 0.5f, 1, 0, 0, 1, 1});
    expectSameFacet(info.facets[1], Facet{Right, 0.5f, 0, 0.5f, 1, 0, 0, 1, 1});
}

TEST_F(LayoutParserTest, VersionTwoExampleFieldByField) {
    // Version 2 puts tilt and corridor between version and count, so here 0.02 is the tilt, the
    // first 1 the corridor and the second 1 the number of facets.
    const LayoutInfo info = parseLayoutInfo("v2,0.02,1,1,5,0,0,1,1,0,0,1,1");
    EXPECT_FLOAT_EQ(info.version, 2.0f);
    EXPECT_FLOAT_EQ(info.cameraTiltAngle, 0.02f);
    EXPECT_TRUE(info.corridorMode);
    ASSERT_EQ(info.facets.size(), 1u);
    expectSameFacet(info.facets[0], Facet{Top, 0, 0, 1, 1, 0, 0, 1, 1});
}

TEST_F(LayoutParserTest, EveryFieldLandsInItsPlace) {
    // Distinct values per field catch a swapped or shifted field.
    const LayoutInfo info =
        parseLayoutInfo("v2.5,-0.375,7,2,6,0.0625,0.125,0.25,0.5,0.03125,0.1875,0.4375,0.625,0,0.75,0.1,0.15,0.2,"
                        "0.01,0.02,0.03,0.04");
    EXPECT_FLOAT_EQ(info.version, 2.5f);
    EXPECT_FLOAT_EQ(info.cameraTiltAngle, -0.375f);
    EXPECT_TRUE(info.corridorMode); // any non-zero corridor value
    ASSERT_EQ(info.facets.size(), 2u);
    expectSameFacet(info.facets[0], Facet{Bottom, 0.0625f, 0.125f, 0.25f, 0.5f, 0.03125f, 0.1875f, 0.4375f, 0.625f});
    // The type is 0 here. Such a facet is still stored and counted, not skipped.
    expectSameFacet(info.facets[1], Facet{None, 0.75f, 0.1f, 0.15f, 0.2f, 0.01f, 0.02f, 0.03f, 0.04f});

    const LayoutInfo noCorridor = parseLayoutInfo("v2,0,0,0");
    EXPECT_FALSE(noCorridor.corridorMode);
}

TEST_F(LayoutParserTest, SourceRectangleSumIsTakenInFloat) {
    // 0.1f + 0.9f rounds to exactly 1 in f32 arithmetic, so the facet is inside.
    ASSERT_EQ(0.1f + 0.9f, 1.0f);
    // The upper limit is inclusive: a source rectangle that ends exactly at 1 is accepted.
    EXPECT_EQ(parseLayoutInfo("v1,1,1,0.1,0,0.9,1,0,0,1,1").facets.size(), 1u);
    // The smallest f32 above 1 is outside.
    EXPECT_THROW(parseLayoutInfo("v1,1,1,0,0,1.00000012,1,0,0,1,1"), std::invalid_argument);
}

TEST_F(LayoutParserTest, ParsingIgnoresTheApplicationLocale) {
    // The names of installed locales differ between systems, so several spellings are tried and
    // the first usable one is taken.
    const char* const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
    // Copied into a string at once, because a later setlocale call may overwrite the buffer that
    // the returned pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* chosen = nullptr;
    for (const char* name : candidates) {
        // Setting the locale is not enough: strtod must really read 0,5 as one half, otherwise the
        // test would pass without testing anything.
        if (std::setlocale(LC_ALL, name) != nullptr && std::strtod("0,5", nullptr) == 0.5) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        // A candidate may have been set and then turned down for its decimal point, so the old
        // locale has to be restored on this path too.
        std::setlocale(LC_ALL, previous.c_str());
        GTEST_SKIP() << "no decimal-comma locale installed";
    }
    LayoutInfo info;
    float version = 0;
    // Exceptions are recorded and checked later. Asserting while the foreign locale is active
    // could leave the function early and keep that locale for the rest of the process.
    std::string failure;
    try {
        info = parseLayoutInfo("v2.5,0.25,0,1,1,0.5,0,0.5,1,0,0,1,1");
        // A conversion that followed the locale would stop at the point and return 1 here, and 2
        // for the version 2.5 above.
        version = parseFloatField("1.30");
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // From here on the old locale is back, so the assertions below may end the test at any point.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(failure, "") << "under " << chosen;
    EXPECT_FLOAT_EQ(info.version, 2.5f);
    EXPECT_FLOAT_EQ(info.cameraTiltAngle, 0.25f);
    ASSERT_EQ(info.facets.size(), 1u);
    EXPECT_FLOAT_EQ(info.facets[0].srcX, 0.5f);
    EXPECT_FLOAT_EQ(version, 1.3f);
}

// ---------------------------------------------------------------------------
// Facet ordering

TEST(LayoutFacetOrder, TypeThenFieldsInOrder) {
    const Facet base{Left, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    // An ordering used for map keys must never put a value before itself.
    EXPECT_FALSE(base < base);

    // Type decides before any field.
    Facet higherType = base;
    higherType.type = Right;
    // The source position is lowered as well, so the result would flip if it were compared before
    // the type.
    higherType.srcX = 0.0f;
    EXPECT_TRUE(base < higherType);
    EXPECT_FALSE(higherType < base);

    // The order of this array is the order in which the fields are expected to decide. Changing
    // the comparison of facets means changing it here as well.
    float Facet::*const fields[] = {&Facet::srcX, &Facet::srcY, &Facet::srcWidth, &Facet::srcHeight,
                                    &Facet::dstX, &Facet::dstY, &Facet::dstWidth, &Facet::dstHeight};
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("field " + std::to_string(i));
        // b is larger in field i and smaller in every later field: field i decides.
        Facet a = base;
        Facet b = base;
        // With i = 0, b has srcX 0.11 against 0.1 but srcY 0.15 against 0.2. A comparison that
        // looked at srcY first would put b in front.
        b.*fields[i] += 0.01f;
        for (size_t j = i + 1; j < 8; ++j) b.*fields[j] -= 0.05f;
        EXPECT_TRUE(a < b);
        // The reverse is checked too, as a faulty comparison could answer true both ways.
        EXPECT_FALSE(b < a);
    }

    // Equal types and fields: equivalent, so a map keeps one of them.
    const Facet copy = base;
    EXPECT_FALSE(copy < base);
    EXPECT_FALSE(base < copy);
}

// ---------------------------------------------------------------------------
// Parse cache

class LayoutCacheTest : public LayoutParserTest {};

TEST_F(LayoutCacheTest, SameStringParsesOnce) {
    const char* const text = "v1.0,2,1,0,0,0.5,1,0,0,1,1,4,0.5,0,0.5,1,0,0,1,1";
    // Counts are compared with a starting value because parses made by earlier tests may be
    // included in the counter.
    const uint64_t before = layoutParseCount();
    const LayoutInfo first = parseLayoutInfo(text);
    EXPECT_EQ(layoutParseCount(), before + 1);
    // The text is copied to a new address, so the cache has to recognise it by content and not by
    // pointer.
    const LayoutInfo second = parseLayoutInfo(std::string(text).c_str());
    EXPECT_EQ(layoutParseCount(), before + 1) << "the second call parsed again";
    EXPECT_TRUE(sameLayout(first, second));
    EXPECT_EQ(layoutCacheSize(), 1u);

    // A trailing space makes another key.
    const LayoutInfo spaced = parseLayoutInfo("v1.0,2,1,0,0,0.5,1,0,0,1,1,4,0.5,0,0.5,1,0,0,1,1 ");
    // The last number ends at the space, so the layout is the same although the text differs and
    // has to be parsed and stored again.
    EXPECT_EQ(layoutParseCount(), before + 2);
    EXPECT_EQ(layoutCacheSize(), 2u);
    EXPECT_TRUE(sameLayout(first, spaced));
}

TEST_F(LayoutCacheTest, FailuresAreNotStored) {
    const uint64_t before = layoutParseCount();
    // Two strings in two rounds make four parses. Were failures remembered, the second round would
    // not raise the count.
    for (int i = 0; i < 2; ++i) {
        // The parser reports facet type 7 as a runtime_error, which the cache turns into
        // invalid_argument; the version error below keeps its type.
        EXPECT_THROW(parseLayoutInfo("v1,1,7"), std::invalid_argument);
        EXPECT_THROW(parseLayoutInfo("v9,0"), VersionException);
    }
    EXPECT_EQ(layoutParseCount(), before + 4) << "a failed string must be parsed again";
    EXPECT_EQ(layoutCacheSize(), 0u);
}

TEST_F(LayoutCacheTest, ReturnedValueIsAPrivateCopy) {
    LayoutInfo first = parseLayoutInfo("v1,1,1,0,0,1,1,0,0,1,1");
    // If the cache handed out shared data, these changes would show up in the second result as no
    // facets and version 42.
    first.facets.clear();
    first.version = 42;
    const LayoutInfo second = parseLayoutInfo("v1,1,1,0,0,1,1,0,0,1,1");
    EXPECT_EQ(second.facets.size(), 1u);
    EXPECT_FLOAT_EQ(second.version, 1.0f);
}

TEST_F(LayoutCacheTest, BoundIsRespected) {
    // Fill the cache with distinct keys (fields after the count are ignored).
    for (size_t i = 0; i < kLayoutCacheCapacity; ++i) parseLayoutInfo(("v1,0," + std::to_string(i)).c_str());
    // Fatal because the rest of the test makes sense only with a full cache.
    ASSERT_EQ(layoutCacheSize(), kLayoutCacheCapacity);

    // Stored strings are still served without parsing.
    uint64_t before = layoutParseCount();
    // This was the first key stored. It is still there after the cache has filled up, so filling
    // it to capacity drops nothing.
    EXPECT_EQ(parseLayoutInfo("v1,0,0").facets.size(), 0u);
    EXPECT_EQ(layoutParseCount(), before);

    // A new string still parses correctly and fails correctly, every time,
    // and the cache does not grow.
    for (int round = 0; round < 2; ++round) {
        // Read anew in each round because the failing strings at the end of the round raise the
        // count too.
        before = layoutParseCount();
        const LayoutInfo info = parseLayoutInfo("v2,0.02,1,1,5,0,0,1,1,0,0,1,1");
        // One more parse in both rounds shows that the string was not stored the first time. A
        // full cache takes in nothing new and does not replace an old entry either.
        EXPECT_EQ(layoutParseCount(), before + 1);
        EXPECT_FLOAT_EQ(info.cameraTiltAngle, 0.02f);
        EXPECT_TRUE(info.corridorMode);
        ASSERT_EQ(info.facets.size(), 1u);
        expectSameFacet(info.facets[0], Facet{Top, 0, 0, 1, 1, 0, 0, 1, 1});
        // With a full cache, errors have to keep the same types as before.
        EXPECT_THROW(parseLayoutInfo("v1,1,1,0.5,0,0.6,1,0,0,1,1"), std::invalid_argument);
        EXPECT_THROW(parseLayoutInfo("v4,0"), VersionException);
        EXPECT_EQ(layoutCacheSize(), kLayoutCacheCapacity);
    }
}

TEST_F(LayoutCacheTest, OverlongStringIsParsedButNotStored) {
    // The text is padded with fields that the parser ignores, so the layout stays valid while the
    // key grows past the limit.
    std::string text = "v1,1," + kFacet;
    while (text.size() <= kLayoutCacheMaxKeyLength) text += ",0";
    for (int round = 0; round < 2; ++round) {
        const uint64_t before = layoutParseCount();
        EXPECT_EQ(parseLayoutInfo(text.c_str()).facets.size(), 1u);
        // The count rises in the second round as well, since a key over the limit is not kept.
        EXPECT_EQ(layoutParseCount(), before + 1);
    }
    EXPECT_EQ(layoutCacheSize(), 0u);

    // The loop overshoots by one or two characters, so this cuts off padding only and leaves a key
    // of exactly the allowed length, which is stored.
    text.resize(kLayoutCacheMaxKeyLength);
    EXPECT_EQ(parseLayoutInfo(text.c_str()).facets.size(), 1u);
    EXPECT_EQ(layoutCacheSize(), 1u);
}

TEST_F(LayoutCacheTest, ConcurrentParsesGetCorrectResults) {
    // Each thread parses 50 times 12 strings of its own, plus the shared one after each of them,
    // so new entries, repeated keys and a key in demand by all threads overlap.
    constexpr int kThreads = 8;
    constexpr int kStringsPerThread = 12;
    constexpr int kRounds = 50;
    const std::string shared = "v1.0,2,1,0,0,0.5,1,0,0,1,1,4,0.5,0,0.5,1,0,0,1,1";

    // String k of thread t: tilt t, corridor k odd, one facet with srcX k/64.
    auto text = [](int t, int k) {
        // text(3, 5) gives v2,3,1,1,3,0.078125,0,0.25,1,0,0,1,1. std::to_string writes six
        // decimals, just enough for a multiple of 1/64, so no digit is lost. The largest srcX is
        // 11/64, which with the width of 0.25 stays inside the mosaic.
        return "v2," + std::to_string(t) + "," + std::to_string(k % 2) + ",1,3," + std::to_string(k / 64.0) +
               ",0,0.25,1,0,0,1,1";
    };

    // One element per thread, created before the threads start. Each thread writes to its own
    // element, so no lock is needed.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        // The other captures are references to locals that live until after the join.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (int k = 0; k < kStringsPerThread; ++k) {
                    const LayoutInfo info = parseLayoutInfo(text(t, k).c_str());
                    // Exact comparison works because the values have exact float forms. Any
                    // mixture of two threads' results would break one of the conditions.
                    const bool ok =
                        info.cameraTiltAngle == static_cast<float>(t) && info.corridorMode == (k % 2 == 1) &&
                        info.facets.size() == 1 && info.facets[0].type == Left &&
                        info.facets[0].srcX == static_cast<float>(k / 64.0) && info.facets[0].srcWidth == 0.25f;
                    const LayoutInfo common = parseLayoutInfo(shared.c_str());
                    const bool commonOk =
                        common.facets.size() == 2 && common.facets[1].type == Right && common.facets[1].srcX == 0.5f;
                    // Failures are counted here and turned into test expectations on the main
                    // thread.
                    if (!ok || !commonOk) ++failures[static_cast<size_t>(t)];
                }
            }
        });
    }
    // Joining has to come before the counters are read and before the captured locals go away.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;

    // 8 * 12 + 1 = 97: the shared string counts once although the threads may have met it at the
    // same moment. The expectation holds only while the cache capacity is at least that large, so
    // keep this in mind when changing the thread or string numbers.
    const size_t distinct = kThreads * kStringsPerThread + 1;
    EXPECT_EQ(layoutCacheSize(), distinct);
    // Every string is held: parsing them all again parses nothing.
    const uint64_t before = layoutParseCount();
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kStringsPerThread; ++k) parseLayoutInfo(text(t, k).c_str());
    parseLayoutInfo(shared.c_str());
    // An unchanged count shows that the threads lost no entry to one another while storing.
    EXPECT_EQ(layoutParseCount(), before);
}

} // namespace
} // namespace zelvo::pamrix
