// Camera metadata from H.264 and H.265 SEI NAL units: the packet parser, the
// exports' buffer handling, the H.265 front end against the H.264 one, and a
// round trip through streams made by ffmpeg with libx264 and libx265.
#include "common/camera_sei.h"
#include "metadata/sei_metadata.h"
#include "pamrix/pamrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

using zelvo::pamrix::parseSeiMetadata;
using zelvo::pamrix::SeiCodec;

namespace {

using Bytes = std::vector<uint8_t>;

using pamrix_common::recordBytes;
using pamrix_common::seiRbsp;
using pamrix_common::zeroRunEncode;
using Record = pamrix_common::MetadataRecord;

// Payloads that open with these 16 bytes are the camera's own. The parser reads records from them
// and reports an error if what follows is damaged.
const Bytes kCameraUuid = pamrix_common::cameraUuid();
// Stands for user data of some other producer. A payload with this UUID is no error: the tests
// expect success and two empty values, whatever the bytes after it hold.
const Bytes kOtherUuid = {0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7,
                          0x96, 0x2C, 0xD8, 0x20, 0xD9, 0x23, 0xEE, 0xEF};

// The left operand comes in by value and is returned, so in a chain such as a + b + c the growing
// buffer is moved along and no named operand is changed.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes the length from the string, so bytes after an embedded NUL are kept. Passing a literal
// stops at its first NUL.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Most significant byte first, as the tags and lengths of the packet are stored: 1491 gives 00 00
// 05 D3 and 512 gives 00 00 02 00.
Bytes be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// The camera's payload of coded data, then extra bytes.
Bytes userData(const Bytes& coded, const Bytes& extra = {}, const Bytes& uuid = kCameraUuid) {
    // The extra bytes are added after the payload is built, so its length field does not count
    // them while the SEI payload size around it does.
    return pamrix_common::cameraPayload(coded, uuid) + extra;
}

// An SEI message as both codecs write it, and optionally the RBSP stop bit.
Bytes seiMessage(const Bytes& payload, bool stopBit = true) {
    // The stop bit is a byte of its own here because the message ends on a byte boundary: 1
    // followed by seven zero bits is 0x80.
    return pamrix_common::seiMessage(payload) + (stopBit ? Bytes{0x80} : Bytes{});
}

// Apply this once, to the whole unit with its header. Escaping parts and joining them would miss a
// 00 00 that spans the joint, and escaping twice would leave a 03 behind as data.
Bytes escape(const Bytes& rbsp) { return pamrix_common::addEmulationPrevention(rbsp); }

// A complete H.264 unit with its one-byte header, ready to hand to the parser. Tests that need a
// damaged packet build it from the smaller helpers instead.
Bytes cameraNal(const std::vector<Record>& records) { return pamrix_common::cameraSeiUnit(records); }

// All that one export call can change: its return value, both lengths and both buffers. The
// vectors keep their full allocated size, so a test can also look at bytes past the reported
// length.
struct Extracted {
    uint32_t result;
    uint32_t length1491;
    uint32_t length1490;
    std::vector<char> buffer1491;
    std::vector<char> buffer1490;
};

// Preset for the length outputs. No test value is anywhere near this long, so finding it after a
// call proves that the export did not write that length.
constexpr uint32_t kUntouched = 0xDEADBEEF;

using ExtractFunction = decltype(&zelvo_pamrix_extract_metadata_from_H264);

// Calls an export (the H.264 one unless given) with buffers of the given
// sizes (null for sizes <= 0 unless forced), prefilled with '#' to see what
// is written. nalSize defaults to the whole unit.
Extracted extract(const Bytes& nal, int32_t size1491 = 256, int32_t size1490 = 256,
                  std::optional<int32_t> nalSize = std::nullopt, bool nonNullEmptyBuffers = false,
                  ExtractFunction function = zelvo_pamrix_extract_metadata_from_H264) {
    // Both lengths start as the marker, not 0, because 0 is a valid result for an empty value and
    // would hide a missing write.
    Extracted e{0, kUntouched, kUntouched, {}, {}};
    // A size of 0 or less normally gives an empty vector, which is passed as null below. With
    // nonNullEmptyBuffers it gives four real bytes, so size -1 comes with a buffer in which a
    // forbidden write would show.
    const auto allocation = [&](int32_t size) {
        return size > 0 ? static_cast<size_t>(size) : (nonNullEmptyBuffers ? size_t{4} : size_t{0});
    };
    e.buffer1491.assign(allocation(size1491), '#');
    e.buffer1490.assign(allocation(size1490), '#');
    // The size argument is the caller's number, not the allocation's: a size of 0 or -1 reaches
    // the export unchanged even when four bytes stand behind the pointer.
    e.result = function(nal.data(), nalSize.value_or(static_cast<int32_t>(nal.size())),
                        e.buffer1491.empty() ? nullptr : e.buffer1491.data(), size1491, &e.length1491,
                        e.buffer1490.empty() ? nullptr : e.buffer1490.data(), size1490, &e.length1490);
    return e;
}

// Checks the length before reading, since it comes from the code under test. A wrong or unwritten
// length yields a text that matches no expected value, instead of a read past the buffer.
std::string text(const std::vector<char>& buffer, uint32_t length) {
    return length <= buffer.size() ? std::string(buffer.data(), length) : std::string("<overrun>");
}

// Calls the parser directly because the export folds all its errors into one result code, and only
// the message tells which check refused the packet. An exception of another type is not caught
// here and fails the test.
std::string parseError(const Bytes& nal, int32_t size, SeiCodec codec = SeiCodec::H264) {
    try {
        parseSeiMetadata(codec, nal.data(), size);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "<no exception>";
}

// The three messages follow the parser's stages: bytes missing for the unit or its payload, a
// header or payload type that is not wanted, and a camera packet whose inside is inconsistent.
const char* const kTooShort = "NAL unit buffer is too short";
const char* const kNotUserData = "Not a SEI user_data_unregistered packet";
const char* const kMalformed = "Malformed Zelvo user-data packet";

// Each packet is tried twice: through the parser for the exact message, and through the export to
// see that neither lengths nor buffers change. A record that was good before the bad one must not
// leak out either.
TEST(SeiMetadata, PacketErrorsAreInvalidArgumentAndLeaveOutputsAlone) {
    struct Case {
        const char* name;
        Bytes nal;
        int32_t size; // -1: the whole unit
        const char* message;
    };
    // A valid unit whose first byte or size is altered below, so that those cases can fail for
    // that one reason only.
    const Bytes ok = cameraNal({{1491, bytesOf("x")}});
    // Several cases sit one step past a limit. 17 payload bytes make a 20-byte unit, of which 19
    // are handed over. 16 + 4 + 3 = 23 bytes lack one byte of the 24 before the coded data. A
    // length field of 517 promises 517 - 512 = 5 coded bytes where 4 follow, and the stop bit must
    // not serve as the fifth. 511 - 512 wraps to 0xFFFFFFFF in 32 bits, which must not pass as a
    // length.
    const Case cases[] = {
        {"empty", {}, 0, kTooShort},
        {"two bytes", {0x06, 0x05}, -1, kTooShort},
        {"negative size", ok, -7, kTooShort},
        {"three raw bytes, two after unescaping", {0x00, 0x00, 0x03}, -1, kTooShort},
        {"nal_ref_idc 1", Bytes{0x26} + Bytes(ok.begin() + 1, ok.end()), -1, kNotUserData},
        {"other NAL type", Bytes{0x05} + Bytes(ok.begin() + 1, ok.end()), -1, kNotUserData},
        {"payload type 4", {0x06, 0x04, 0x00}, -1, kNotUserData},
        {"size byte FF at the end", {0x06, 0x05, 0xFF}, -1, kTooShort},
        {"size FF run to the end", {0x06, 0x05, 0xFF, 0xFF, 0xFF}, -1, kTooShort},
        {"payload one byte longer than unit", seiRbsp(Bytes(17, 0x11), false), 19, kTooShort},
        // Payload size 20 fits the raw unit only when its 03 is counted.
        {"payload fits only with the escape byte", escape(Bytes{0x06, 0x05, 20} + kOtherUuid + Bytes{0x00, 0x00, 0x01}),
         -1, kTooShort},
        {"camera UUID, 23-byte payload", escape(seiRbsp(kCameraUuid + bytesOf("ZLVO") + Bytes{0, 0, 2})), -1,
         kMalformed},
        {"wrong marker", escape(seiRbsp(kCameraUuid + bytesOf("ZLVX") + be32(512))), -1, kMalformed},
        {"coded data beyond payload",
         escape(seiRbsp(kCameraUuid + bytesOf("ZLVO") + be32(512 + 5) + Bytes{1, 2, 3, 4}, true)), -1, kMalformed},
        {"length field below 512 wraps", escape(seiRbsp(kCameraUuid + bytesOf("ZLVO") + be32(511) + Bytes(40, 0x41))),
         -1, kMalformed},
        {"dangling zero-run escape", escape(seiRbsp(userData({0x41, 0x00}))), -1, kMalformed},
        {"record beyond data", escape(seiRbsp(userData(zeroRunEncode(be32(1491) + be32(10) + bytesOf("abc"))))), -1,
         kMalformed},
        {"tag 1490 with L = 1", cameraNal({{1490, {0x00}}}), -1, kMalformed},
        {"bad record after a good one",
         escape(seiRbsp(userData(zeroRunEncode(recordBytes({{1491, bytesOf("ok")}}) + be32(1491) + be32(99))))), -1,
         kMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only -1 means the whole unit. Other negative numbers, such as -7, go through as they are
        // to test the size check itself.
        const int32_t size = c.size == -1 ? static_cast<int32_t>(c.nal.size()) : c.size;
        EXPECT_EQ(parseError(c.nal, size), c.message);
        // Eight bytes have room for the small values used here, so a refusal comes from the packet
        // and not from the buffers.
        const Extracted e = extract(c.nal, 8, 8, size);
        EXPECT_EQ(e.result, ZELVO_PAMRIX_INVALID_ARGUMENT);
        EXPECT_EQ(e.length1491, kUntouched);
        EXPECT_EQ(e.length1490, kUntouched);
        EXPECT_EQ(std::string(e.buffer1491.begin(), e.buffer1491.end()), std::string(8, '#'));
        EXPECT_EQ(std::string(e.buffer1490.begin(), e.buffer1490.end()), std::string(8, '#'));
    }
}

// Covers what the parser accepts, including odd but valid packets. Expected values are written out
// rather than computed, and both the parser and the export have to give them.
TEST(SeiMetadata, RecordsAreDecodedFromValidPackets) {
    // Records coded by hand, independent of the test's encoder:
    // tag 1491, L = 5, "A" 00 00 00 "B" with the zero run coded as 00 03.
    const Bytes runOfThree = {0x00, 0x02, 0x05, 0xD3, 0x00, 0x03, 0x05, 0x41, 0x00, 0x03, 0x42};
    // tag 1491, L = 2, "A" "B" with an empty run 00 00 between them.
    const Bytes emptyRun = {0x00, 0x02, 0x05, 0xD3, 0x00, 0x03, 0x02, 0x41, 0x00, 0x00, 0x42};
    // A run is coded as 00 and one count byte, so it covers at most 255 zeros. These 600 need at
    // least three runs, which the decoder must join without a gap.
    const Bytes zeros600(600, 0x00);
    const Bytes big = bytesOf("head") + zeros600 + bytesOf("tail");

    struct Case {
        const char* name;
        Bytes nal;
        std::string s1491;
        std::string s1490;
    };
    // Limits to keep: a camera payload of the bare 16-byte UUID is empty, not malformed. Tag 1490
    // loses its first two bytes, so L = 2 gives an empty value. A record needs 8 bytes of tag and
    // length, so the 7 trailing bytes are no record. A record with L = 0 ends the walk, and the
    // "y" after it is never read.
    const Case cases[] = {
        {"other UUID", escape(seiRbsp(userData(zeroRunEncode(recordBytes({{1491, bytesOf("x")}})), {}, kOtherUuid))),
         "", ""},
        {"other UUID, short payload", escape(seiRbsp(kOtherUuid + Bytes{1, 2})), "", ""},
        {"camera UUID, 16-byte payload", escape(seiRbsp(kCameraUuid)), "", ""},
        {"camera UUID, no records", escape(seiRbsp(userData({}))), "", ""},
        {"coded 41 00 03 42", escape(seiRbsp(userData(runOfThree))), std::string("A\0\0\0B", 5), ""},
        {"coded 41 00 00 42", escape(seiRbsp(userData(emptyRun))), "AB", ""},
        {"tag 1490 drops two bytes", cameraNal({{1490, {0x00, 0x01, 0x61, 0x62}}}), "", "ab"},
        {"tag 1490 with L = 2", cameraNal({{1490, {0x00, 0x01}}}), "", ""},
        {"both tags, others skipped",
         cameraNal({{7, bytesOf("skip")}, {1491, bytesOf("first")}, {1492, {0}}, {1490, bytesOf("..second")}}), "first",
         "second"},
        {"later record replaces earlier",
         cameraNal({{1491, bytesOf("old")}, {1490, bytesOf("..old")}, {1491, bytesOf("new")}, {1490, bytesOf("..n")}}),
         "new", "n"},
        {"L = 0 stops the walk", cameraNal({{1491, bytesOf("x")}, {1234, {}}, {1491, bytesOf("y")}}), "x", ""},
        {"fewer than 8 trailing bytes ignored",
         escape(seiRbsp(userData(zeroRunEncode(recordBytes({{1491, bytesOf("v")}}) + Bytes{0, 0, 5, 0xD3, 0, 0, 0})))),
         "v", ""},
        {"bytes after coded data ignored",
         escape(seiRbsp(userData(zeroRunEncode(recordBytes({{1490, bytesOf("..z")}})), Bytes{0x00, 0xFF, 0x00}))), "",
         "z"},
        {"no RBSP stop bit", escape(seiRbsp(userData(zeroRunEncode(recordBytes({{1491, bytesOf("q")}}))), false)), "q",
         ""},
        {"zero run over 255 and FF-coded payload size", cameraNal({{1491, big}, {1490, Bytes{9, 9} + zeros600}}),
         std::string(big.begin(), big.end()), std::string(600, '\0')},
    };
    // The parser's strings are checked first, then the export's copies, so a failure shows whether
    // decoding or copying went wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto metadata = parseSeiMetadata(SeiCodec::H264, c.nal.data(), static_cast<int32_t>(c.nal.size()));
        EXPECT_EQ(metadata.value1491, c.s1491);
        EXPECT_EQ(metadata.value1490, c.s1490);

        // The longest value has 4 + 600 + 4 = 608 bytes, so 1024 leaves room for it and its NUL.
        const Extracted e = extract(c.nal, 1024, 1024);
        ASSERT_EQ(e.result, ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(e.length1491, c.s1491.size());
        EXPECT_EQ(e.length1490, c.s1490.size());
        // Reads one byte more than the reported length: the export must put a NUL there but leave
        // it out of the length. Values may hold zeros themselves, so the comparison is by length
        // and not as C strings.
        EXPECT_EQ(text(e.buffer1491, e.length1491 + 1), c.s1491 + '\0');
        EXPECT_EQ(text(e.buffer1490, e.length1490 + 1), c.s1490 + '\0');
    }
}

// An SEI payload size is a sum of bytes that goes on as long as they are FF: 255 + 255 + 2 = 512.
// A parser that reads a single byte would take 255.
TEST(SeiMetadata, PayloadSizeFFFF02IsFiveHundredTwelve) {
    const Bytes coded = zeroRunEncode(recordBytes({{1491, bytesOf("size")}}));
    // Fills the payload up to exactly 512 bytes. 24 is the UUID (16), the marker (4) and the
    // length field (4). With 11 coded bytes, for example, 477 filler bytes follow; they are not
    // zero, so they bring no escape bytes of their own.
    const Bytes payload = userData(coded, Bytes(512 - 24 - coded.size(), 0x77));
    const Bytes nal = escape(seiRbsp(payload));
    // Skips the NAL unit header and the payload type, one byte each. The extra parentheses keep
    // the commas in the braces from being read as macro arguments.
    ASSERT_EQ(Bytes(nal.begin() + 2, nal.begin() + 5), (Bytes{0xFF, 0xFF, 0x02}));
    EXPECT_EQ(parseSeiMetadata(SeiCodec::H264, nal.data(), static_cast<int32_t>(nal.size())).value1491, "size");
    // Without the stop bit the payload ends exactly at the unit's end; one byte less is too short.
    const Bytes exact = escape(seiRbsp(payload, false));
    EXPECT_EQ(parseSeiMetadata(SeiCodec::H264, exact.data(), static_cast<int32_t>(exact.size())).value1491, "size");
    // The buffer still holds the last byte, but the size given leaves it out. The parser must go
    // by the size and refuse.
    EXPECT_EQ(parseError(exact, static_cast<int32_t>(exact.size()) - 1), kTooShort);
}

// A demultiplexer hands over the unit with the encoder's emulation-prevention
// bytes; every short packet has one in its length field (00 00 02 xx).
TEST(SeiMetadata, EmulationPreventionBytesAreRemovedFirst) {
    // Holds zero-run coded data rather than records, so that a case can contain empty runs, which
    // put 00 00 in front of a chosen byte.
    struct Case {
        const char* name;
        Bytes coded;
        std::string s1491;
    };
    // In the last case 00 00 is an empty run, so 00 00 01 decodes to 01 and 00 00 02 to 02. Then
    // 00 00 gives nothing, 00 01 one zero, and 31 itself: four bytes, matching L = 4. The "A\x03"
    // literal is kept apart from "B" because \x03B would be read as one hex escape.
    const Case cases[] = {
        {"short packet", zeroRunEncode(recordBytes({{1491, bytesOf("short")}})), "short"},
        // 41 00 00 03 42 is escaped to 41 00 00 03 03 42: after the first 03 is
        // dropped the zero count starts again, so the second 03 is data.
        {"data 03 after an empty run", Bytes{0x00, 0x02, 0x05, 0xD3, 0x00, 0x03, 0x03, 0x41, 0x00, 0x00, 0x03, 0x42},
         std::string("A\x03") + "B"},
        {"empty runs before 00..03 bytes",
         Bytes{0x00, 0x02, 0x05, 0xD3, 0x00, 0x03, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,
               0x31},
         std::string("\x01\x02\x00\x31", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes rbsp = seiRbsp(userData(c.coded));
        const Bytes nal = escape(rbsp);
        // Without an inserted 03 the case would pass even if the parser never removed any.
        ASSERT_GT(nal.size(), rbsp.size()) << "the case must need emulation prevention";
        const Extracted e = extract(nal);
        ASSERT_EQ(e.result, ZELVO_PAMRIX_SUCCESS);
        EXPECT_EQ(text(e.buffer1491, e.length1491), c.s1491);
        EXPECT_EQ(e.length1490, 0u);
    }
}

// Fixes the contract for callers: after a valid packet both lengths are reported even if a buffer
// is too small, so a first call can ask for the sizes. Copying is all or nothing: one buffer
// without room keeps the other from being filled too.
TEST(SeiMetadata, BufferSizesDecideBetweenCopyAndTooSmall) {
    // Values: tag 1491 "hello" (5 bytes), tag 1490 "ab" (2 bytes).
    const Bytes nal = cameraNal({{1491, bytesOf("hello")}, {1490, bytesOf("..ab")}});
    struct Case {
        int32_t size1491;
        int32_t size1490;
        bool nonNullEmpty; // pass real buffers also for sizes <= 0
        uint32_t result;
    };
    // The room needed is the length plus one for the NUL, so 6 and 3 are the smallest sizes that
    // succeed. A negative size asks for the length alone and does not count as too small, but it
    // does not excuse the other buffer: -1 with 2 still fails.
    const Case cases[] = {
        {6, 3, false, ZELVO_PAMRIX_SUCCESS},
        {100, 100, false, ZELVO_PAMRIX_SUCCESS},
        {5, 3, false, ZELVO_PAMRIX_BUFFER_TOO_SMALL}, // no room for the NUL
        {6, 2, false, ZELVO_PAMRIX_BUFFER_TOO_SMALL},
        {0, 0, false, ZELVO_PAMRIX_BUFFER_TOO_SMALL},
        {0, 3, true, ZELVO_PAMRIX_BUFFER_TOO_SMALL}, // size 0 never has room
        {-1, 3, false, ZELVO_PAMRIX_SUCCESS},        // negative: only the length
        {6, INT32_MIN, false, ZELVO_PAMRIX_SUCCESS},
        {-1, -1, true, ZELVO_PAMRIX_SUCCESS}, // never copied into, even if non-null
        {-1, 2, false, ZELVO_PAMRIX_BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sizes " << c.size1491 << ", " << c.size1490);
        const Extracted e = extract(nal, c.size1491, c.size1490, std::nullopt, c.nonNullEmpty);
        EXPECT_EQ(e.result, c.result);
        // Checked for every case, whatever the result: the lengths exclude the NUL and do not
        // depend on the buffer sizes.
        EXPECT_EQ(e.length1491, 5u);
        EXPECT_EQ(e.length1490, 2u);
        const bool copied = c.result == ZELVO_PAMRIX_SUCCESS;
        // Built from the real allocation, so it covers the four bytes behind a forced pointer too.
        // Where null was passed, both sides are empty.
        const std::string untouched1491(e.buffer1491.size(), '#');
        const std::string untouched1490(e.buffer1490.size(), '#');
        // Success alone does not mean that this buffer was filled, since a negative size also
        // succeeds. The 6 takes in the literal's own NUL.
        if (copied && c.size1491 > 0)
            EXPECT_EQ(text(e.buffer1491, 6), std::string("hello", 6));
        else
            EXPECT_EQ(std::string(e.buffer1491.begin(), e.buffer1491.end()), untouched1491);
        if (copied && c.size1490 > 0)
            EXPECT_EQ(text(e.buffer1490, 3), std::string("ab", 3));
        else
            EXPECT_EQ(std::string(e.buffer1490.begin(), e.buffer1490.end()), untouched1490);
    }
}

// A packet without camera data is no special case for the buffers: an empty value still takes one
// byte, so size 0 is too small and size 1 is enough.
TEST(SeiMetadata, EmptyValuesStillNeedRoomForTheNul) {
    const Bytes other = escape(seiRbsp(kOtherUuid + bytesOf("not ours")));
    Extracted e = extract(other, 0, 0);
    EXPECT_EQ(e.result, ZELVO_PAMRIX_BUFFER_TOO_SMALL);
    EXPECT_EQ(e.length1491, 0u);
    EXPECT_EQ(e.length1490, 0u);

    // Both lengths were 0 in the call before, so length + 1 = 1 is what a caller would allocate
    // next.
    e = extract(other, 1, 1);
    EXPECT_EQ(e.result, ZELVO_PAMRIX_SUCCESS);
    EXPECT_EQ(e.length1491, 0u);
    EXPECT_EQ(e.length1490, 0u);
    EXPECT_EQ(e.buffer1491[0], '\0');
    EXPECT_EQ(e.buffer1490[0], '\0');
}

// One bad argument at a time, with the rest valid. The checks must all come before the first
// write, or a missing 1490 length would be noticed after the 1491 outputs had been filled.
TEST(SeiMetadata, NullArgumentsAreRejectedWithoutWriting) {
    const Bytes nal = cameraNal({{1491, bytesOf("v")}});
    const int32_t size = static_cast<int32_t>(nal.size());
    // Shared by all cases, which works because no case may write to them. The packet's value "v"
    // would fit, so an unwanted copy would show.
    char b1[4] = "##";
    char b2[4] = "##";
    struct Case {
        const char* name;
        const uint8_t* unit;
        char* d1491;
        int32_t s1491;
        bool len1491;
        char* d1490;
        int32_t s1490;
        bool len1490;
    };
    // A null buffer is refused here because its size is 1. With size 0 or a negative size null is
    // allowed, as the buffer size test shows.
    const Case cases[] = {
        {"null unit", nullptr, b1, 4, true, b2, 4, true},
        {"null 1491 buffer, size 1", nal.data(), nullptr, 1, true, b2, 4, true},
        {"null 1491 length", nal.data(), b1, 4, false, b2, 4, true},
        {"null 1490 buffer, size 1", nal.data(), b1, 4, true, nullptr, 1, true},
        {"null 1490 length", nal.data(), b1, 4, true, b2, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t l1 = kUntouched;
        uint32_t l2 = kUntouched;
        // The flags turn into a null pointer only here, so the other length can still be checked
        // for its marker after the call.
        EXPECT_EQ(zelvo_pamrix_extract_metadata_from_H264(c.unit, size, c.d1491, c.s1491, c.len1491 ? &l1 : nullptr,
                                                          c.d1490, c.s1490, c.len1490 ? &l2 : nullptr),
                  ZELVO_PAMRIX_INVALID_ARGUMENT);
        EXPECT_EQ(l1, kUntouched);
        EXPECT_EQ(l2, kUntouched);
        EXPECT_STREQ(b1, "##");
        EXPECT_STREQ(b2, "##");
    }
}

// ---------------------------------------------------------------------------
// H.265: the same SEI messages behind the two-byte NAL unit header give
// exactly what the H.264 export gives for them behind the one-byte header.

const Bytes kH265PrefixSei = {0x4E, 0x01}; // type 39, layer 0, temporal id 0
// The type is in bits 1 to 6 of the first byte: 0x50 >> 1 = 40, as 0x4E >> 1 = 39. The second byte
// ends with the temporal id plus 1, so 01 means id 0.
const Bytes kH265SuffixSei = {0x50, 0x01}; // type 40

// The same call as for H.264 with only the function swapped. Both exports must keep the same
// signature, because the pointer type is taken from the H.264 one.
Extracted extractH265(const Bytes& nal, int32_t size1491, int32_t size1490, std::optional<int32_t> nalSize) {
    return extract(nal, size1491, size1490, nalSize, false, zelvo_pamrix_extract_metadata_from_H265);
}

// Compares whole buffers, including the '#' bytes after the NUL, so both units must be extracted
// with the same buffer sizes.
void expectSame(const Extracted& h265, const Extracted& h264) {
    EXPECT_EQ(h265.result, h264.result);
    EXPECT_EQ(h265.length1491, h264.length1491);
    EXPECT_EQ(h265.length1490, h264.length1490);
    EXPECT_EQ(h265.buffer1491, h264.buffer1491);
    EXPECT_EQ(h265.buffer1490, h264.buffer1490);
}

// Uses the H.264 export as the reference: each message is put behind both kinds of header and the
// outcomes are compared, error text included. What H.264 gives is pinned per case, so the two
// cannot agree by both failing.
TEST(SeiMetadataH265, GivesWhatH264GivesForTheSameMessage) {
    Bytes longValue = bytesOf("long:");
    for (int i = 0; i < 900; ++i) longValue.push_back(static_cast<uint8_t>(i % 5 == 0 ? 0 : i % 253));
    // A coded length of at least 512 makes the length field 00 00 04 xx, so
    // a packet without 00 00 in its coded data needs no escaping.
    Bytes plain;
    // Values run from 1 to 200 and are never 0, so the 600 data bytes pass through the zero-run
    // coding unchanged.
    for (int i = 0; i < 600; ++i) plain.push_back(static_cast<uint8_t>(1 + i % 200));
    const Bytes plainCoded = zeroRunEncode(recordBytes({{1491, plain}}));

    struct Case {
        const char* name;
        Bytes message;       // the unit after the NAL unit header, before escaping
        uint32_t h264Result; // with 4096-byte buffers: what makes the case what it is
        int32_t size = -1;   // bytes of the escaped message handed over; -1: all, else a cut
    };
    // The first three entries are looked up by index in the checks below, so keep them in place
    // when adding cases. The last entries take the message apart from the end, down to a unit that
    // is only its header.
    const Case cases[] = {
        {"short packet, escaped length field",
         seiMessage(userData(zeroRunEncode(recordBytes({{1491, bytesOf("short")}, {1490, bytesOf("..pos")}})))),
         ZELVO_PAMRIX_SUCCESS},
        {"long packet, FF-coded payload size",
         seiMessage(userData(zeroRunEncode(recordBytes({{1490, Bytes{0, 1} + longValue}, {1491, longValue}})))),
         ZELVO_PAMRIX_SUCCESS},
        {"long packet that needs no escaping", seiMessage(userData(plainCoded)), ZELVO_PAMRIX_SUCCESS},
        {"no stop bit", seiMessage(userData(zeroRunEncode(recordBytes({{1491, bytesOf("q")}}))), false),
         ZELVO_PAMRIX_SUCCESS},
        {"other UUID", seiMessage(userData(zeroRunEncode(recordBytes({{1491, bytesOf("x")}})), {}, kOtherUuid)),
         ZELVO_PAMRIX_SUCCESS},
        {"camera UUID, no records", seiMessage(userData({})), ZELVO_PAMRIX_SUCCESS},
        {"wrong marker", seiMessage(kCameraUuid + bytesOf("ZLVX") + be32(512)), ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"dangling zero-run escape", seiMessage(userData({0x41, 0x00})), ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"record beyond data", seiMessage(userData(zeroRunEncode(be32(1491) + be32(10) + bytesOf("abc")))),
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"tag 1490 with L = 1", seiMessage(userData(zeroRunEncode(recordBytes({{1490, {0x00}}})))),
         ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"payload type 4", {0x04, 0x01, 0x00}, ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"payload cut short", seiMessage(userData(zeroRunEncode(recordBytes({{1491, bytesOf("cut")}})))),
         ZELVO_PAMRIX_INVALID_ARGUMENT, 20},
        {"size FF run to the end", {0x05, 0xFF, 0xFF}, ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"payload type only", {0x05}, ZELVO_PAMRIX_INVALID_ARGUMENT},
        {"header only", {}, ZELVO_PAMRIX_INVALID_ARGUMENT},
    };
    // Shows that these cases are what their names say: the third gains no escape byte and the
    // first does. In the second, index 2 is the second size byte, and FF there means a payload of
    // at least 510 bytes.
    ASSERT_EQ(escape(cases[2].message), cases[2].message);
    ASSERT_GT(escape(cases[0].message).size(), cases[0].message.size());
    ASSERT_EQ(escape(cases[1].message)[2], 0xFF);

    for (const Case& c : cases) {
        // Escaped together with the header. Neither codec's header here has a zero byte, so the
        // escape bytes fall at the same places in the message for both.
        const Bytes h264 = escape(Bytes{0x06} + c.message);
        // A cut counts message bytes, so the header length is added: 20 becomes 21 for H.264 and
        // 22 for H.265, and both units end at the same message byte.
        const std::optional<int32_t> h264Size = c.size < 0 ? std::nullopt : std::optional<int32_t>(1 + c.size);
        // Confirms the reference before anything is compared with it. An assertion, because the
        // comparisons below mean nothing if it is off.
        ASSERT_EQ(extract(h264, 4096, 4096, h264Size).result, c.h264Result) << c.name;
        for (const Bytes& header : {kH265PrefixSei, kH265SuffixSei}) {
            const Bytes h265 = escape(header + c.message);
            const std::optional<int32_t> h265Size = c.size < 0 ? std::nullopt : std::optional<int32_t>(2 + c.size);
            EXPECT_EQ(parseError(h265, h265Size.value_or(static_cast<int32_t>(h265.size())), SeiCodec::H265),
                      parseError(h264, h264Size.value_or(static_cast<int32_t>(h264.size())), SeiCodec::H264));
            // Lengths only, buffers too small for a long value, ample buffers.
            for (const auto& [size1491, size1490] : {std::pair{0, 0}, std::pair{8, 8}, std::pair{4096, 4096}}) {
                SCOPED_TRACE(::testing::Message() << c.name << (header == kH265PrefixSei ? ", prefix" : ", suffix")
                                                  << ", buffers " << size1491);
                // With sizes 0 and 0 null buffers are passed, so a good packet gives its lengths
                // and BUFFER_TOO_SMALL, while a bad one must still give INVALID_ARGUMENT.
                expectSame(extractH265(h265, size1491, size1490, h265Size),
                           extract(h264, size1491, size1490, h264Size));
            }
        }
    }
}

// The NAL unit header decides whether the unit is taken at all: an H.265
// prefix or suffix SEI of the base layer with any temporal id, like 0x06 in
// H.264; anything else is rejected as an H.264 unit of another type is.
TEST(SeiMetadataH265, NalUnitHeaderDecidesWhetherTheUnitIsTaken) {
    const Bytes message = seiMessage(userData(zeroRunEncode(recordBytes({{1491, bytesOf("hdr")}}))));
    // Two references for all headers below: the same message as a unit H.264 takes and as one it
    // refuses.
    const Bytes taken264 = escape(Bytes{0x06} + message);
    const Bytes rejected264 = escape(Bytes{0x05} + message);
    struct Case {
        const char* name;
        Bytes header;
        bool taken;
    };
    // The 6-bit layer id spans both bytes: its top bit is the last bit of the first byte, the
    // other five lead the second. So 4E 09 is layer 1, 4F 01 is 32 and 4F F9 is 32 + 31 = 63.
    // Layer 32 shows that the first byte's last bit must be checked as well. CE is 4E with the top
    // bit set, and 06 read as H.265 is type 3.
    const Case cases[] = {
        {"prefix SEI", {0x4E, 0x01}, true},
        {"suffix SEI", {0x50, 0x01}, true},
        {"prefix SEI, temporal id 6", {0x4E, 0x07}, true},
        {"suffix SEI, temporal id 3", {0x50, 0x04}, true},
        {"temporal id plus 1 of 0", {0x4E, 0x00}, false},
        {"layer id 1", {0x4E, 0x09}, false},
        {"layer id 32", {0x4F, 0x01}, false},
        {"layer id 63", {0x4F, 0xF9}, false},
        {"forbidden bit set", {0xCE, 0x01}, false},
        {"type 38 (filler data)", {0x4C, 0x01}, false},
        {"type 41 (reserved)", {0x52, 0x01}, false},
        {"type 1 (slice)", {0x02, 0x01}, false},
        {"type 32 (VPS)", {0x40, 0x01}, false},
        {"the H.264 SEI header", {0x06, 0x01}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes h265 = escape(c.header + message);
        const Bytes& h264 = c.taken ? taken264 : rejected264;
        // The refusal must be the "not user data" one. The message behind the header is complete,
        // so another error would mean that the header was let through.
        EXPECT_EQ(parseError(h265, static_cast<int32_t>(h265.size()), SeiCodec::H265),
                  c.taken ? "<no exception>" : kNotUserData);
        expectSame(extractH265(h265, 64, 64, std::nullopt), extract(h264, 64, 64));
    }
    // An H.265 unit given to the H.264 export is another NAL unit type there.
    EXPECT_EQ(extract(escape(kH265PrefixSei + message), 64, 64).result, ZELVO_PAMRIX_INVALID_ARGUMENT);
}

// The second export checks its own arguments, so it is tested on its own rather than by comparison
// with the first.
TEST(SeiMetadataH265, NullArgumentsAndNegativeSizesAreRejectedWithoutWriting) {
    const Bytes nal = escape(kH265PrefixSei + seiMessage(userData(zeroRunEncode(recordBytes({{1491, bytesOf("v")}})))));
    const int32_t size = static_cast<int32_t>(nal.size());
    // One buffer serves for both values, since none of the calls may write to it.
    char value[4] = "##";
    uint32_t length1 = kUntouched;
    uint32_t length2 = kUntouched;
    EXPECT_EQ(zelvo_pamrix_extract_metadata_from_H265(nullptr, size, value, 4, &length1, value, 4, &length2),
              ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_extract_metadata_from_H265(nal.data(), size, nullptr, 1, &length1, value, 4, &length2),
              ZELVO_PAMRIX_INVALID_ARGUMENT);
    EXPECT_EQ(zelvo_pamrix_extract_metadata_from_H265(nal.data(), size, value, 4, &length1, value, 4, nullptr),
              ZELVO_PAMRIX_INVALID_ARGUMENT);
    // All pointers are valid here, so only the negative size can be the reason for the refusal.
    EXPECT_EQ(zelvo_pamrix_extract_metadata_from_H265(nal.data(), -4, value, 4, &length1, value, 4, &length2),
              ZELVO_PAMRIX_INVALID_ARGUMENT);
    // Checked once after all four calls: a write by any of them would still be visible.
    EXPECT_EQ(length1, kUntouched);
    EXPECT_EQ(length2, kUntouched);
    EXPECT_STREQ(value, "##");
}

// ---------------------------------------------------------------------------
// Round trip through real streams: SEI units spliced into a libx264 (H.264)
// or libx265 (H.265) stream must be read by ffmpeg's own parser as
// user_data_unregistered with the camera's UUID and exactly our payload, and
// must come back through the export after splitting the stream at its start
// codes.

#if !defined(_WIN32)

bool run(const std::string& command, std::string* output = nullptr) {
    // The redirection is appended to the command text, so ffmpeg's log, which goes to stderr, is
    // captured too. It applies to the last command only, so pass a single command rather than a
    // list.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    // Called after the output has been read to its end, so the child is never stuck on a full pipe
    // or cut off while writing. The result is a wait status, not an exit code: a child killed by a
    // signal must not count as success.
    const int status = pclose(pipe);
    // Replaces earlier content, so one string can be reused for several commands. It is also
    // filled when the command fails, which lets the caller print the log.
    if (output != nullptr) *output = text;
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads raw bytes without skipping whitespace. A file that cannot be opened gives an empty result,
// not an error; the count of slices in the round trip then fails.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// NAL units of an Annex B byte stream, split at 00 00 01 (trailing zeros,
// which belong to the next 4-byte start code, dropped).
std::vector<Bytes> splitAnnexB(const Bytes& stream) {
    // Offsets of the first byte after each start code. Bytes before the first start code belong to
    // no unit and are dropped.
    std::vector<size_t> starts;
    // Written as i + 2 < size because size - 2 would wrap for a stream shorter than two bytes.
    for (size_t i = 0; i + 2 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            // Together with the loop's own step this moves past the whole start code.
            i += 2;
        }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // Up to the next start code, or to the stream's end for the last unit. In 00 00 00 01 A B
        // 00 00 00 01 C the starts are 4 and 10. The first unit ends at 10 - 3 = 7, and dropping
        // the zero at 6 leaves A B. No data is lost, since a NAL unit does not end in 00.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0) --end;
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

// One message, put together from the single bytes that the trace prints one per line.
struct TracedUserData {
    Bytes uuid;
    Bytes payload; // after the UUID
};

// The user_data_unregistered messages in ffmpeg's trace_headers output.
std::vector<TracedUserData> tracedUserData(const std::string& trace) {
    // Collects an entry for each SEI message of any type; those without a UUID are sorted out at
    // the end.
    std::vector<TracedUserData> found;
    // Matches a field name, an optional index, the bits and the decimal value, as in
    // "user_data_payload_byte[3] 01000001 = 65". Group 1 is the name and group 3 the value; the
    // index is not used, because the lines come in order.
    const std::regex field(
        R"((last_payload_type_byte|uuid_iso_iec_11578|user_data_payload_byte)(\[\d+\])?\s+[01]+ = (\d+))");
    // No message seen yet. UUID or payload lines are taken only after a type 5 was read, and that
    // has added an entry, so found.back() is never called on an empty list.
    int payloadType = -1;
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), field); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const int value = std::stoi((*it)[3]);
        // The type is the first field of a message, so it opens a new entry, and the byte lines
        // that follow are added to that one.
        if (name == "last_payload_type_byte") {
            payloadType = value;
            found.push_back({});
        } else if (payloadType == 5) {
            (name == "uuid_iso_iec_11578" ? found.back().uuid : found.back().payload)
                .push_back(static_cast<uint8_t>(value));
        }
    }
    std::vector<TracedUserData> userData;
    for (auto& f : found)
        if (!f.uuid.empty()) userData.push_back(std::move(f));
    return userData;
}

// Owns a fresh directory for the streams and removes it with its content on every way out of the
// test, including a failed assertion that returns early.
class TempDir {
public:
    TempDir() {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the X
        // characters in place. On failure the path stays empty, which the test checks before it
        // uses it.
        char pattern[] = "/tmp/pamrix_sei_XXXXXX";
        if (mkdtemp(pattern) != nullptr) _path = pattern;
    }
    // An empty path means that nothing was created, so there is nothing to remove.
    ~TempDir() {
        if (!_path.empty()) run("rm -rf '" + _path + "'");
    }
    // A copy would remove the directory a second time, or while the first owner still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

// What tells the two codecs' streams apart for the round trip.
struct StreamCodec {
    // Becomes the suffix of the test's name, so it may hold only characters that GoogleTest allows
    // there.
    const char* name;
    const char* encoder;
    const char* extension;
    // One byte for H.264 and two for H.265. Code that looks into a unit must offset by this size.
    Bytes seiHeader;                    // the NAL unit header of our units
    // Both predicates read the first byte of the unit, so it must not be empty. They are plain
    // function pointers, so the lambdas below cannot capture anything.
    bool (*isSlice)(const Bytes& unit); // a picture's one slice here
    bool (*isSei)(const Bytes& unit);
    ExtractFunction extract;
};

// H.264 keeps the type in the low five bits: 1 and 5 are slices, 6 is SEI. In H.265 all types
// below 32 are slice data, and 39 and 40 are SEI. The H.265 entry copies kH265PrefixSei, which
// must therefore be defined earlier in this file to be initialized first.
const StreamCodec kStreamCodecs[] = {
    {"H264",
     "libx264",
     "h264",
     {0x06},
     [](const Bytes& u) { return (u[0] & 0x1F) == 1 || (u[0] & 0x1F) == 5; },
     [](const Bytes& u) { return (u[0] & 0x1F) == 6; },
     zelvo_pamrix_extract_metadata_from_H264},
    {"H265", "libx265", "hevc", kH265PrefixSei, [](const Bytes& u) { return (u[0] >> 1 & 0x3F) < 32; },
     [](const Bytes& u) { return (u[0] >> 1 & 0x3F) == 39 || (u[0] >> 1 & 0x3F) == 40; },
     zelvo_pamrix_extract_metadata_from_H265},
};

// GoogleTest finds this by argument-dependent lookup. Without it a failure would print the
// parameter as raw bytes.
void PrintTo(const StreamCodec& codec, std::ostream* os) { *os << codec.name; }

class SeiMetadataFfmpeg : public ::testing::TestWithParam<StreamCodec> {};

// Names the runs after the codec instead of a number, so they end in /H264 and /H265 and can be
// filtered by it.
INSTANTIATE_TEST_SUITE_P(Codecs, SeiMetadataFfmpeg, ::testing::ValuesIn(kStreamCodecs),
                         [](const ::testing::TestParamInfo<StreamCodec>& info) { return info.param.name; });

// Encodes a short clip, splices two known packets in front of every slice, then reads the result
// twice: with ffmpeg, which judges the SEI syntax independently, and with the export under test.
TEST_P(SeiMetadataFfmpeg, SpliceIntoEncodedStreamAndReadBack) {
    const StreamCodec& codec = GetParam();
    // Decided before anything is created. A machine without ffmpeg reports the test as skipped,
    // not failed.
    if (!run("command -v ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string in = dir.path() + "/in." + codec.extension;
    const std::string out = dir.path() + "/out." + codec.extension;
    std::string log;
    // Three generated 64x64 frames, so no input file is needed. The file extension makes ffmpeg
    // write a bare stream with start codes, and -nostdin keeps it from reading the test's input.
    ASSERT_TRUE(run("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=64x64:rate=5 "
                    "-frames:v 3 -c:v " +
                        std::string(codec.encoder) + " -y '" + in + "'",
                    &log))
        << log;

    // A short packet (its length field needs an emulation-prevention byte)
    // and a large one (payload size coded with FF bytes, long zero runs).
    const std::vector<Record> shortRecords = {{1491, std::vector<uint8_t>{'c', 'a', 'm', 0, 0, 0, '1'}},
                                              {1490, {0x00, 0x02, 'o', 'k'}}};
    Bytes bigValue = bytesOf("frame-data:");
    // Single zeros spread over the data, besides the 300 in a row that follow and exceed what one
    // run can count.
    for (int i = 0; i < 700; ++i) bigValue.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0 : i % 251));
    bigValue = bigValue + Bytes(300, 0x00) + bytesOf("end");
    // Tag 42 is unknown to the export and has to be stepped over. The value has 11 + 700 + 300 + 3
    // = 1014 bytes, and the two zeros in front of it are the ones that tag 1490 drops.
    const std::vector<Record> bigRecords = {
        {42, Bytes(20, 0x00)}, {1490, Bytes{0, 0} + bigValue}, {1491, bytesOf("big")}};
    struct Packet {
        Bytes payload; // unescaped SEI payload
        Bytes nal;     // as written into the stream
        std::string s1491, s1490;
    };
    // Short first, then big. The checks below find the expected packet by count modulo 2, so this
    // order has to match the order in the stream.
    std::vector<Packet> packets;
    for (const auto* records : {&shortRecords, &bigRecords}) {
        Packet p;
        p.payload = userData(zeroRunEncode(recordBytes(*records)));
        p.nal = escape(codec.seiHeader + seiMessage(p.payload));
        // Derives what the export should return from the records themselves. The + 2 relies on
        // every 1490 value here having at least two bytes.
        for (const Record& r : *records) {
            if (r.tag == 1491) p.s1491.assign(r.value.begin(), r.value.end());
            if (r.tag == 1490) p.s1490.assign(r.value.begin() + 2, r.value.end());
        }
        packets.push_back(p);
    }
    ASSERT_GT(packets[0].nal.size(), (codec.seiHeader + seiMessage(packets[0].payload)).size())
        << "short packet must need escaping";
    // Pins down that the big packet needs more than one size byte. The size follows the header and
    // the type byte, so it starts at header size + 1: index 2 for H.264 and 3 for H.265.
    ASSERT_GT(packets[1].payload.size(), 255u);
    ASSERT_EQ(packets[1].nal[codec.seiHeader.size() + 1], 0xFF);

    // Our SEI units go in front of every slice (one slice per frame here).
    const Bytes startCode = {0, 0, 0, 1};
    Bytes stream;
    int slices = 0;
    // Every unit of the encoder is written back in its old order, each with a four-byte start code
    // whatever it had before.
    for (const Bytes& unit : splitAnnexB(readFile(in))) {
        ASSERT_FALSE(unit.empty());
        if (codec.isSlice(unit)) {
            ++slices;
            // Placed before the slice they go with, so both packets of a frame arrive ahead of its
            // picture data.
            for (const Packet& p : packets) stream = stream + startCode + p.nal;
        }
        stream = stream + startCode + unit;
    }
    // One slice for each of the three frames. The later counts are built on this number, so a
    // different layout stops the test here.
    ASSERT_EQ(slices, 3);
    {
        // The block ends the stream object's life, which flushes and closes the file before ffmpeg
        // opens it.
        std::ofstream file(out, std::ios::binary);
        file.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }

    // ffmpeg's parser sees user_data_unregistered with our UUID and payload,
    // and the stream still decodes cleanly.
    std::string trace;
    // Copies without decoding and only prints the headers. No -loglevel error here, because that
    // would suppress the trace being parsed.
    ASSERT_TRUE(run("ffmpeg -nostdin -hide_banner -i '" + out + "' -c copy -bsf:v trace_headers -f null -", &trace))
        << trace;
    int ours = 0;
    int others = 0;
    for (const TracedUserData& t : tracedUserData(trace)) {
        if (t.uuid != kCameraUuid) {
            ++others;
            continue;
        }
        // An even count is the short packet, an odd one the big packet. Messages with another UUID
        // do not advance the count, so they cannot upset the alternation.
        const Packet& expected = packets[static_cast<size_t>(ours++ % 2)];
        // The trace keeps the UUID apart, so it is put in front again to compare with the full
        // payload. Equality also shows that ffmpeg removed exactly the escape bytes that were
        // added.
        EXPECT_EQ(kCameraUuid + t.payload, expected.payload);
    }
    EXPECT_EQ(ours, 2 * slices);
    EXPECT_GE(others, 1) << codec.encoder << " writes its own user data";
    // Now with decoding. The log has to be empty as well, because ffmpeg can report damaged data
    // and still exit with 0.
    ASSERT_TRUE(run("ffmpeg -nostdin -hide_banner -loglevel error -i '" + out + "' -f null -", &log)) << log;
    EXPECT_EQ(log, "");

    // Every SEI unit of the stream through the export: ours give the records
    // back, the encoder's (another UUID) gives two empty values.
    int extracted = 0;
    int foreign = 0;
    for (const Bytes& unit : splitAnnexB(readFile(out))) {
        if (!codec.isSei(unit)) continue;
        const Extracted e = extract(unit, 4096, 4096, std::nullopt, false, codec.extract);
        // Holds for the encoder's units too: a foreign UUID is a success with nothing in it.
        ASSERT_EQ(e.result, ZELVO_PAMRIX_SUCCESS);
        // Both packets spliced in have two non-empty values, so two empty ones can only come from
        // another producer's unit.
        if (e.length1491 == 0 && e.length1490 == 0) {
            ++foreign;
            continue;
        }
        const Packet& expected = packets[static_cast<size_t>(extracted++ % 2)];
        EXPECT_EQ(text(e.buffer1491, e.length1491), expected.s1491);
        EXPECT_EQ(text(e.buffer1490, e.length1490), expected.s1490);
    }
    EXPECT_EQ(extracted, 2 * slices);
    // Ties the two readings together: the units the export found empty are as many as the foreign
    // messages ffmpeg listed. This counts units against messages, so it expects one message in
    // each foreign unit.
    EXPECT_EQ(foreign, others);
}

#endif

} // namespace
