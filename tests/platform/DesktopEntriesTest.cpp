// The installed applications, from fixture desktop entries in temporary XDG data folders.
#include "platform/linux/DesktopEntries.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/RowName.hpp"
#include "support/TempFolder.hpp"

namespace halvane::platform {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders, then writes the text byte for byte.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Prepends the group header, Type and an Exec key, so each row states only the keys it tests.
std::string entry(const std::string& body) { return "[Desktop Entry]\nType=Application\nExec=/bin/false\n" + body; }

// Two data folders: the user's ($XDG_DATA_HOME) and a system one.
struct Desk {
    halvane::testing::TempFolder tmp{"halvane-desktop-entries"};
    fs::path home = tmp.path() / "home";
    fs::path system = tmp.path() / "system";
    void user(const std::string& id, const std::string& text) { write(home / "applications" / id, text); }
    void sys(const std::string& id, const std::string& text) { write(system / "applications" / id, text); }
    // home is listed before system, so the user's folder is searched first. The default locale is
    // C.
    DesktopEntries entries(const std::string& locale = "C") const { return DesktopEntries({home, system}, locale); }
};

std::vector<std::string> identities(const std::vector<DesktopApplication>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.identity);
    return out;
}

// ---- One entry ---------------------------------------------------------------------------------------------

