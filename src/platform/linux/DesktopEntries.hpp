#pragma once
// DesktopEntries: the applications installed for the user, from the desktop entries in the XDG data
// folders ("<data folder>/applications/**/*.desktop"), named the way the window server names running
// applications, so that a rule or a media entry made from one matches the application when it runs.
//
// Identity: the entry's StartupWMClass (the WM_CLASS class its windows carry) when it has one, else its
// desktop-file ID without ".desktop" ("org.gnome.Nautilus"), each by the window server's identity rule
// (trimmed, ASCII lower-cased, refused when empty, too long or holding a control character). An entry
// without a usable identity is left out: nothing could match it.
// Name: "Name[<locale>]" by the desktop-entry locale rules (lang_COUNTRY@MODIFIER, lang_COUNTRY,
// lang@MODIFIER, lang), else "Name", else the identity. Made safe to show (malformed UTF-8 replaced,
// control characters made spaces, at most kMaxNameBytes).
// Icon: the "Icon" value as written, when it is either an icon-theme name (no "/") or an absolute path.
//
// Desktop entries are other programs' files. Only the keys above and Type, Hidden and NoDisplay of the
// "[Desktop Entry]" group are read, nothing is ever run (Exec is not even read), each file is read up to
// kMaxEntryBytes (the rest ignored), and only regular files (a link to one is followed) count; the scan
// stops after kMaxFiles files and kMaxDepth folder levels.
//
// Precedence: folders in order ($XDG_DATA_HOME first, then $XDG_DATA_DIRS); an ID found in an earlier
// folder hides the same ID in later ones (also when the earlier entry is Hidden, which deletes it).
// Several entries with one identity: the first by precedence and then ID order gives the name and icon.
//
// Threads: any; nothing is cached, every call reads the folders again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::platform {

struct DesktopApplication {
    std::string identity;
    std::string desktopFileID;  // "org.gnome.Nautilus.desktop"
    std::string name;
    std::optional<std::string> icon;  // a theme name, or an absolute path
    bool noDisplay = false;           // the entry asks not to be listed in menus

    bool operator==(const DesktopApplication&) const = default;
};

class DesktopEntries {
public:
    static constexpr std::size_t kMaxEntryBytes = 256 * 1024;
    static constexpr std::size_t kMaxFiles = 8000;
    static constexpr int kMaxDepth = 4;
    static constexpr std::size_t kMaxNameBytes = 256;
    // An icon file is loaded only when it is a regular image file of at most this size.
    static constexpr std::uintmax_t kMaxIconFileBytes = 1024 * 1024;

    DesktopEntries(std::vector<std::filesystem::path> dataFolders, std::string locale);
    // The folders and the messages locale of the environment.
    static DesktopEntries fromEnvironment();

    // $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share:/usr/share);
    // relative entries are ignored, as the XDG rules say.
    static std::vector<std::filesystem::path> dataFoldersFromEnvironment();
    // $LC_ALL, else $LC_MESSAGES, else $LANG (the first that is set and not empty).
    static std::string messagesLocaleFromEnvironment();

    // Every installed application with an identity, one per identity, in precedence order.
    std::vector<DesktopApplication> applications() const;
    // The application with that identity, if one is installed.
    std::optional<DesktopApplication> find(std::string_view identity) const;

    const std::vector<std::filesystem::path>& dataFolders() const { return folders_; }
    const std::string& locale() const { return locale_; }

    // One entry's text; nothing when it is no application (Type), is Hidden, or has no usable identity.
    static std::optional<DesktopApplication> parse(std::string_view text, const std::string& desktopFileID,
                                                   const std::string& locale);
    // The "Name[...]" keys a locale looks for, best first ("de_CH.UTF-8@euro" gives de_CH@euro, de_CH,
    // de@euro, de); none for "C", "POSIX" and an empty locale.
    static std::vector<std::string> localeKeys(std::string_view locale);
    // A value with the desktop-entry escapes (\s \n \t \r \\) decoded.
    static std::string unescape(std::string_view value);

    // The bytes of an absolute icon path: a regular file (after links) with an image file name (.png,
    // .svg, .svgz, .xpm, .jpg, .jpeg) of at most kMaxIconFileBytes; nothing otherwise.
    static std::optional<std::string> readIconFile(const std::filesystem::path& path);
    // Whether an Icon value names an icon of the theme (not a path): not empty, no "/", no control
    // character, at most 255 bytes.
    static bool isThemeIconName(std::string_view icon);

private:
    std::vector<std::filesystem::path> folders_;
    std::string locale_;
};

}  // namespace halvane::platform
