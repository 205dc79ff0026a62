// Text from the release server as the sheet and the banner show it: tool tips show it as written (Qt would
// read anything that looks like markup as rich text), and an address is a link only where the desktop's
// opener takes it as the same address.

#include <QApplication>
#include <QTest>
#include <QUrl>

#include "support/qt/QtTestApp.hpp"
#include "ui/models/ReleaseNotes.hpp"
#include "ui/popover/UpdateBanner.hpp"
#include "ui/update/ReleaseNotesView.hpp"
#include "ui/update/UpdateSheetParts.hpp"
#include "update/ServerText.hpp"

#include <gtest/gtest.h>

namespace halvane::ui {
namespace {

using fakes::shownToolTip;

const std::string kHostileVersion = "99.0<script>" + std::string(200, '9') + "</script><b>1</b>&amp;";

TEST(ServerTextShown, VersionToolTipsShowTheVersionAsWritten) {
    VersionChip chip(true);
    chip.setVersion(QString::fromStdString(kHostileVersion));
    ASSERT_TRUE(chip.isElided());
    EXPECT_EQ(shownToolTip(chip), QString::fromStdString(kHostileVersion));

    UpdateBanner banner([] {});
    banner.resize(300, banner.sizeHint().height());
    banner.setVersion(kHostileVersion);
    ASSERT_TRUE(banner.isVersionElided());
    EXPECT_EQ(shownToolTip(banner), QString::fromStdString(update::displaySafeVersion(kHostileVersion)));
    EXPECT_TRUE(banner.accessibleDescription().contains(QString::fromStdString(kHostileVersion)));
}

TEST(ServerTextShown, OnlyAddressesTheDesktopsOpenerTakesAsWrittenBecomeLinks) {
    ReleaseNotesView view(nullptr);
    view.resize(440, 400);
    view.setNotes("- [a](https://good.example<script>@evil.example/)\n"
                  "- [b](https://good.com@evil.com)\n"
                  "- [c](https://example.org/a<b>c)\n"
                  "- [d](https://example.org/notes?x=1&amp;y=2#top)\n");
    const auto links = view.links();
    ASSERT_EQ(links.size(), 1u) << "a user part or a character the opener refuses makes no link";
    EXPECT_EQ(links[0]->accessibleName(), QStringLiteral("d"));
    EXPECT_EQ(shownToolTip(*links[0]), QStringLiteral("https://example.org/notes?x=1&amp;y=2#top"));
    EXPECT_TRUE(view.plainText().contains(QStringLiteral("a\nb\nc\nd"))) << "the others read as text";
}

// Every printable ASCII character and a few beyond it, in each part of an address: whatever the notes
// offer as a link, the desktop's opener (QUrl in strict mode, as DesktopUrlOpener reads it) takes, with the
// same host.
TEST(ServerTextShown, EveryLinkOfferedIsOneTheOpenerTakes) {
    std::vector<std::string> characters;
    for (char c = 0x21; c < 0x7F; ++c) characters.emplace_back(1, c);
    for (const char* s : {"\u00e9", "\u00df", "\u0130", "\u4e2d", "\U0001F600", "%20", "%zz", "%", "::", "@@"}) characters.emplace_back(s);
    const std::string shapes[][2] = {
        {"https://exa", "mple.org/"},   {"https://example.org/a", "b"}, {"https://example.org/?a=", "b"},
        {"https://example.org/#a", "b"}, {"https://", "example.org/"},  {"https://example.org:", "80/"},
        {"https://[::1", "]/"},
    };
    int offered = 0;
    for (const auto& shape : shapes) {
        for (const std::string& c : characters) {
            const std::string address = shape[0] + c + shape[1];
            if (!isOpenableLink(address)) continue;
            ++offered;
            const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
            EXPECT_TRUE(url.isValid()) << address << ": " << url.errorString().toStdString();
            EXPECT_FALSE(url.host().isEmpty()) << address;
            EXPECT_TRUE(url.userInfo().isEmpty()) << address;
        }
    }
    EXPECT_GT(offered, 100) << "ordinary addresses stay links";

    // Ports: a number the opener takes is a link, any other is text.
    for (const char* address : {"https://example.org:99999/", "https://example.org:65536/a", "https://[::1]:70000/",
                                "https://example.org:4294967376/", "https://example.org:65535/", "https://example.org:0/",
                                "https://example.org:000443/", "https://example.org:/", "https://[::1]:8080/"}) {
        const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
        EXPECT_EQ(isOpenableLink(address), url.isValid()) << address << ": " << url.errorString().toStdString();
    }
}

}  // namespace
}  // namespace halvane::ui