struct ParseRow {
    const char* name;
    std::string text;
    std::string id;
    std::string locale;
    std::optional<std::string> identity;  // nothing: not an application we can name
    std::string shownName;
    std::optional<std::string> icon;
};
// Makes gtest name each row by its name field instead of dumping the struct's bytes.
void PrintTo(const ParseRow& row, std::ostream* os) { *os << row.name; }
class DesktopEntryParse : public ::testing::TestWithParam<ParseRow> {};
TEST_P(DesktopEntryParse, NamesTheApplicationAsItsWindowsAreNamed) {
    const auto& r = GetParam();
    const auto app = DesktopEntries::parse(r.text, r.id, r.locale);
    // A row with no identity means parse must return nothing. Otherwise every field of the result
    // is compared.
    ASSERT_EQ(app.has_value(), r.identity.has_value());
    if (!app) return;
    EXPECT_EQ(app->identity, *r.identity);
    EXPECT_EQ(app->name, r.shownName);
    EXPECT_EQ(app->icon, r.icon);
    EXPECT_EQ(app->desktopFileID, r.id);
}
// Some of the rows traced. StartupWMClass Firefox gives identity firefox. Without the key,
// org.gnome.Nautilus.desktop loses its suffix and becomes org.gnome.nautilus. Locale de_CH.UTF-8
// picks Name[de_CH], de_AT.UTF-8 falls back to Name[de], and ja_JP.UTF-8 falls back to plain Name.
// The lone byte 0xE9 is not valid UTF-8 and becomes U+FFFD. A relative Icon is dropped and an
// absolute one is kept. Link types, Hidden entries, a first group other than Desktop Entry, and a
// 300-character ID give no application.
INSTANTIATE_TEST_SUITE_P(
    Rows, DesktopEntryParse,
    ::testing::Values(
        ParseRow{"wmClassLowerCased", entry("Name=Firefox\nStartupWMClass=Firefox\nIcon=firefox\n"),
                 "org.mozilla.firefox.desktop", "C", "firefox", "Firefox", "firefox"},
        ParseRow{"withoutWmClassTheIdLowerCased", entry("Name=Files\nIcon=org.gnome.Nautilus\n"), "org.gnome.Nautilus.desktop",
                 "C", "org.gnome.nautilus", "Files", "org.gnome.Nautilus"},
        ParseRow{"blankWmClassFallsBackToTheId", entry("Name=Mixed\nStartupWMClass=  \t\n"), "MiXeD-App.desktop", "C",
                 "mixed-app", "Mixed", std::nullopt},
        ParseRow{"wmClassTrimmed", entry("StartupWMClass=  Gimp-2.10 \nName=GIMP\n"), "gimp.desktop", "C", "gimp-2.10", "GIMP",
                 std::nullopt},
        ParseRow{"localizedByCountry", entry("Name=Files\nName[de]=Dateien\nName[de_CH]=Dateie\n"), "files.desktop",
                 "de_CH.UTF-8", "files", "Dateie", std::nullopt},
        ParseRow{"localizedByLanguage", entry("Name=Files\nName[de]=Dateien\nName[fr]=Fichiers\n"), "files.desktop",
                 "de_AT.UTF-8", "files", "Dateien", std::nullopt},
        ParseRow{"localizedWithModifier", entry("Name=Files\nName[sr]=Датотеке\nName[sr@latin]=Datoteke\n"), "files.desktop",
                 "sr_RS.UTF-8@latin", "files", "Datoteke", std::nullopt},
        ParseRow{"otherLocaleGivesName", entry("Name=Files\nName[fr]=Fichiers\n"), "files.desktop", "ja_JP.UTF-8", "files",
                 "Files", std::nullopt},
        ParseRow{"noNameGivesTheIdentity", entry("Icon=x\n"), "Tool.desktop", "C", "tool", "tool", "x"},
        ParseRow{"escapesDecoded", entry("Name=A\\sB\\\\C\n"), "a.desktop", "C", "a", "A B\\C", std::nullopt},
        ParseRow{"controlCharactersShownAsSpaces", entry("Name=Bad\x01Name\\nHere\n"), "a.desktop", "C", "a", "Bad Name Here",
                 std::nullopt},
        ParseRow{"malformedUtf8Replaced", entry("Name=Caf\xE9\n"), "a.desktop", "C", "a", "Caf\xEF\xBF\xBD", std::nullopt},
        ParseRow{"absoluteIconPathKept", entry("Name=A\nIcon=/opt/a/icon.png\n"), "a.desktop", "C", "a", "A",
                 "/opt/a/icon.png"},
        ParseRow{"relativeIconPathDropped", entry("Name=A\nIcon=../../etc/passwd\n"), "a.desktop", "C", "a", "A", std::nullopt},
        ParseRow{"firstKeyCounts", entry("Name=First\nName=Second\n"), "a.desktop", "C", "a", "First", std::nullopt},
        ParseRow{"actionGroupsNotRead", "[Desktop Entry]\nType=Application\nName=Main\n[Desktop Action New]\nName=Other\n",
                 "a.desktop", "C", "a", "Main", std::nullopt},
        ParseRow{"commentsAndBlankLines", "# c\n\n[Desktop Entry]\n# Name=No\nType=Application\nName = Spaced \n", "a.desktop",
                 "C", "a", "Spaced", std::nullopt},
        ParseRow{"linkIsNoApplication", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x\n", "a.desktop", "C", std::nullopt,
                 "", std::nullopt},
        ParseRow{"hiddenIsDeleted", entry("Name=Gone\nHidden=true\n"), "a.desktop", "C", std::nullopt, "", std::nullopt},
        ParseRow{"otherFirstGroupIsNoEntry", "[Other]\nType=Application\nName=X\n", "a.desktop", "C", std::nullopt, "",
                 std::nullopt},
        ParseRow{"idWithoutUsableIdentity", entry("Name=X\n"), std::string(300, 'a') + ".desktop", "C", std::nullopt, "",
                 std::nullopt}),
    halvane::testing::rowName);

TEST(DesktopEntryParseExtras, TheExecLineIsNeverPartOfTheResult) {
    const auto app = DesktopEntries::parse(entry("Name=A\n"), "a.desktop", "C");
    ASSERT_TRUE(app);
    // The result equals one built from identity a, file ID a.desktop, name A, no icon and
    // noDisplay false, so nothing from the Exec line appears in it.
    EXPECT_EQ(*app, (DesktopApplication{"a", "a.desktop", "A", std::nullopt, false}));
    EXPECT_TRUE(DesktopEntries::parse(entry("Name=A\nNoDisplay=true\n"), "a.desktop", "C")->noDisplay);
}

