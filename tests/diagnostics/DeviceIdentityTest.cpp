/*
 * Checks how a device UUID is derived. Each listed id file is tried in order, and a usable one
 * must hold exactly 32 hex digits, which are reported upper-case in 8-4-4-4-12 form. Without a
 * usable file, a random UUID is kept in the defaults store under a fixed key. All tests share one
 * in-memory defaults store, so a later DeviceIdentity sees what an earlier one stored.
 */
#include "diagnostics/DeviceIdentity.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Uuid.hpp"
#include "support/TempFolder.hpp"

namespace halvane::diagnostics {
namespace {

class DeviceIdentityTest : public ::testing::Test {
protected:
    // Overwrites the file in the temporary folder. The ofstream is a temporary, so it is flushed
    // and closed at the end of that statement, before the path is handed to DeviceIdentity.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        auto p = folder_.path() / name;
        std::ofstream(p) << text;
        return p;
    }
    testing::TempFolder folder_;
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
};

TEST_F(DeviceIdentityTest, MachineIdBecomesAnUpperCaseUuid) {
    struct Row {
        const char* text;
        std::optional<std::string> uuid;
    } rows[] = {
        {"0123abcd0123456789abcdef01234567\n", "0123ABCD-0123-4567-89AB-CDEF01234567"},
        {"0123ABCD0123456789ABCDEF01234567", "0123ABCD-0123-4567-89AB-CDEF01234567"},
        {"0123abcd0123456789abcdef0123456\n", std::nullopt},    // 31 digits
        {"0123abcd0123456789abcdef012345678\n", std::nullopt},  // 33 digits
        {"0123abcd0123456789abcdef0123456g\n", std::nullopt},
        {"uninitialized\n", std::nullopt},
        {"00000000000000000000000000000000\n", std::nullopt},
        {"", std::nullopt},
    };
    // Each row rewrites the same file, so no row sees another's text. Digits are accepted in
    // either case and a trailing newline is ignored, while 31 or 33 digits or a non-hex character
    // give no UUID.
    for (const auto& row : rows) {
        DeviceIdentity identity(*defaults_, {write("machine-id", row.text)});
        EXPECT_EQ(identity.readPlatformUUID(), row.uuid) << row.text;
    }
}

TEST_F(DeviceIdentityTest, TheSecondFileServesWhenTheFirstIsMissingOrUnusable) {
    auto dbus = write("dbus-id", "fedcba98765432100123456789abcdef\n");
    // A missing first path and a first file holding only a newline both fall through to the second
    // file.
    DeviceIdentity missing(*defaults_, {folder_.path() / "absent", dbus});
    EXPECT_EQ(missing.readPlatformUUID(), "FEDCBA98-7654-3210-0123-456789ABCDEF");
    DeviceIdentity empty(*defaults_, {write("etc-id", "\n"), dbus});
    EXPECT_EQ(empty.readPlatformUUID(), "FEDCBA98-7654-3210-0123-456789ABCDEF");
}

TEST_F(DeviceIdentityTest, WithoutAMachineIdTheStoredFallbackIsUsedAndKept) {
    DeviceIdentity first(*defaults_, {folder_.path() / "absent"});
    const std::string uuid = first.deviceUUID();
    ASSERT_TRUE(platform::Uuid::parse(uuid));
    EXPECT_EQ(uuid, platform::Uuid::parse(uuid)->toString());  // upper-case standard form
    EXPECT_EQ(defaults_->stringValue("fallbackDeviceUUID"), uuid);

    // A second object over the same store reads the stored fallback instead of making a new one.
    DeviceIdentity second(*defaults_, {folder_.path() / "absent"});
    EXPECT_EQ(second.deviceUUID(), uuid);

    defaults_->set("fallbackDeviceUUID", 42);  // not a string: replaced
    DeviceIdentity third(*defaults_, {folder_.path() / "absent"});
    EXPECT_NE(third.fallbackUUID(), uuid);
    EXPECT_TRUE(defaults_->stringValue("fallbackDeviceUUID"));
}

TEST_F(DeviceIdentityTest, TheDeviceUuidIsReadOncePerObject) {
    auto file = write("machine-id", "0123abcd0123456789abcdef01234567\n");
    DeviceIdentity identity(*defaults_, {file});
    EXPECT_EQ(identity.deviceUUID(), "0123ABCD-0123-4567-89AB-CDEF01234567");
    // Changing the file after the first call has no effect, because the result is kept in the
    // object.
    write("machine-id", "fedcba98765432100123456789abcdef\n");
    EXPECT_EQ(identity.deviceUUID(), "0123ABCD-0123-4567-89AB-CDEF01234567");
}

TEST_F(DeviceIdentityTest, AnonymousIdIsTheSaltedSha256OfTheUuid) {
    DeviceIdentity identity(*defaults_, {write("machine-id", "0123abcd0123456789abcdef01234567\n")});
    // sha256("0123ABCD-0123-4567-89AB-CDEF01234567:SALT-1")
    EXPECT_EQ(identity.anonymousId("SALT-1"), "199610dc05430ab71ec792c72f5669db9098519eacd8798abfc3cab492cfea34");
    // The salt is part of the hashed text, so different salts give different ids for the same
    // device.
    EXPECT_NE(identity.anonymousId("SALT-2"), identity.anonymousId("SALT-1"));
}

}  // namespace
}  // namespace halvane::diagnostics
