/*
 * Checks the display-identity helpers: a SHA-1 digest against fixed vectors, UUID parsing with
 * name-based and random generation, and the rules DisplayIdentity uses to key displays. A stable
 * key comes from a UUID when there is one, otherwise from a built-in marker or the vendor, model
 * and serial numbers. UUIDs are derived from EDID bytes, and optionally from the connector name.
 * Local helpers change single EDID bytes or the serial-text descriptor and then repair the
 * checksum, so each case alters one input. uuidsOf runs assignUuids over a set of displays to show
 * that identical twins with filler serials are told apart by connector, while other units keep
 * names based on their EDID only.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/DisplayIdentity.hpp"
#include "platform/Edid.hpp"
#include "platform/Uuid.hpp"
#include "platform/sim/SimDisplayServer.hpp"

using halvane::platform::DisplayID;
using halvane::platform::DisplayIdentity;
using halvane::platform::DisplayInfo;
using halvane::platform::Uuid;
using halvane::platform::sim::SimDisplayServer;

namespace {

// Writes each byte as two lower-case hex digits, high half first, so 0xDA gives "da".
std::string hex(const std::array<std::uint8_t, 20>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (auto b : digest) {
        s.push_back(kDigits[b >> 4]);
        s.push_back(kDigits[b & 15]);
    }
    return s;
}

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

}  // namespace

TEST(Sha1, KnownVectors) {
    // The 56-byte message needs a second 64-byte block for its padding and length, and the 1000
    // 'a's span several blocks, so both padding and block chaining are exercised.
    EXPECT_EQ(hex(halvane::platform::sha1({})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(halvane::platform::sha1(bytesOf("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(
        hex(halvane::platform::sha1(bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
        "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(hex(halvane::platform::sha1(std::vector<std::uint8_t>(1000, 'a'))),
              "291e9a6c66994949b57ba5e650361e98fc36b1ba");
}

TEST(Uuid, NameBasedVersion5MatchesTheStandardExample) {
    const Uuid dnsNamespace = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    const Uuid uuid = Uuid::nameBased(dnsNamespace, bytesOf("www.example.com"));
    // toString writes upper case. The parse test below shows that lower-case input comes back in
    // this form too.
    EXPECT_EQ(uuid.toString(), "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
    EXPECT_EQ(uuid.version(), 5);
}

TEST(Uuid, ParseAcceptsOnlyTheStandardForm) {
    EXPECT_EQ(Uuid::parse("2ed6657d-e927-568b-95e1-2665a8aea6a2")->toString(),
              "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
    // Each is refused: the empty string, one digit short, one character extra, a misplaced hyphen,
    // a non-hex G, braces, and spaces in place of hyphens.
    for (const char* bad :
         {"", "2ED6657D-E927-568B-95E1-2665A8AEA6A", "2ED6657D-E927-568B-95E1-2665A8AEA6A2X",
          "2ED6657DE927-568B-95E1-2665A8AEA6A2-", "2ED6657D-E927-568B-95E1-2665A8AEA6G2",
          "{2ED6657D-E927-568B-95E1-2665A8AEA6A}", "2ED6657D E927 568B 95E1 2665A8AEA6A2"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Uuid, RandomIsVersion4AndDiffers) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const Uuid u = Uuid::random();
        EXPECT_EQ(u.version(), 4);
        // The top two bits of byte 8 must be 10, the standard UUID variant.
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
        seen.insert(u.toString());
    }
    // 50 draws must give 50 distinct strings.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(DisplayIdentity, StableKeyRules) {
    auto make = [](std::optional<std::string> uuid, bool builtin, std::uint32_t vendor, std::uint32_t model,
                   std::uint32_t serial) {
        DisplayInfo info;
        // id stays 5 in every row, so the rows differ only in UUID, the built-in flag and the
        // three numbers.
        info.id = 5;
        info.uuid = std::move(uuid);
        info.isBuiltin = builtin;
        info.vendorNumber = vendor;
        info.modelNumber = model;
        info.serialNumber = serial;
        return std::optional<DisplayInfo>(info);
    };
    const std::string uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    struct Row {
        const char* name;
        std::optional<DisplayInfo> info;
        std::string key;
    };
    // A non-empty UUID wins whatever else the row holds. Without one, a built-in display is
    // "builtin" even with serial 7. Otherwise the key is "vms-" followed by vendor, model and
    // serial in decimal, so 4268, 41120 and 808464432 give vms-4268-41120-808464432. No display at
    // all gives vms-0-0-0, the same key as a display whose numbers are all zero.
    const std::vector<Row> rows = {
        {"built-in with UUID keeps the UUID", make(uuid, true, 1552, 41003, 0), uuid},
        {"external with UUID", make(uuid, false, 4268, 41120, 99), uuid},
        {"built-in without UUID", make(std::nullopt, true, 1552, 41003, 7), "builtin"},
        {"empty UUID string counts as none", make(std::string(), true, 1, 2, 3), "builtin"},
        {"external without UUID", make(std::nullopt, false, 4268, 41120, 808464432),
         "vms-4268-41120-808464432"},
        {"all numbers zero", make(std::nullopt, false, 0, 0, 0), "vms-0-0-0"},
        {"largest numbers", make(std::nullopt, false, 4294967295u, 65535, 4294967295u),
         "vms-4294967295-65535-4294967295"},
        {"unknown display", std::nullopt, "vms-0-0-0"},
    };
    for (const auto& row : rows) EXPECT_EQ(DisplayIdentity::stableKey(row.info), row.key) << row.name;
}

TEST(DisplayIdentity, TwoSameModelDisplaysWithoutUuidAndSerialShareAKey) {
    auto a = SimDisplayServer::externalMonitor(1, {0, 0, 100, 100});
    auto b = SimDisplayServer::externalMonitor(2, {100, 0, 100, 100});
    a.uuid.reset();
    b.uuid.reset();
    // With the UUIDs cleared, the key falls back to vendor, model and serial, and the two
    // simulated monitors end up with one key.
    EXPECT_EQ(DisplayIdentity::stableKey(a), DisplayIdentity::stableKey(b));
}

TEST(DisplayIdentity, UuidFromEdidIsPinned) {
    // These values are persisted as keys of per-display settings: they must never change.
    const auto withSerial = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 12345, {600, 340});
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(withSerial), "941A2360-2BE6-51B0-9843-41B2C841CFA2");
    const auto noSerial = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0, {600, 340});
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(noSerial), "3A8CFDE8-6E66-5032-9E46-57D50D4E7464");
    // The connector name gives a third UUID for the same EDID, different from both of the above.
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(noSerial, "DP-1"), "CFD3E716-F74D-55C7-B119-4F369D88CFA6");
}

namespace {

std::vector<std::uint8_t> withByte(std::vector<std::uint8_t> edid, std::size_t index, std::uint8_t value) {
    // Changes one byte, then rewrites byte 127 so the first 128 bytes sum to 0 modulo 256. For
    // example, if the first 127 bytes sum to 300, then 300 % 256 = 44 and byte 127 becomes 212.
    // The outer % 256 turns a sum already at 0 into 0 rather than 256.
    edid[index] = value;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum += edid[i];
    edid[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return edid;
}

std::vector<std::uint8_t> withSerialText(std::vector<std::uint8_t> edid, const std::string& text) {
    const std::size_t o = 54 + 3 * 18;  // the last descriptor slot
    // Clears the 18-byte slot at offset 108 and marks it as serial text with tag 0xFF at offset 3.
    // Its 13 text bytes take the string, and unused ones are padded with 0x0A.
    for (std::size_t i = 0; i < 18; ++i) edid[o + i] = 0;
    edid[o + 3] = 0xFF;
    for (std::size_t i = 0; i < 13; ++i) edid[o + 5 + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0x0A;
    // Goes through withByte so the checksum is repaired after the descriptor edits. Byte 0 is
    // written as 0x00.
    return withByte(std::move(edid), 0, 0x00);
}

DisplayInfo connected(DisplayID id, std::vector<std::uint8_t> edid, std::string connector) {
    DisplayInfo info;
    info.id = id;
    info.edid = std::move(edid);
    info.connector = std::move(connector);
    return info;
}

// The UUIDs assignUuids gives a set of connected displays.
std::vector<std::string> uuidsOf(std::vector<DisplayInfo> displays) {
    // assignUuids takes pointers and writes each display's uuid in place. A display left without
    // one shows as "none".
    std::vector<DisplayInfo*> pointers;
    for (auto& info : displays) pointers.push_back(&info);
    DisplayIdentity::assignUuids(pointers);
    std::vector<std::string> out;
    for (const auto& info : displays) out.push_back(info.uuid.value_or("none"));
    return out;
}

}  // namespace

TEST(DisplayIdentity, UuidFromEdidRules) {
    const auto withSerial = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 12345);
    auto extended = withSerial;
    // Extends the EDID to 256 bytes filled with 0x5A. The UUID must still equal that of the
    // 128-byte form, so these extra bytes do not enter it.
    extended.resize(256, 0x5A);
    const auto otherUnit = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 12346);

    const auto u = DisplayIdentity::uuidFromEdid(withSerial);
    ASSERT_TRUE(u);
    EXPECT_EQ(Uuid::parse(*u)->version(), 5);
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(extended), u) << "256 bytes agree with 128";
    EXPECT_NE(DisplayIdentity::uuidFromEdid(otherUnit), u);
    EXPECT_NE(DisplayIdentity::uuidFromEdid(withSerial, "DP-1"), u) << "the connector form is another name";

    // Bytes that do not say which unit it is leave the identity alone: the input-type byte (a monitor
    // reports another base block per input), the size, the chromaticity, the timings.
    for (std::size_t index : {20u, 21u, 25u, 40u, 60u}) {
        EXPECT_EQ(DisplayIdentity::uuidFromEdid(withByte(withSerial, index, 0x80)), u) << "byte " << index;
    }
    // The same serial on units made in other weeks or years: other units.
    EXPECT_NE(DisplayIdentity::uuidFromEdid(withByte(withSerial, 16, 12)), u);
    EXPECT_NE(DisplayIdentity::uuidFromEdid(withByte(withSerial, 17, 30)), u);
    // A serial text tells units apart; a filler one does not.
    const auto textA = withSerialText(SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0), "CN0ABC123");
    const auto textB = withSerialText(SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0), "CN0ABC124");
    const auto filler = withSerialText(SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0), "0000000000001");
    EXPECT_NE(DisplayIdentity::uuidFromEdid(textA), DisplayIdentity::uuidFromEdid(textB));
    // "0000000000001" counts as filler, so this EDID names the same unit as one with no serial
    // text.
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(filler),
              DisplayIdentity::uuidFromEdid(SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0)));
    // A filler serial number counts as none.
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0x01010101)),
              DisplayIdentity::uuidFromEdid(SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0)));

    auto corrupt = withSerial;
    // Flips a bit without repairing byte 127, so the checksum fails and no UUID is derived. An
    // empty EDID gives none even with a connector.
    corrupt[40] ^= 0x10;
    EXPECT_FALSE(DisplayIdentity::uuidFromEdid(corrupt));
    EXPECT_FALSE(DisplayIdentity::uuidFromEdid({}, "DP-1"));
}

TEST(DisplayIdentity, TwinMonitorsWithFillerSerialsGetTwoIdentities) {
    for (std::uint32_t serial : {0u, 1u, 0x01010101u, 0x80000000u}) {
        const auto edid = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, serial);
        // One EDID with a filler serial on two connectors: assignUuids must give the two displays
        // different UUIDs, and the same pair again on a second run.
        const auto twins = uuidsOf({connected(1, edid, "DP-1"), connected(2, edid, "DP-2")});
        EXPECT_NE(twins[0], twins[1]) << serial;
        EXPECT_EQ(twins, uuidsOf({connected(1, edid, "DP-1"), connected(2, edid, "DP-2")})) << "across restarts";
        // Alone, one of them is named by its EDID only.
        EXPECT_EQ(uuidsOf({connected(1, edid, "DP-1")})[0], *DisplayIdentity::uuidFromEdid(edid));
    }
    // Real serials need no connector.
    const auto a = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 4242);
    const auto b = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 4243);
    // With distinct real serials, each display keeps the UUID it gets from its EDID alone.
    EXPECT_EQ(uuidsOf({connected(1, a, "DP-1"), connected(2, b, "DP-2")}),
              (std::vector<std::string>{*DisplayIdentity::uuidFromEdid(a), *DisplayIdentity::uuidFromEdid(b)}));
}

TEST(DisplayIdentity, OneUnitKeepsItsIdentityAcrossOutputNamesAndInputs) {
    const auto monitor = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0);
    const auto onHdmi = withByte(monitor, 20, 0x00);  // analogue/digital input byte as another input reports it
    const auto panel = SimDisplayServer::makeEdid(0x09E5, 0x0747, 0);
    // The panel and the monitor have different EDIDs and serial 0. They must keep the same two
    // UUIDs whatever the connector names and whichever input byte the monitor reports.
    const auto first = uuidsOf({connected(1, panel, "eDP-1"), connected(2, monitor, "DP-1")});
    // Another driver's names, the hybrid-graphics panel on eDP-2, the monitor on another input.
    EXPECT_EQ(uuidsOf({connected(7, panel, "eDP-2"), connected(8, onHdmi, "DisplayPort-0")}), first);
    EXPECT_EQ(uuidsOf({connected(7, panel, "eDP-2"), connected(8, monitor, "DP1")}), first);
}

TEST(DisplayIdentity, FillerSerials) {
    struct Row {
        std::uint32_t number;
        bool filler;
    };
    // 0, 1, 0x01010101, 0x80000000 and 0xFFFFFFFF are filler, while near neighbours such as 2 and
    // 0x01010102 are real serials.
    for (const Row& row : {Row{0, true}, Row{1, true}, Row{0x01010101, true}, Row{0x80000000, true},
                           Row{0xFFFFFFFF, true}, Row{2, false}, Row{12345, false}, Row{0x01010102, false}}) {
        EXPECT_EQ(halvane::platform::Edid::isFillerSerialNumber(row.number), row.filler) << row.number;
    }
    // "0000000000001" and "1" are filler but "0000000000002" and "10" are not, so filler text is
    // judged by its exact value and not just by being digits. Placeholder words are caught in
    // either case.
    for (const char* filler : {"", "0000000000001", "0000000000000", "1", "SerialNumber", "Serial Number",
                               "demoset-1", "DEMOSET-1", "AAAAAAAA", "Default", "N/A", "123456789"}) {
        EXPECT_TRUE(halvane::platform::Edid::isFillerSerialText(filler)) << filler;
    }
    for (const char* serial : {"CN0ABC123", "0000000000002", "V1234", "10"}) {
        EXPECT_FALSE(halvane::platform::Edid::isFillerSerialText(serial)) << serial;
    }
}