TEST(DesktopEntryLocale, KeysBestFirst) {
    // The .UTF-8 encoding is dropped, and keys run from most to least specific:
    // language_country@modifier, language_country, language@modifier, then language.
    EXPECT_EQ(DesktopEntries::localeKeys("de_CH.UTF-8@euro"), (std::vector<std::string>{"de_CH@euro", "de_CH", "de@euro", "de"}));
    EXPECT_EQ(DesktopEntries::localeKeys("pt_BR"), (std::vector<std::string>{"pt_BR", "pt"}));
    EXPECT_EQ(DesktopEntries::localeKeys("fi"), (std::vector<std::string>{"fi"}));
    // C, POSIX and the empty locale give no keys, so only the plain Name can match.
    EXPECT_TRUE(DesktopEntries::localeKeys("C").empty());
    EXPECT_TRUE(DesktopEntries::localeKeys("POSIX").empty());
    EXPECT_TRUE(DesktopEntries::localeKeys("").empty());
}

// ---- The data folders --------------------------------------------------------------------------------------

TEST(DesktopEntriesScan, ListsEveryApplicationOncePerIdentity) {
    Desk d;
    d.sys("org.mozilla.firefox.desktop", entry("Name=Firefox\nStartupWMClass=firefox\n"));
    // Both classes lower-case to firefox, so the two files name the same windows and only one of
    // them is listed.
    d.sys("firefox-esr.desktop", entry("Name=Firefox ESR\nStartupWMClass=Firefox\n"));  // the same windows
    // A file in a subfolder gets an ID with the folder joined by a hyphen, so kde4/kate.desktop
    // becomes kde4-kate.desktop with identity kde4-kate.
    d.sys("kde4/kate.desktop", entry("Name=Kate\n"));
    d.sys("README", "not an entry");
    d.sys("link.desktop", "[Desktop Entry]\nType=Link\nName=Site\n");
    const auto apps = d.entries().applications();
    EXPECT_EQ(identities(apps), (std::vector<std::string>{"firefox", "kde4-kate"}));
    // firefox-esr.desktop sorts before org.mozilla.firefox.desktop, so its entry wins the shared
    // identity.
    EXPECT_EQ(apps[0].name, "Firefox ESR") << "the first by ID order";
    EXPECT_EQ(apps[1].desktopFileID, "kde4-kate.desktop");
}

TEST(DesktopEntriesScan, TheUsersFolderHidesTheSameIdInLaterOnes) {
    Desk d;
    d.sys("mpv.desktop", entry("Name=mpv Media Player\n"));
    d.user("mpv.desktop", entry("Name=My mpv\n"));
    d.sys("vlc.desktop", entry("Name=VLC\n"));
    d.user("vlc.desktop", entry("Name=VLC\nHidden=true\n"));  // the user deleted it
    const auto apps = d.entries().applications();
    // The user's hidden vlc removes the system vlc as well, so only mpv is listed, under the
    // user's name.
    EXPECT_EQ(identities(apps), (std::vector<std::string>{"mpv"}));
    EXPECT_EQ(apps[0].name, "My mpv");
    EXPECT_FALSE(d.entries().find("vlc"));
    EXPECT_EQ(d.entries().find("mpv")->name, "My mpv");
}

TEST(DesktopEntriesScan, LocalizedNamesFollowTheLocale) {
    Desk d;
    d.sys("org.gnome.Nautilus.desktop", entry("Name=Files\nName[de]=Dateien\n"));
    // The same file is read under two locales: de_DE falls back to Name[de], and en_GB has no
    // matching key, so it keeps Name.
    EXPECT_EQ(d.entries("de_DE.UTF-8").find("org.gnome.nautilus")->name, "Dateien");
    EXPECT_EQ(d.entries("en_GB.UTF-8").find("org.gnome.nautilus")->name, "Files");
}

TEST(DesktopEntriesScan, AFifoOrAFolderNamedLikeAnEntryIsPassedOver) {
    Desk d;
    fs::create_directories(d.system / "applications");
    // A FIFO and a folder named like entries sit beside a real entry, and only the regular file is
    // listed.
    ASSERT_EQ(::mkfifo((d.system / "applications" / "pipe.desktop").c_str(), 0600), 0);
    fs::create_directories(d.system / "applications" / "dir.desktop");
    d.sys("real.desktop", entry("Name=Real\n"));
    EXPECT_EQ(identities(d.entries().applications()), (std::vector<std::string>{"real"}));
}

