#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/DisplayIdentity.hpp"
#include "platform/Uuid.hpp"
#include "platform/sim/SimDisplayServer.hpp"

using halvane::platform::DisplayIdentity;
using halvane::platform::DisplayInfo;
using halvane::platform::Uuid;
using halvane::platform::sim::SimDisplayServer;

namespace {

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
    EXPECT_EQ(uuid.toString(), "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
    EXPECT_EQ(uuid.version(), 5);
}

TEST(Uuid, ParseAcceptsOnlyTheStandardForm) {
    EXPECT_EQ(Uuid::parse("2ed6657d-e927-568b-95e1-2665a8aea6a2")->toString(),
              "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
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
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
        seen.insert(u.toString());
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(DisplayIdentity, StableKeyRules) {
    auto make = [](std::optional<std::string> uuid, bool builtin, std::uint32_t vendor, std::uint32_t model,
                   std::uint32_t serial) {
        DisplayInfo info;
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
    EXPECT_EQ(DisplayIdentity::stableKey(a), DisplayIdentity::stableKey(b));
}

TEST(DisplayIdentity, UuidFromEdidIsPinned) {
    // These values are persisted as keys of per-display settings: they must never change.
    const auto withSerial = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 12345, {600, 340});
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(withSerial, "DP-1"), "524120A2-7B34-5FB5-9CCB-0F675C003238");
    const auto noSerial = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0, {600, 340});
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(noSerial, "DP-1"), "65B22405-606E-5E74-A077-B0C7018F8B58");
}

TEST(DisplayIdentity, UuidFromEdidRules) {
    const auto withSerial = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 12345);
    auto extended = withSerial;
    extended.resize(256, 0x5A);
    const auto noSerial = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0);
    const auto otherUnit = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 12346);

    const auto u = DisplayIdentity::uuidFromEdid(withSerial, "DP-1");
    ASSERT_TRUE(u);
    EXPECT_EQ(Uuid::parse(*u)->version(), 5);
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(extended, "DP-1"), u) << "256 bytes agree with 128";
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(withSerial, "HDMI-A-1"), u)
        << "a serial makes the connector irrelevant";
    EXPECT_NE(DisplayIdentity::uuidFromEdid(otherUnit, "DP-1"), u);
    EXPECT_NE(DisplayIdentity::uuidFromEdid(noSerial, "DP-1"),
              DisplayIdentity::uuidFromEdid(noSerial, "DP-2"))
        << "identical monitors without serial on two connectors";
    EXPECT_EQ(DisplayIdentity::uuidFromEdid(noSerial, "DP-1"),
              DisplayIdentity::uuidFromEdid(noSerial, "DP-1"));

    auto corrupt = withSerial;
    corrupt[40] ^= 0x10;
    EXPECT_FALSE(DisplayIdentity::uuidFromEdid(corrupt, "DP-1"));
    EXPECT_FALSE(DisplayIdentity::uuidFromEdid({}, "DP-1"));
}
