/*
 * Checks Edid::parse on EDIDs from SimDisplayServer::makeEdid that are then edited byte by byte.
 * The helpers rewrite a descriptor slot and recompute the base-block checksum, so each case
 * changes only the field it tests. The cases cover identity fields, a base block read the same
 * with and without an extension, rejection of malformed input, descriptor text, manufacturer
 * letters and screen size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Edid.hpp"
#include "platform/sim/SimDisplayServer.hpp"

using halvane::platform::Edid;
using halvane::platform::sim::SimDisplayServer;

namespace {

// Sets byte 127 so that bytes 0 to 127 sum to 0 modulo 256. For example, a sum of 300 leaves 44,
// so byte 127 becomes 212. The outer modulo turns a sum already divisible by 256 into 0 rather
// than 256. Any edit to bytes 0 to 126 needs this, or parse rejects the block.
void fixChecksum(std::vector<std::uint8_t>& edid) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum += edid[i];
    edid[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

// Puts a display descriptor (tag + up to 13 bytes of text) into descriptor slot `slot` (0..3).
void putDescriptor(std::vector<std::uint8_t>& edid, int slot, std::uint8_t tag,
                   const std::vector<std::uint8_t>& text) {
    // Slots begin at byte 54 and take 18 bytes each, so slot 3 runs from 108 to 125, before the
    // extension count and checksum. Zeroing the slot clears bytes 0 to 2, which marks it a display
    // descriptor rather than a timing.
    const std::size_t o = 54 + static_cast<std::size_t>(slot) * 18;
    for (std::size_t i = 0; i < 18; ++i) edid[o + i] = 0;
    edid[o + 3] = tag;
    // Text fills bytes 5 to 17; shorter text is padded with spaces and anything past 13 bytes is
    // cut.
    for (std::size_t i = 0; i < 13; ++i) edid[o + 5 + i] = i < text.size() ? text[i] : 0x20;
    fixChecksum(edid);
}

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

}  // namespace

TEST(Edid, ParsesIdentityFieldsOfTheBaseBlock) {
    auto bytes = SimDisplayServer::makeEdid(0x10AC, 0xA0B1, 0x01020304u, {600.0, 340.0});
    const auto edid = Edid::parse(bytes);
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->manufacturerId, "DEL");
    EXPECT_EQ(edid->vendorNumber, 0x10AC);
    EXPECT_EQ(edid->productCode, 0xA0B1);
    EXPECT_EQ(edid->serialNumber, 0x01020304u);
    EXPECT_EQ(edid->widthCm, 60);
    EXPECT_EQ(edid->heightCm, 34);
    EXPECT_EQ(edid->version, 1);
    EXPECT_EQ(edid->revision, 4);
    EXPECT_TRUE(edid->hasSerial());
}

TEST(Edid, TwoHundredFiftySixBytesGiveTheSameIdentityAsTheBaseBlock) {
    auto base = SimDisplayServer::makeEdid(0x4C2D, 0x0F3A, 7);
    // Byte 126 is the extension count. It is set on the base as well, so both parses can compare
    // equal.
    base[126] = 1;
    fixChecksum(base);
    auto extended = base;
    extended.resize(256, 0xAB);  // an extension block whose own checksum is wrong is not read
    const auto a = Edid::parse(base);
    const auto b = Edid::parse(extended);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(b->extensionCount, 1);
    EXPECT_EQ(b->manufacturerId, "SAM");
}

TEST(Edid, RejectsWhatIsNoEdid) {
    const auto good = SimDisplayServer::makeEdid(0x10AC, 1, 2);
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Each bad copy differs from good in one way: a broken header with a fresh checksum, a flipped
    // checksum, or a flipped body byte without a new checksum.
    auto badHeader = good;
    badHeader[0] = 0x01;
    fixChecksum(badHeader);
    auto badChecksum = good;
    badChecksum[127] ^= 0x01;
    auto changedByte = good;
    changedByte[20] ^= 0x80;  // checksum no longer matches
    const std::vector<Row> rows = {
        {"empty", {}},
        {"one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"bad header", badHeader},
        {"bad checksum", badChecksum},
        {"corrupted byte", changedByte},
        {"all zero", std::vector<std::uint8_t>(128, 0)},
        {"all 0xFF", std::vector<std::uint8_t>(256, 0xFF)},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(Edid::parse(row.bytes)) << row.name;
    }
}

TEST(Edid, ReadsDescriptorTextsSafely) {
    auto bytes = SimDisplayServer::makeEdid(0x10AC, 1, 0);
    putDescriptor(bytes, 1, 0xFC, bytesOf("U2720Q\n"));
    // The literal is split so that C and D are not read as further hex digits of the escapes.
    std::vector<std::uint8_t> serial = bytesOf(
        "AB\x01"
        "C\x7F"
        "D9  ");  // control bytes dropped, spaces trimmed
    putDescriptor(bytes, 2, 0xFF, serial);
    // A 0xFE descriptor fills neither monitorName nor serialText.
    putDescriptor(bytes, 3, 0xFE, bytesOf("ignored"));
    const auto edid = Edid::parse(bytes);
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->monitorName, "U2720Q");
    EXPECT_EQ(edid->serialText, "ABCD9");
    // The numeric serial is 0, yet the text serial descriptor makes hasSerial true.
    EXPECT_EQ(edid->serialNumber, 0u);
    EXPECT_TRUE(edid->hasSerial());
}

TEST(Edid, DetailedTimingDescriptorIsNotReadAsText) {
    auto bytes = SimDisplayServer::makeEdid(0x10AC, 1, 0);
    const std::size_t o = 54;
    bytes[o] = 0x01;  // non-zero pixel clock: a timing, even though byte 3 looks like a serial tag
    bytes[o + 3] = 0xFF;
    bytes[o + 5] = 'X';
    fixChecksum(bytes);
    const auto edid = Edid::parse(bytes);
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->serialText, "");
    EXPECT_FALSE(edid->hasSerial());
}

TEST(Edid, ManufacturerLettersOutOfRangeShowAsQuestionMarks) {
    // Vendor number 0 gives three 5-bit letter codes of 0, outside the 1 to 26 of A to Z, so each
    // letter shows as a question mark.
    const auto edid = Edid::parse(SimDisplayServer::makeEdid(0x0000, 0, 0));
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->manufacturerId, "???");
}

TEST(Edid, ASizeWithOneSideZeroIsNoSize) {
    struct Row {
        int width, height, expectedWidth, expectedHeight;
    };
    for (const Row& row : {Row{79, 0, 0, 0}, Row{0, 45, 0, 0}, Row{0, 0, 0, 0}, Row{60, 34, 60, 34}}) {
        auto bytes = SimDisplayServer::makeEdid(0x10AC, 0xA0B1, 7);
        // Bytes 21 and 22 hold width and height in centimetres; when either one is zero, both are
        // read as 0.
        bytes[21] = static_cast<std::uint8_t>(row.width);
        bytes[22] = static_cast<std::uint8_t>(row.height);
        fixChecksum(bytes);
        const auto edid = Edid::parse(bytes);
        ASSERT_TRUE(edid);
        EXPECT_EQ(edid->widthCm, row.expectedWidth) << row.width << "x" << row.height;
        EXPECT_EQ(edid->heightCm, row.expectedHeight) << row.width << "x" << row.height;
    }
}