TEST(DesktopEntriesScan, AFollowedLinkToAnEntryCounts) {
    Desk d;
    write(d.tmp.path() / "elsewhere" / "x.desktop", entry("Name=Linked\n"));
    fs::create_directories(d.system / "applications");
    // The link lies under applications, so its own name gives the ID and identity, not the
    // target's x.desktop.
    fs::create_symlink(d.tmp.path() / "elsewhere" / "x.desktop", d.system / "applications" / "org.example.Linked.desktop");
    EXPECT_EQ(d.entries().find("org.example.linked")->name, "Linked");
}

TEST(DesktopEntriesScan, OnlyTheCappedStartOfAHugeFileIsRead) {
    Desk d;
    std::string text = entry("Name=Big\n");
    // The padding line alone is kMaxEntryBytes long, so the StartupWMClass after it lies past the
    // cap. The identity then falls back to the file ID.
    text += "X-Padding=" + std::string(DesktopEntries::kMaxEntryBytes, 'p') + "\n";
    text += "StartupWMClass=beyond-the-cap\n";
    d.sys("big.desktop", text);
    const auto apps = d.entries().applications();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].identity, "big") << "a key past the cap is not seen";
    EXPECT_EQ(apps[0].name, "Big");
}

TEST(DesktopEntriesScan, MissingFoldersListNothing) {
    // Both a folder that does not exist and an empty folder list give an empty list.
    EXPECT_TRUE(DesktopEntries({"/nonexistent/halvane-test"}, "C").applications().empty());
    EXPECT_TRUE(DesktopEntries({}, "C").applications().empty());
}

// ---- Icon files ----------------------------------------------------------------------------------------------

TEST(DesktopEntryIcons, OnlyRegularImageFilesUnderTheCap) {
    Desk d;
    const fs::path png = d.tmp.path() / "icon.png";
    // The content starts with the PNG signature bytes, and readIconFile must return it unchanged.
    write(png, "\x89PNG\r\n\x1a\n....");
    EXPECT_EQ(DesktopEntries::readIconFile(png), std::string("\x89PNG\r\n\x1a\n...."));
    const fs::path big = d.tmp.path() / "big.png";
    // A file one byte over kMaxIconFileBytes is refused.
    write(big, std::string(DesktopEntries::kMaxIconFileBytes + 1, 'x'));
    EXPECT_FALSE(DesktopEntries::readIconFile(big));
    const fs::path text = d.tmp.path() / "notes.txt";
    write(text, "hello");
    // A .txt file holding plain text is refused.
    EXPECT_FALSE(DesktopEntries::readIconFile(text));
    const fs::path fifo = d.tmp.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(DesktopEntries::readIconFile(fifo)) << "and it does not block";
    const fs::path folder = d.tmp.path() / "folder.svg";
    fs::create_directories(folder);
    EXPECT_FALSE(DesktopEntries::readIconFile(folder));
    EXPECT_FALSE(DesktopEntries::readIconFile("icon.png")) << "relative";
    const fs::path link = d.tmp.path() / "link.PNG";
    fs::create_symlink(png, link);
    // The link has an upper-case .PNG suffix and points to the real PNG. It is read, so links to
    // icon files are followed.
    EXPECT_TRUE(DesktopEntries::readIconFile(link));
}

TEST(DesktopEntryIcons, ThemeNames) {
    EXPECT_TRUE(DesktopEntries::isThemeIconName("org.gnome.Nautilus"));
    EXPECT_TRUE(DesktopEntries::isThemeIconName("vlc"));
    EXPECT_FALSE(DesktopEntries::isThemeIconName(""));
    // Theme names must be bare names: the empty string, names with a slash or a newline, and a
    // 256-character name are all refused.
    EXPECT_FALSE(DesktopEntries::isThemeIconName("a/b"));
    EXPECT_FALSE(DesktopEntries::isThemeIconName("/usr/share/icons/x.png"));
    EXPECT_FALSE(DesktopEntries::isThemeIconName("bad\nname"));
    EXPECT_FALSE(DesktopEntries::isThemeIconName(std::string(256, 'a')));
}

}  // namespace
}  // namespace halvane::platform
