// The X11 window server: its list, layer and text rules over made-up property sets, and the real backend
// against a private Xvfb on which the test plays the window manager.

#include "platform/linux/X11WindowServer.hpp"
#include "platform/linux/ShellOverview.hpp"
#include "platform/support/FakeDbusServices.hpp"
#include "support/DbusDaemon.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <unistd.h>

#include "platform/linux/X11Accessibility.hpp"
#include "support/XvfbServer.hpp"
#include "platform/support/XvfbServer2Desk.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::platform {
namespace {

using TextType = X11WindowProperties::TextType;
using namespace std::chrono_literals;

// --- a made-up X server for the rules ---

class FakeProperties final : public X11WindowProperties {
  public:
    // One window of the in-memory desk. Every read treats a window without geometry as
    // nonexistent. The transparent comparator lets the string_view property names of the reads
    // find entries without building strings.
    struct Window {
        std::optional<Geometry> geometry;
        std::map<std::string, std::vector<std::uint32_t>, std::less<>> numbers;
        std::map<std::string, std::vector<std::string>, std::less<>> atoms;
        std::map<std::string, Text, std::less<>> texts;
    };

    // The root and check window numbers lie apart from the client window numbers that the tests
    // add.
    static constexpr WindowNumber kRoot = 0x100;
    static constexpr WindowNumber kCheck = 0x101;  // the window manager's own window

    // The root names the check window and the check window names itself, the pair that makes the
    // readers treat the window manager as running. The check window sits off screen and is not
    // viewable.
    FakeProperties() {
        windows[kRoot].geometry = Geometry{{0, 0, 3840, 1080}, 0, true, false};
        windows[kRoot].numbers["_NET_SUPPORTING_WM_CHECK"] = {kCheck};
        windows[kCheck].geometry = Geometry{{-1, -1, 1, 1}, 0, false, true};
        windows[kCheck].numbers["_NET_SUPPORTING_WM_CHECK"] = {kCheck};
    }

    // A viewable, untyped window of `pid` (0: no _NET_WM_PID).
    Window& add(WindowNumber number, Rect bounds, ProcessID pid = 0) {
        // operator[] creates the entry or reuses an existing one, so calling add again for a
        // number keeps its properties and replaces only the geometry.
        Window& window = windows[number];
        window.geometry = Geometry{bounds, 0, true, false};
        // A pid of 0 sets no _NET_WM_PID at all, so the window's process can only come from
        // creators.
        if (pid != 0) window.numbers["_NET_WM_PID"] = {static_cast<std::uint32_t>(pid)};
        return window;
    }
    // The list is given bottom to top, as _NET_CLIENT_LIST_STACKING is. The readers list windows
    // front to back, so their order comes out reversed.
    void stack(std::vector<std::uint32_t> bottomToTop) {
        windows[kRoot].numbers["_NET_CLIENT_LIST_STACKING"] = std::move(bottomToTop);
    }

    WindowNumber rootWindow() const override { return kRoot; }
    // Like the two reads after it, this gives nothing for a missing window or property, and cuts
    // the value to the caller's limit as a bounded property read would.
    std::optional<std::vector<std::uint32_t>> numbers(WindowNumber window, std::string_view property,
                                                      std::size_t maxItems) const override {
        const auto* found = find(window);
        if (!found) return std::nullopt;
        const auto it = found->numbers.find(property);
        if (it == found->numbers.end()) return std::nullopt;
        auto values = it->second;
        if (values.size() > maxItems) values.resize(maxItems);
        return values;
    }
    std::optional<std::vector<std::string>> atomNames(WindowNumber window, std::string_view property,
                                                      std::size_t maxItems) const override {
        const auto* found = find(window);
        if (!found) return std::nullopt;
        const auto it = found->atoms.find(property);
        if (it == found->atoms.end()) return std::nullopt;
        auto values = it->second;
        if (values.size() > maxItems) values.resize(maxItems);
        return values;
    }
    std::optional<Text> text(WindowNumber window, std::string_view property,
                             std::size_t maxBytes) const override {
        const auto* found = find(window);
        if (!found) return std::nullopt;
        const auto it = found->texts.find(property);
        if (it == found->texts.end()) return std::nullopt;
        Text value = it->second;
        // Only the bytes are cut. The text type is kept, so decoding still follows it.
        if (value.bytes.size() > maxBytes) value.bytes.resize(maxBytes);
        return value;
    }
    std::optional<Geometry> geometry(WindowNumber window) const override {
        const auto* found = find(window);
        return found ? found->geometry : std::nullopt;
    }
    // An unknown process gives an empty path; a process with neither a window nor a path gets no
    // application record.
    std::string executablePath(ProcessID pid) const override {
        const auto it = executables.find(pid);
        return it == executables.end() ? std::string() : it->second;
    }
    std::string localHostName() const override { return host; }
    // Plays what the X server knows of a window's creating client. Only windows entered in
    // creators have one.
    std::optional<ProcessID> clientProcess(WindowNumber window) const override {
        const auto it = creators.find(window);
        return it == creators.end() ? std::nullopt : std::optional<ProcessID>(it->second);
    }
    // Counts each read, then defers to the base class, so tests can see whether a cache asked for
    // the root state again.
    RootState rootState() const override {
        ++rootReads;
        return X11WindowProperties::rootState();
    }
    // Records each batch as it was asked, so tests see which windows a read covered and whether
    // they came in a single request.
    std::vector<std::optional<Layout>> layouts(const std::vector<WindowNumber>& asked) const override {
        layoutBatches.push_back(asked);
        return X11WindowProperties::layouts(asked);
    }
    // Records every window whose owner facts were read, and separately the windows whose titles
    // were read too.
    std::vector<std::optional<Owner>> owners(const std::vector<WindowNumber>& asked,
                                             bool withTitles) const override {
        ownerReads.insert(ownerReads.end(), asked.begin(), asked.end());
        if (withTitles) titleReads.insert(titleReads.end(), asked.begin(), asked.end());
        return X11WindowProperties::owners(asked, withTitles);
    }

    std::map<WindowNumber, Window> windows;
    std::map<ProcessID, std::string> executables;
    std::map<WindowNumber, ProcessID> creators;  // what the X server knows of each window's client
    std::string host = "box";
    // These members are mutable because the counting overrides are const.
    mutable std::vector<WindowNumber> ownerReads;  // windows whose owner facts were read, in order
    mutable std::vector<WindowNumber> titleReads;
    mutable int rootReads = 0;
    mutable std::vector<std::vector<WindowNumber>> layoutBatches;  // each batch of layouts read

  private:
    // An entry without geometry counts as missing. Tests use this to make a window the manager
    // still lists but that no longer exists.
    const Window* find(WindowNumber number) const {
        const auto it = windows.find(number);
        return it == windows.end() || !it->second.geometry ? nullptr : &it->second;
    }
};

// Reduces a list to its window numbers, front to back, so that orders can be compared.
std::vector<WindowNumber> numbersOf(const std::vector<WindowListEntry>& list) {
    std::vector<WindowNumber> out;
    for (const auto& entry : list) out.push_back(entry.windowNumber);
    return out;
}

// --- rules ---

TEST(X11WindowServerRules, LayerTable) {
    struct Row {
        const char* name;
        std::vector<std::string> types;
        std::vector<std::string> states;
        bool overrideRedirect;
        int layer;
    };
    // Rules the rows show: _NET_WM_STATE_ABOVE lifts normal, untyped and dialog windows to the
    // floating layer, while fullscreen leaves them normal. Unknown types are skipped and the first
    // known type decides. Override-redirect gives its own layer whatever the type.
    const std::vector<Row> rows = {
        {"untyped", {}, {}, false, kNormalWindowLayer},
        {"normal", {"_NET_WM_WINDOW_TYPE_NORMAL"}, {}, false, kNormalWindowLayer},
        {"dialog", {"_NET_WM_WINDOW_TYPE_DIALOG"}, {}, false, kNormalWindowLayer},
        {"fullscreen normal",
         {"_NET_WM_WINDOW_TYPE_NORMAL"},
         {"_NET_WM_STATE_FULLSCREEN"},
         false,
         kNormalWindowLayer},
        {"normal above", {"_NET_WM_WINDOW_TYPE_NORMAL"}, {"_NET_WM_STATE_ABOVE"}, false, x11::kFloatingLayer},
        {"untyped above", {}, {"_NET_WM_STATE_ABOVE"}, false, x11::kFloatingLayer},
        {"dialog above", {"_NET_WM_WINDOW_TYPE_DIALOG"}, {"_NET_WM_STATE_ABOVE"}, false, x11::kFloatingLayer},
        {"dock", {"_NET_WM_WINDOW_TYPE_DOCK"}, {}, false, x11::kDockLayer},
        {"desktop", {"_NET_WM_WINDOW_TYPE_DESKTOP"}, {}, false, x11::kDesktopLayer},
        {"notification", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"}, {}, false, x11::kNotificationLayer},
        {"utility", {"_NET_WM_WINDOW_TYPE_UTILITY"}, {}, false, x11::kFloatingLayer},
        {"splash", {"_NET_WM_WINDOW_TYPE_SPLASH"}, {}, false, x11::kFloatingLayer},
        {"popup menu", {"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, {}, false, x11::kPopupLayer},
        {"tooltip", {"_NET_WM_WINDOW_TYPE_TOOLTIP"}, {}, false, x11::kTooltipLayer},
        {"unknown type falls to the next",
         {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_DOCK"},
         {},
         false,
         x11::kDockLayer},
        {"only unknown types: normal", {"_SOME_TYPE"}, {}, false, kNormalWindowLayer},
        {"first known type wins",
         {"_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DOCK"},
         {},
         false,
         kNormalWindowLayer},
        {"override-redirect overlay", {"_NET_WM_WINDOW_TYPE_NORMAL"}, {}, true, x11::kOverrideRedirectLayer},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(x11::windowLayer(row.types, row.states, row.overrideRedirect), row.layer) << row.name;
    }
}

TEST(X11WindowServerRules, SanitizesUntrustedText) {
    struct Row {
        const char* name;
        std::string bytes;
        TextType type;
        std::size_t maxBytes;
        std::string expected;
    };
    // The rows show these rules. Every control character, including DEL, C1 and an inner NUL,
    // becomes one space. Each byte of an invalid, overlong or surrogate sequence gets its own
    // replacement. Trailing NULs are dropped. The cut at maxBytes never splits a character, so a
    // limit of 3 on two letters and a two-byte character keeps just the letters. Types other than
    // UTF-8 and Latin-1 are read as Latin-1.
    const std::vector<Row> rows = {
        {"plain UTF-8", "Inbox – Mail", TextType::utf8, 100, "Inbox – Mail"},
        {"Latin-1 decoded", "caf\xE9", TextType::latin1, 100, "caf\xC3\xA9"},
        {"invalid UTF-8 replaced",
         "a\xFF"
         "b\xC3",
         TextType::utf8, 100,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"overlong form replaced", "\xC0\xAF", TextType::utf8, 100, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate replaced", "\xED\xA0\x80", TextType::utf8, 100, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"controls become spaces", "a\nb\tc\x1B[31m\x7F", TextType::utf8, 100, "a b c [31m "},
        {"C1 controls become spaces", "x\xC2\x85y", TextType::utf8, 100, "x y"},
        {"Latin-1 C1 becomes space", "x\x9By", TextType::latin1, 100, "x y"},
        {"trailing NULs dropped", std::string("title\0\0", 7), TextType::utf8, 100, "title"},
        {"inner NUL becomes space", std::string("a\0b", 3), TextType::utf8, 100, "a b"},
        {"cut at a character boundary", "ab\xC3\xA9", TextType::utf8, 3, "ab"},
        {"cut exactly", "abc", TextType::utf8, 3, "abc"},
        {"other types read as Latin-1", "\x1B$)Aabc", TextType::other, 100, " $)Aabc"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(x11::sanitizeText(row.bytes, row.type, row.maxBytes), row.expected) << row.name;
    }
}

TEST(X11WindowServerRules, ListIsFrontToBackWithoutHiddenOrForeignWindows) {
    FakeProperties desk;
    // Desktop 1 is current. A window on desktop 0 is left out, while a window on desktop 1, on all
    // desktops, or with no desktop property stays.
    desk.windows[FakeProperties::kRoot].numbers["_NET_CURRENT_DESKTOP"] = {1};
    desk.add(0x10, {0, 0, 800, 600}, 100);                             // bottom
    desk.add(0x11, {0, 0, 800, 600}, 100).geometry->viewable = false;  // minimised
    desk.add(0x12, {0, 0, 800, 600}, 100).atoms["_NET_WM_STATE"] = {"_NET_WM_STATE_HIDDEN"};
    desk.add(0x13, {0, 0, 800, 600}, 100).numbers["_NET_WM_DESKTOP"] = {0};                  // other desktop
    desk.add(0x14, {0, 0, 800, 600}, 100).numbers["_NET_WM_DESKTOP"] = {x11::kAllDesktops};  // sticky
    desk.add(0x15, {0, 0, 3840, 1080}).atoms["_NET_WM_WINDOW_TYPE"] = {"_NET_WM_WINDOW_TYPE_DESKTOP"};
    desk.add(0x16, {0, 1040, 3840, 40}).atoms["_NET_WM_WINDOW_TYPE"] = {"_NET_WM_WINDOW_TYPE_DOCK"};
    desk.add(0x17, {100, 100, 400, 300}, 200).numbers["_NET_WM_DESKTOP"] = {1};  // top
    // 0x18 is listed by the window manager but already destroyed; 0x17 appears twice.
    desk.stack({0x15, 0x10, 0x11, 0x12, 0x13, 0x14, 0x18, 0x16, 0x17, 0x17});

    // Traced from the top of the stack: 0x17 appears once though listed twice, and 0x18 does not
    // exist. The dock 0x16 stays, and so does 0x14, which is on all desktops. 0x13 is on desktop
    // 0, 0x12 is hidden and 0x11 is not viewable. 0x10 stays, and the desktop-type window 0x15 is
    // not listed.
    const auto list = x11::readOnScreenWindows(desk);
    ASSERT_TRUE(list);
    EXPECT_EQ(numbersOf(*list), (std::vector<WindowNumber>{0x17, 0x16, 0x14, 0x10}));
    EXPECT_EQ((*list)[0].layer, kNormalWindowLayer);
    EXPECT_EQ((*list)[1].layer, x11::kDockLayer);
    EXPECT_EQ((*list)[0].bounds, (Rect{100, 100, 400, 300}));
    EXPECT_EQ((*list)[0].ownerPID, 200);
}

TEST(X11WindowServerRules, NoStackingPropertyMeansUnreadable) {
    FakeProperties desk;
    desk.add(0x10, {0, 0, 800, 600}, 100);
    // With no stacking property the desk cannot be read, which gives nullopt. An empty property is
    // a readable desk with no windows.
    EXPECT_EQ(x11::readOnScreenWindows(desk), std::nullopt);
    desk.stack({});
    EXPECT_EQ(x11::readOnScreenWindows(desk), std::vector<WindowListEntry>{});
}

TEST(X11WindowServerRules, BoundsIncludeFrameExtentsOrBorder) {
    FakeProperties desk;
    desk.add(0x10, {100, 50, 800, 600}).numbers["_NET_FRAME_EXTENTS"] = {2, 3, 30,
                                                                         4};  // left right top bottom
    desk.add(0x11, {100, 50, 800, 600}).geometry->borderWidth = 5;
    // A garbled extent is ignored.
    desk.add(0x12, {100, 50, 800, 600}).numbers["_NET_FRAME_EXTENTS"] = {2, 0xFFFFFFFF, 30, 4};
    // Index 0 of the result is 0x10, because the list runs front to back.
    desk.add(0x13, {100, 50, 800, 600}).numbers["_NET_FRAME_EXTENTS"] = {2, 3};
    desk.stack({0x13, 0x12, 0x11, 0x10});
    // Worked values: extents of left 2, right 3, top 30 and bottom 4 turn {100, 50, 800, 600} into
    // x 98, y 20, width 805 and height 634. A border of 5 adds 5 on every side, giving {95, 45,
    // 810, 610}. The garbled extent and the two-value property leave the geometry as it is.
    const auto list = x11::readOnScreenWindows(desk);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0].bounds, (Rect{98, 20, 805, 634}));
    EXPECT_EQ((*list)[1].bounds, (Rect{95, 45, 810, 610}));
    EXPECT_EQ((*list)[2].bounds, (Rect{100, 50, 800, 600}));
    EXPECT_EQ((*list)[3].bounds, (Rect{100, 50, 800, 600}));
}

TEST(X11WindowServerRules, OwnerTitleAndProcessOfEachWindow) {
    FakeProperties desk;
    // The path ends in " (deleted)", but the owner name expected below is the plain executable
    // name, so that suffix is dropped.
    desk.executables[300] = "/usr/lib/tool/bin/Tool (deleted)";
    auto& named = desk.add(0x10, {0, 0, 10, 10}, 100);
    named.texts["WM_CLASS"] = {std::string("navigator\0Firefox\0", 18), TextType::latin1};
    named.texts["_NET_WM_NAME"] = {"Start Page \xE2\x80\x94 Browser", TextType::utf8};
    named.texts["WM_NAME"] = {"ignored", TextType::latin1};
    auto& instanceOnly = desk.add(0x11, {0, 0, 10, 10}, 200);
    instanceOnly.texts["WM_CLASS"] = {std::string("xterm\0\0", 7), TextType::latin1};
    instanceOnly.texts["WM_NAME"] = {"caf\xE9", TextType::latin1};
    desk.add(0x12, {0, 0, 10, 10}, 300);  // no WM_CLASS: the executable's name
    auto& remote = desk.add(0x13, {0, 0, 10, 10}, 400);
    remote.texts["WM_CLIENT_MACHINE"] = {"elsewhere", TextType::latin1};
    auto& sameHost = desk.add(0x14, {0, 0, 10, 10}, 500);
    sameHost.texts["WM_CLIENT_MACHINE"] = {"box.example.org", TextType::latin1};
    desk.add(0x15, {0, 0, 10, 10}).numbers["_NET_WM_PID"] = {0x80000000u};  // not a process ID
    desk.stack({0x15, 0x14, 0x13, 0x12, 0x11, 0x10});

    // From the front: 0x10 takes the class part of WM_CLASS and prefers _NET_WM_NAME to WM_NAME.
    // 0x11 has an empty class, so its instance names it, and its Latin-1 WM_NAME comes out as
    // UTF-8. 0x12 has no WM_CLASS and no title. 0x13 names another machine, so its PID is dropped.
    // 0x14's machine name starts with the local host name, so its PID stays. 0x15's value is not
    // taken as a process.
    const auto list = x11::readOnScreenWindows(desk);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 6u);
    EXPECT_EQ((*list)[0].ownerName, "Firefox");
    EXPECT_EQ((*list)[0].title, "Start Page \xE2\x80\x94 Browser");
    EXPECT_EQ((*list)[1].ownerName, "xterm");
    EXPECT_EQ((*list)[1].title, "caf\xC3\xA9");
    EXPECT_EQ((*list)[2].ownerName, "Tool");
    EXPECT_EQ((*list)[2].title, std::nullopt);
    EXPECT_EQ((*list)[3].ownerPID, std::nullopt) << "a remote client's process ID names no local process";
    EXPECT_EQ((*list)[4].ownerPID, 500);
    EXPECT_EQ((*list)[5].ownerPID, std::nullopt);
}

TEST(X11WindowServerRules, ApplicationIdentityFromWmClassThenExecutable) {
    struct Row {
        const char* name;
        std::optional<std::string> wmClass;  // raw WM_CLASS bytes
        std::string host;                    // WM_CLIENT_MACHINE, empty: none
        std::optional<std::string> identity;
        ProcessID pid;
    };
    // The identity is the lower-cased class, else the instance, else the executable's base name. A
    // part that is blank or holds a control character is passed over, so the row with a control
    // character in both parts falls to the executable. A remote window whose PID is dropped gets
    // no identity and PID 0.
    const std::vector<Row> rows = {
        {"class wins", std::string("navigator\0Firefox\0", 18), "", "firefox", 100},
        {"sandboxed application ID", std::string("nautilus\0org.gnome.Nautilus\0", 28), "",
         "org.gnome.nautilus", 100},
        {"instance when the class is empty", std::string("XTerm-Instance\0\0", 16), "", "xterm-instance",
         100},
        {"instance when there is no class part", std::string("solo", 4), "", "solo", 100},
        {"executable when WM_CLASS is missing", std::nullopt, "", "python3", 100},
        {"executable when WM_CLASS parts are blank", std::string(" \0 \0", 4), "", "python3", 100},
        {"control character: next candidate",
         std::string("a\x01"
                     "b\0Cls\x7F\0",
                     9),
         "", "python3", 100},
        {"no local process: no executable", std::nullopt, "elsewhere", std::nullopt, 0},
    };
    for (const Row& row : rows) {
        FakeProperties desk;
        desk.executables[100] = "/usr/bin/python3";
        auto& window = desk.add(0x10, {0, 0, 10, 10}, 100);
        if (row.wmClass) window.texts["WM_CLASS"] = {*row.wmClass, TextType::latin1};
        if (!row.host.empty()) window.texts["WM_CLIENT_MACHINE"] = {row.host, TextType::latin1};
        // readClientWindow gathers one window's facts, and applicationOf turns them into the
        // record the rows check.
        const auto client = x11::readClientWindow(desk, 0x10);
        ASSERT_TRUE(client) << row.name;
        const ApplicationRecord app = x11::applicationOf(desk, *client);
        EXPECT_EQ(app.bundleIdentifier, row.identity) << row.name;
        EXPECT_EQ(app.pid, row.pid) << row.name;
    }
}

// A process is named as its windows name it (the identity the per-application rules use), not by its
// executable, which for a sandboxed player or a browser differs; the executable serves only a process
// without a window.
TEST(X11WindowServerRules, ARunningProcessIsNamedLikeItsWindows) {
    FakeProperties desk;
    desk.executables[100] = "/app/bin/real-player";     // sandboxed player: class and executable differ
    desk.executables[200] = "/usr/libexec/media-helper";  // no window at all
    desk.add(0x10, {0, 0, 10, 10}, 100).texts["WM_CLASS"] = {std::string("player\0Org.Example.Player\0", 26),
                                                            TextType::latin1};
    desk.add(0x11, {0, 0, 10, 10}, 100).texts["WM_CLASS"] = {std::string("tool\0Toolbox\0", 13),
                                                            TextType::latin1};
    desk.add(0x20, {0, 0, 10, 10}, 300).texts["WM_CLASS"] = {std::string("other\0Other\0", 12),
                                                            TextType::latin1};
    // Front to back: process 300's window lies above both of process 100's, and 0x10 is 100's
    // topmost window, so 0x10's class names process 100 rather than 0x11's class.
    const std::vector<WindowNumber> frontToBack{0x20, 0x10, 0x11};
    struct Row {
        const char* name;
        ProcessID pid;
        std::optional<std::string> identity;
        std::optional<std::string> appName;
    };
    const Row rows[] = {
        {"its topmost window's class, not the executable", 100, "org.example.player", "Org.Example.Player"},
        {"no window: the executable", 200, "media-helper", "media-helper"},
        {"neither window nor executable", 400, std::nullopt, std::nullopt},
        {"no process ID", 0, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh owner cache, so no row sees facts read for an earlier one.
        x11::OwnerCache owners;
        const auto app = x11::applicationOfProcess(desk, owners, frontToBack, row.pid);
        EXPECT_EQ(app.has_value(), row.identity.has_value());
        if (!app) continue;
        EXPECT_EQ(app->pid, row.pid);
        EXPECT_EQ(app->bundleIdentifier, row.identity);
        EXPECT_EQ(app->name, row.appName);
    }
    // The same record as the player's window gives when it is frontmost.
    x11::OwnerCache owners;
    const auto front = x11::readClientWindow(desk, 0x10);
    ASSERT_TRUE(front);
    EXPECT_EQ(x11::applicationOfProcess(desk, owners, frontToBack, 100), x11::applicationOf(desk, *front));
}

TEST(X11WindowServerRules, ProcessFromTheServerWhenTheWindowDoesNotSay) {
    FakeProperties desk;
    desk.add(0x10, {0, 0, 10, 10});  // no _NET_WM_PID: a classic X tool
    desk.creators[0x10] = 700;
    desk.add(0x11, {0, 0, 10, 10}, 100);  // the window's own word comes first
    desk.creators[0x11] = 701;
    auto& remote = desk.add(0x12, {0, 0, 10, 10});  // forwarded from elsewhere: the server sees a proxy
    remote.texts["WM_CLIENT_MACHINE"] = {"elsewhere", TextType::latin1};
    desk.creators[0x12] = 702;
    desk.add(0x13, {0, 0, 10, 10});  // nobody knows
    desk.stack({0x13, 0x12, 0x11, 0x10});

    // From the front: 0x10 has no _NET_WM_PID and takes its creator 700. 0x11 keeps its own 100
    // over creator 701. 0x12 names another machine, so creator 702 is not taken. 0x13 has neither.
    const auto list = x11::readOnScreenWindows(desk);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0].ownerPID, 700);
    EXPECT_EQ((*list)[1].ownerPID, 100);
    EXPECT_EQ((*list)[2].ownerPID, std::nullopt);
    EXPECT_EQ((*list)[3].ownerPID, std::nullopt);
}

TEST(X11WindowServerRules, IdentityFromTheLeaderBeforeTheWindowsOwnClass) {
    struct Row {
        const char* name;
        std::optional<std::string> clientLeaderClass;  // nullopt: no WM_CLIENT_LEADER
        std::optional<std::string> groupLeaderClass;    // nullopt: no window group in WM_HINTS
        bool groupFlag;
        std::string identity;
        std::string ownerName;
    };
    // Both leaders can carry this program class. A second class goes to the group leader where the
    // client leader must win over it or be skipped.
    const std::string tk("paint\0Paint\0", 12);
    const std::string other("helper\0Helper\0", 14);
    const std::vector<Row> rows = {
        {"no leader: own class", std::nullopt, std::nullopt, false, "toplevel", "Toplevel"},
        {"client leader's class", tk, std::nullopt, false, "paint", "Paint"},
        {"group leader's class", std::nullopt, tk, true, "paint", "Paint"},
        {"client leader before group leader", tk, other, true, "paint", "Paint"},
        {"group flag not set: no group", std::nullopt, tk, false, "toplevel", "Toplevel"},
        {"leader without a class: the next one", std::string(), other, true, "helper", "Helper"},
        {"leader with a blank class: own class", std::string(" \0 \0", 4), std::nullopt, false, "toplevel",
         "Toplevel"},
    };
    for (const Row& row : rows) {
        FakeProperties desk;
        auto& window = desk.add(0x10, {0, 0, 10, 10}, 100);
        window.texts["WM_CLASS"] = {std::string("toplevel\0Toplevel\0", 18), TextType::latin1};
        // The client leader is not viewable, yet its class is still read. An empty string in the
        // row means a leader that has no WM_CLASS at all.
        if (row.clientLeaderClass) {
            window.numbers["WM_CLIENT_LEADER"] = {0x20};
            auto& leader = desk.add(0x20, {0, 0, 1, 1}, 100);
            leader.geometry->viewable = false;
            if (!row.clientLeaderClass->empty())
                leader.texts["WM_CLASS"] = {*row.clientLeaderClass, TextType::latin1};
        }
        if (row.groupLeaderClass) {
            // WM_HINTS as its nine words, with the flags first and the window group last. In
            // Xlib's flags, bit 6 marks the group as set and bit 0 the input field, so without bit
            // 6 the group at 0x30 is ignored.
            window.numbers["WM_HINTS"] = {row.groupFlag ? (1u << 6) | 1u : 1u, 1, 0, 0, 0, 0, 0, 0, 0x30};
            desk.add(0x30, {0, 0, 1, 1}, 100).texts["WM_CLASS"] = {*row.groupLeaderClass, TextType::latin1};
        }
        desk.stack({0x10});
        // Both the application identity and the list's owner name are checked, so the leader rule
        // must hold on both paths.
        const auto client = x11::readClientWindow(desk, 0x10);
        ASSERT_TRUE(client) << row.name;
        EXPECT_EQ(x11::applicationOf(desk, *client).bundleIdentifier, row.identity) << row.name;
        const auto list = x11::readOnScreenWindows(desk);
        ASSERT_TRUE(list && list->size() == 1) << row.name;
        EXPECT_EQ(list->front().ownerName, row.ownerName) << row.name;
    }
}

TEST(X11WindowServerRules, WithoutARunningWindowManagerTheListIsUnreadable) {
    struct Row {
        const char* name;
        std::function<void(FakeProperties&)> change;
        bool readable;
    };
    // The rows break the check rule one way each. The root's _NET_SUPPORTING_WM_CHECK must name an
    // existing window whose own property names itself. A missing window, a different name, no
    // property or window 0 each make the list unreadable.
    const std::vector<Row> rows = {
        {"manager runs", [](FakeProperties&) {}, true},
        {"check window gone", [](FakeProperties& d) { d.windows.erase(FakeProperties::kCheck); }, false},
        {"check window names another",
         [](FakeProperties& d) { d.windows[FakeProperties::kCheck].numbers["_NET_SUPPORTING_WM_CHECK"] = {0x77}; },
         false},
        {"no check property on the root",
         [](FakeProperties& d) { d.windows[FakeProperties::kRoot].numbers.erase("_NET_SUPPORTING_WM_CHECK"); },
         false},
        {"check names no window",
         [](FakeProperties& d) { d.windows[FakeProperties::kRoot].numbers["_NET_SUPPORTING_WM_CHECK"] = {0}; },
         false},
    };
    for (const Row& row : rows) {
        FakeProperties desk;
        desk.add(0x10, {0, 0, 800, 600}, 100);
        desk.stack({0x10});
        row.change(desk);
        EXPECT_EQ(x11::readOnScreenWindows(desk).has_value(), row.readable) << row.name;
    }
}

TEST(X11WindowServerRules, OwnerFactsAreReadOnceAndAgainAfterAChange) {
    FakeProperties desk;
    desk.add(0x10, {0, 0, 800, 600}, 100).texts["WM_CLASS"] = {std::string("a\0Alpha\0", 8), TextType::latin1};
    auto& beta = desk.add(0x11, {0, 0, 800, 600}, 200);
    beta.texts["WM_CLASS"] = {std::string("b\0Beta\0", 7), TextType::latin1};
    beta.texts["_NET_WM_NAME"] = {"one", TextType::utf8};
    beta.numbers["WM_CLIENT_LEADER"] = {0x20};
    desk.add(0x20, {0, 0, 1, 1}, 200).geometry->viewable = false;
    desk.stack({0x10, 0x11});
    // One cache is kept across all the reads below, so each read shows what the cache spares.
    x11::OwnerCache owners;

    // A layout list reads owners without titles, the leader once.
    auto list = x11::readOnScreenWindows(desk, desk.rootState(), owners, WindowListDetail::layout);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].ownerPID, 200);
    EXPECT_EQ((*list)[0].title, std::nullopt);
    EXPECT_EQ((*list)[0].ownerName, std::nullopt);
    // The reads go front to back, then to the leader 0x20 that 0x11 names, each read once although
    // 0x20 is not viewable. A layout read leaves names and titles out, so no titles are read.
    EXPECT_EQ(desk.ownerReads, (std::vector<WindowNumber>{0x11, 0x10, 0x20}));
    EXPECT_TRUE(desk.titleReads.empty());

    // Again: nothing is read; a full list reads the titles once.
    desk.ownerReads.clear();
    list = x11::readOnScreenWindows(desk, desk.rootState(), owners, WindowListDetail::layout);
    EXPECT_TRUE(desk.ownerReads.empty());
    // The second full read takes titles from the cache, so each window appears only once in
    // titleReads.
    list = x11::readOnScreenWindows(desk, desk.rootState(), owners, WindowListDetail::full);
    list = x11::readOnScreenWindows(desk, desk.rootState(), owners, WindowListDetail::full);
    EXPECT_EQ(desk.titleReads, (std::vector<WindowNumber>{0x11, 0x10}));
    EXPECT_EQ((*list)[0].title, "one");
    EXPECT_EQ((*list)[0].ownerName, "Beta");

    // A window whose properties changed is read again, alone.
    desk.ownerReads.clear();
    desk.windows[0x11].texts["_NET_WM_NAME"] = {"two", TextType::utf8};
    // The cache cannot see the new title by itself. forget is how a property change is made known,
    // and it drops only that window.
    list = x11::readOnScreenWindows(desk, desk.rootState(), owners, WindowListDetail::full);
    EXPECT_EQ((*list)[0].title, "one") << "kept until told of the change";
    owners.forget(0x11);
    list = x11::readOnScreenWindows(desk, desk.rootState(), owners, WindowListDetail::full);
    EXPECT_EQ((*list)[0].title, "two");
    EXPECT_EQ(desk.ownerReads, (std::vector<WindowNumber>{0x11}));

    // Windows that left the stack are dropped from the cache (with leaders nobody names any more).
    desk.stack({0x10});
    // With 0x11 gone from the stack, its entry leaves the cache, and so does its leader 0x20,
    // which no window names any more. Only 0x10 stays.
    list = x11::readOnScreenWindows(desk, desk.rootState(), owners, WindowListDetail::full);
    EXPECT_EQ(owners.size(), 1u);
}

TEST(X11WindowServerRules, KeptDeskAnswersUntilToldOfAChange) {
    using Batches = std::vector<std::vector<WindowNumber>>;
    FakeProperties desk;
    desk.add(0x10, {0, 0, 800, 600}, 100);
    desk.add(0x11, {900, 0, 400, 300}, 200);
    desk.stack({0x10, 0x11});
    // kept answers the reads instead of desk and passes on only what it no longer holds, so desk's
    // counters show what reached the properties.
    x11::DeskCache kept(desk);
    x11::OwnerCache owners;
    const auto read = [&] {
        auto list = x11::readOnScreenWindows(kept, kept.rootState(), owners, WindowListDetail::layout);
        return list ? *list : std::vector<WindowListEntry>{};
    };
    const auto fresh = [&] {
        desk.rootReads = 0;
        desk.layoutBatches.clear();
    };

    // The first read takes the root state once, and every stacked window's layout in a single
    // batch, front to back.
    EXPECT_EQ(numbersOf(read()), (std::vector<WindowNumber>{0x11, 0x10}));
    EXPECT_EQ(desk.rootReads, 1);
    EXPECT_EQ(desk.layoutBatches, (Batches{{0x11, 0x10}})) << "all stacked windows in one batch";

    // Nothing changed: nothing is read.
    fresh();
    read();
    read();
    EXPECT_EQ(desk.rootReads, 0);
    EXPECT_TRUE(desk.layoutBatches.empty());

    // A change nobody told of is not seen; told of one window's change, that window alone is read.
    desk.windows[0x10].geometry->bounds = {50, 0, 800, 600};
    // The move was not announced, so the kept bounds still answer.
    EXPECT_EQ(read()[1].bounds, (Rect{0, 0, 800, 600}));
    kept.forgetLayout(0x10);
    // After forgetLayout only 0x10 is read, and the root state is not read again.
    EXPECT_EQ(read()[1].bounds, (Rect{50, 0, 800, 600}));
    EXPECT_EQ(desk.layoutBatches, (Batches{{0x10}}));
    EXPECT_EQ(desk.rootReads, 0);

    // A structure change: every layout again, in one batch.
    fresh();
    kept.forgetLayouts();
    read();
    EXPECT_EQ(desk.layoutBatches, (Batches{{0x11, 0x10}}));

    // The root state: kept until told; then only the new window's layout is read, and the layout of a
    // window that left the stack is no longer kept.
    fresh();
    // The new window and the new stack are not seen until forgetRoot, so the old order {0x11,
    // 0x10} comes back.
    desk.add(0x12, {0, 0, 300, 200}, 300);
    desk.stack({0x11, 0x12});
    EXPECT_EQ(numbersOf(read()), (std::vector<WindowNumber>{0x11, 0x10}));
    kept.forgetRoot();
    // After forgetRoot the stack is {0x12, 0x11}. Only 0x12's layout is new, and 0x10's is
    // dropped, which leaves two kept layouts.
    EXPECT_EQ(numbersOf(read()), (std::vector<WindowNumber>{0x12, 0x11}));
    EXPECT_EQ(desk.rootReads, 1);
    EXPECT_EQ(desk.layoutBatches, (Batches{{0x12}}));
    EXPECT_EQ(kept.layoutCount(), 2u);

    // A stacked window that does not exist is remembered as such: not asked for at every read.
    fresh();
    desk.stack({0x11, 0x12, 0x13});
    kept.forgetRoot();
    // 0x13 is stacked but does not exist. It is asked for once and left out of the list, and the
    // second read asks for nothing.
    EXPECT_EQ(numbersOf(read()), (std::vector<WindowNumber>{0x12, 0x11}));
    read();
    EXPECT_EQ(desk.layoutBatches, (Batches{{0x13}}));
    // Created after all (a window number used again): told, it is read.
    desk.add(0x13, {0, 0, 300, 200}, 300);
    // A reused number needs a forgetLayout. After it the new window is read and listed on top.
    kept.forgetLayout(0x13);
    EXPECT_EQ(numbersOf(read()), (std::vector<WindowNumber>{0x13, 0x12, 0x11}));
}

TEST(X11WindowServerRules, ActivationEventsFollowTheApplication) {
    using E = WorkspaceEvent;
    using Owner = x11::FocusOwner;
    struct Row {
        const char* name;
        std::optional<Owner> before;
        std::optional<Owner> after;
        std::vector<E> events;
    };
    // Owners are compared by process when both have one and by window when neither has. A change
    // of process gives deactivated and then activated. Windows of one process give nothing. A
    // window that gains or loses its process counts as a switch, even when it is the same window.
    const std::vector<Row> rows = {
        {"nothing to nothing", std::nullopt, std::nullopt, {}},
        {"first application", std::nullopt, Owner{100, 0x10}, {E::applicationActivated}},
        {"to the desktop", Owner{100, 0x10}, std::nullopt, {E::applicationDeactivated}},
        {"another application",
         Owner{100, 0x10},
         Owner{200, 0x20},
         {E::applicationDeactivated, E::applicationActivated}},
        {"another window of the same application", Owner{100, 0x10}, Owner{100, 0x11}, {}},
        {"windows without process: by window",
         Owner{std::nullopt, 0x10},
         Owner{std::nullopt, 0x11},
         {E::applicationDeactivated, E::applicationActivated}},
        {"same window without process", Owner{std::nullopt, 0x10}, Owner{std::nullopt, 0x10}, {}},
        {"process to no process",
         Owner{100, 0x10},
         Owner{std::nullopt, 0x10},
         {E::applicationDeactivated, E::applicationActivated}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(x11::activationEvents(row.before, row.after), row.events) << row.name;
}

TEST(X11WindowServerAccessibility, AlwaysTrustedWithoutPrompt) {
    // isTrusted holds both before and after requestTrust, which itself reports success.
    X11Accessibility accessibility;
    EXPECT_TRUE(accessibility.isTrusted());
    EXPECT_TRUE(accessibility.requestTrust());
    EXPECT_TRUE(accessibility.isTrusted());
}

// --- the real backend on a private Xvfb ---

class X11WindowServerXvfb : public ::testing::Test {
  protected:
    // Values written into _NET_WM_PID for the editor's and the browser's windows.
    static constexpr ProcessID kEditor = 4101;
    static constexpr ProcessID kBrowser = 4102;

    void SetUp() override {
        std::string error;
        // A 1600x1200 screen fits the layout below: the panel spans the bottom 40 rows, with the
        // editor at the left and the browser at the right.
        xvfb_ = fakes::XvfbServer::start(&error, "1600x1200x24");
        if (!xvfb_) FAIL() << "no Xvfb (scripts/setup.sh installs it): " << error;
        desk_ = fakes::XvfbServer2Desk::open(xvfb_->displayName());
        ASSERT_TRUE(desk_);
        const ::Window root = desk_->root();
        // Desktop 0 of two is current. Windows with no _NET_WM_DESKTOP are listed whichever
        // desktop is current, as the desktop row of KeptStateFollowsTheDesk shows.
        desk_->setCardinals(root, "_NET_CURRENT_DESKTOP", {0});
        desk_->setCardinals(root, "_NET_NUMBER_OF_DESKTOPS", {2});
        // The window manager's own window, naming itself: the window manager runs.
        wmCheck_ = desk_->announceWindowManager();

        // The frame extents make the editor's listed bounds {96, 92, 648, 512}: 4 to the left and
        // 28 on top are subtracted from its position, and 4 + 4 and 28 + 4 are added to its size.
        editor_ = desk_->createWindow({100, 120, 640, 480});
        desk_->setCardinals(editor_, "_NET_WM_PID", {kEditor});
        desk_->setWmClass(editor_, "editor", "Editor");
        desk_->setText(editor_, "_NET_WM_NAME", "UTF8_STRING", "notes.txt \xE2\x80\x94 Editor");
        desk_->setCardinals(editor_, "_NET_FRAME_EXTENTS", {4, 4, 28, 4});
        desk_->setAtoms(editor_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});

        editorDialog_ = desk_->createWindow({300, 300, 200, 100});
        desk_->setCardinals(editorDialog_, "_NET_WM_PID", {kEditor});
        desk_->setWmClass(editorDialog_, "editor", "Editor");
        desk_->setAtoms(editorDialog_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});

        // The browser has only the older WM_NAME title, of type STRING.
        browser_ = desk_->createWindow({800, 0, 800, 1160});
        desk_->setCardinals(browser_, "_NET_WM_PID", {kBrowser});
        desk_->setWmClass(browser_, "navigator", "Browser");
        desk_->setText(browser_, "WM_NAME", "STRING", "Start");

        // The panel has no _NET_WM_PID, so the X server gives its process: this test's connection.
        panel_ = desk_->createWindow({0, 1160, 1600, 40});
        desk_->setAtoms(panel_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});

        // Left unmapped, so the manager lists it but it is not shown until mapped.
        minimised_ = desk_->createWindow({0, 0, 300, 300}, /*map=*/false);
        desk_->setCardinals(minimised_, "_NET_WM_PID", {kBrowser});

        // The two lists differ in order. applicationWindows follows the client list, while the
        // window list follows the stacking list from the top, so editorDialog_ comes before
        // editor_ there although it is listed after it here.
        desk_->setWindows(root, "_NET_CLIENT_LIST", {editor_, browser_, panel_, minimised_, editorDialog_});
        desk_->setWindows(root, "_NET_CLIENT_LIST_STACKING",
                          {panel_, minimised_, browser_, editor_, editorDialog_});
        desk_->setWindows(root, "_NET_ACTIVE_WINDOW", {editor_});
        desk_->sync();

        // With manual event reading there is no reader thread, so tests bring in the query
        // connection's events themselves through catchUp and readEvents.
        server_ = X11WindowServer::connect(rt_.mainStrand(), xvfb_->displayName(),
                                           X11WindowServer::EventReading::manual);
        ASSERT_TRUE(server_);
    }

    void TearDown() override { server_.reset(); }

    void activate(::Window window) {
        desk_->setWindows(desk_->root(), "_NET_ACTIVE_WINDOW", {window});
        settle();
    }

    // The changes made so far have reached the server's query connection: what the first poll after
    // their events arrived sees.
    void settle() {
        desk_->sync();
        server_->catchUp();
    }

    // Reads the server's events (bounded waits on its socket) until `done` holds.
    bool pumpUntil(const std::function<bool()>& done) {
        // The deadline runs on the steady clock, not on the virtual runtime's time.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            // Jobs already posted run before the check, so a condition that queued deliveries
            // satisfy ends the loop without waiting.
            rt_.runUntilIdle();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Waits for events on the server's socket for at most the time left, then loops to run
            // what they posted.
            server_->readEvents(left);
        }
    }

    rt::VirtualRuntime rt_;
    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::unique_ptr<fakes::XvfbServer2Desk> desk_;
    std::unique_ptr<X11WindowServer> server_;
    ::Window editor_ = 0, editorDialog_ = 0, browser_ = 0, panel_ = 0, minimised_ = 0, wmCheck_ = 0;
    // Windows without _NET_WM_PID belong, as far as the X server knows, to this test's own connection.
    const ProcessID testProcess_ = static_cast<ProcessID>(::getpid());
};

TEST_F(X11WindowServerXvfb, ListsMappedClientsFrontToBack) {
    // Stacking from the bottom is panel, minimised, browser, editor, dialog. Reversed and without
    // the unmapped window, that gives dialog, editor, browser, panel.
    const auto list = server_->onScreenWindows(WindowListDetail::full);
    ASSERT_TRUE(list);
    ASSERT_EQ(numbersOf(*list),
              (std::vector<WindowNumber>{
                  static_cast<WindowNumber>(editorDialog_), static_cast<WindowNumber>(editor_),
                  static_cast<WindowNumber>(browser_), static_cast<WindowNumber>(panel_)}));
    const WindowListEntry& editor = (*list)[1];
    EXPECT_EQ(editor.ownerPID, kEditor);
    EXPECT_EQ(editor.ownerName, "Editor");
    EXPECT_EQ(editor.title, "notes.txt \xE2\x80\x94 Editor");
    EXPECT_EQ(editor.layer, kNormalWindowLayer);
    EXPECT_EQ(editor.bounds, (Rect{96, 92, 648, 512}));
    EXPECT_EQ((*list)[0].layer, kNormalWindowLayer) << "dialogs are application windows";
    EXPECT_EQ((*list)[2].title, "Start");
    EXPECT_EQ((*list)[3].layer, x11::kDockLayer);
    EXPECT_EQ((*list)[3].ownerPID, testProcess_) << "no _NET_WM_PID: the creating client's process";
}

TEST_F(X11WindowServerXvfb, LayoutListCarriesNoNames) {
    // The layout detail still carries the bounds and the owner process. Only names and titles stay
    // empty.
    const auto list = server_->onScreenWindows(WindowListDetail::layout);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[1].ownerPID, kEditor);
    EXPECT_EQ((*list)[1].bounds, (Rect{96, 92, 648, 512}));
    EXPECT_EQ((*list)[1].ownerName, std::nullopt);
    EXPECT_EQ((*list)[1].title, std::nullopt);
}

TEST_F(X11WindowServerXvfb, SecondaryWindowCarriesItsLeadersIdentity) {
    // A Tk program: a hidden leader with the program's class, a secondary window of class "Toplevel",
    // neither with a process ID.
    const ::Window leader = desk_->createWindow({0, 0, 1, 1}, /*map=*/false);
    desk_->setWmClass(leader, "paint", "Paint");
    const ::Window secondary = desk_->createWindow({50, 60, 300, 200});
    desk_->setWmClass(secondary, "palette", "Toplevel");
    // WM_CLIENT_LEADER points the secondary window at the hidden leader, whose class then names
    // it.
    desk_->setWindows(secondary, "WM_CLIENT_LEADER", {leader});
    // Added at the top of the stacking list, so it is the front window once active.
    desk_->setWindows(desk_->root(), "_NET_CLIENT_LIST_STACKING",
                      {panel_, minimised_, browser_, editor_, editorDialog_, secondary});
    activate(secondary);

    const auto list = server_->onScreenWindows(WindowListDetail::full);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front().windowNumber, secondary);
    EXPECT_EQ(list->front().ownerName, "Paint");
    // Neither window has a _NET_WM_PID, so the process is the creating client's, which is this
    // test's.
    EXPECT_EQ(list->front().ownerPID, testProcess_);
    const auto app = server_->frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, "paint");
    EXPECT_EQ(app->pid, testProcess_);
}

TEST_F(X11WindowServerXvfb, ChangedPropertiesAreReadAgain) {
    auto list = server_->onScreenWindows(WindowListDetail::full);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[2].title, "Start");
    // After the first full list, four owners are kept, as many as there are listed windows.
    EXPECT_EQ(server_->cachedOwnerCount(), 4u);

    desk_->setText(browser_, "WM_NAME", "STRING", "Search results");
    desk_->setWmClass(browser_, "navigator", "Navigator");
    // settle brings the property-change events to the server, so the next list reads the changed
    // title and class.
    settle();
    list = server_->onScreenWindows(WindowListDetail::full);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[2].title, "Search results");
    EXPECT_EQ((*list)[2].ownerName, "Navigator");

    // A destroyed window that the manager still lists is dropped from the cache.
    XDestroyWindow(desk_->display(), editorDialog_);
    settle();
    list = server_->onScreenWindows(WindowListDetail::full);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 3u);
    // The destroyed dialog leaves both the list and the owner cache.
    EXPECT_EQ(server_->cachedOwnerCount(), 3u);
}

TEST_F(X11WindowServerXvfb, ListUnavailableOnceTheWindowManagerIsGone) {
    ASSERT_TRUE(server_->onScreenWindows(WindowListDetail::full));
    // The window manager dies: its check window goes, its last lists stay on the root window.
    XDestroyWindow(desk_->display(), wmCheck_);
    settle();
    EXPECT_EQ(server_->onScreenWindows(WindowListDetail::full), std::nullopt);
    EXPECT_EQ(server_->onScreenWindows(WindowListDetail::layout), std::nullopt);
    EXPECT_EQ(server_->frontmostApplication(), std::nullopt);
    EXPECT_FALSE(server_->activateApplication(kEditor));
    EXPECT_EQ(server_->applicationWindows(kEditor), std::nullopt);

    // A new window manager starts.
    desk_->announceWindowManager();
    // Announcing again makes a new check window that names itself, and the list becomes readable
    // once that change is read.
    settle();
    EXPECT_TRUE(server_->onScreenWindows(WindowListDetail::full));
}

TEST_F(X11WindowServerXvfb, WithoutWindowManagerHintsTheListIsUnreadable) {
    // Only the stacking list is removed and the check window stays, so the missing stack alone
    // makes the list unreadable.
    XDeleteProperty(desk_->display(), desk_->root(), desk_->atom("_NET_CLIENT_LIST_STACKING"));
    settle();
    EXPECT_EQ(server_->onScreenWindows(WindowListDetail::full), std::nullopt);
}

TEST_F(X11WindowServerXvfb, DestroyedWindowStillListedIsSkipped) {
    // The dialog is still in _NET_CLIENT_LIST_STACKING but no longer exists, so it is skipped and
    // the editor leads the list.
    XDestroyWindow(desk_->display(), editorDialog_);
    settle();
    const auto list = server_->onScreenWindows(WindowListDetail::full);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 3u);
    EXPECT_EQ(list->front().windowNumber, editor_);
}

// The polls of an unchanged desk (the window list, the frontmost application and its frame, a running
// application) are answered from what the server keeps: no request waits for the X server.
TEST_F(X11WindowServerXvfb, PollsOfAnUnchangedDeskAskTheServerNothing) {
    const auto poll = [&] {
        EXPECT_TRUE(server_->onScreenWindows(WindowListDetail::layout));
        EXPECT_TRUE(server_->onScreenWindows(WindowListDetail::full));
        EXPECT_TRUE(server_->frontmostApplication());
        EXPECT_EQ(server_->focusedWindowFrame(kEditor), (Rect{96, 92, 648, 512}));
        EXPECT_TRUE(server_->runningApplication(kBrowser));
    };
    // The first poll fills what the server keeps. The count of waits after it is the baseline.
    poll();
    const std::size_t waits = server_->serverWaits();
    for (int i = 0; i < 10; ++i) {
        poll();
        // Ten steps of 500 ms of virtual time, 5 s in all, ask the X server nothing.
        rt_.advance(500ms);
    }
    EXPECT_EQ(server_->serverWaits(), waits);

    // What the window manager might not have announced is read again once the trust runs out: once.
    rt_.advance(X11WindowServer::kLongestTrust);
    // After a full kLongestTrust every kept answer has outlived its trust. This poll reads again,
    // and the poll after it does not.
    poll();
    const std::size_t reread = server_->serverWaits();
    EXPECT_GT(reread, waits);
    poll();
    EXPECT_EQ(server_->serverWaits(), reread);
}

// Each change of the desk reaches the next poll through the events the query connection is sent; the
// poll after it reads what changed, and the one after that nothing again. The rows build on each other.
TEST_F(X11WindowServerXvfb, KeptStateFollowsTheDesk) {
    Display* x = desk_->display();
    // A frame, as a reparenting window manager puts around a client.
    const ::Window frame = desk_->createWindow({1000, 600, 400, 300});
    // A window on another desktop: stacked, never listed so far.
    const ::Window elsewhere = desk_->createWindow({40, 40, 500, 400});
    desk_->setCardinals(elsewhere, "_NET_WM_DESKTOP", {1});
    desk_->setWindows(desk_->root(), "_NET_CLIENT_LIST_STACKING",
                      {elsewhere, panel_, minimised_, browser_, editor_, editorDialog_});
    // settle comes before the first read below, so the setup changes are not counted against any
    // row.
    settle();
    const auto find = [](const std::vector<WindowListEntry>& list, ::Window window) -> const WindowListEntry* {
        for (const auto& entry : list)
            if (entry.windowNumber == window) return &entry;
        return nullptr;
    };
    // Each helper reads a layout list. A window missing from it, or an unreadable list, gives
    // nullopt.
    const auto boundsOf = [&](::Window window) -> std::optional<Rect> {
        const auto list = server_->onScreenWindows(WindowListDetail::layout);
        if (!list) return std::nullopt;
        const auto* entry = find(*list, window);
        return entry ? std::optional<Rect>(entry->bounds) : std::nullopt;
    };
    const auto layerOf = [&](::Window window) -> std::optional<int> {
        const auto list = server_->onScreenWindows(WindowListDetail::layout);
        const auto* entry = list ? find(*list, window) : nullptr;
        return entry ? std::optional<int>(entry->layer) : std::nullopt;
    };
    const auto order = [&] {
        const auto list = server_->onScreenWindows(WindowListDetail::layout);
        return list ? numbersOf(*list) : std::vector<WindowNumber>{};
    };
    const auto w = [](::Window window) { return static_cast<WindowNumber>(window); };
    struct Row {
        const char* name;
        std::function<void()> change;
        std::function<bool()> seen;
    };
    // Worked bounds: moving the editor to 200, 220 lists it at 196, 192 after its extents. The
    // browser, put into the frame at 1000, 600 at offset 10, 20, lists at 1010, 620, and at 910,
    // 520 once the frame moves to 900, 500. An unmapped frame hides its child although the child
    // itself stays mapped.
    const std::vector<Row> rows = {
        {"a window moved",
         [&] { XMoveWindow(x, editor_, 200, 220); },
         [&] { return boundsOf(editor_) == Rect{196, 192, 648, 512}; }},
        {"a window resized",
         [&] { XResizeWindow(x, browser_, 700, 1000); },
         [&] { return boundsOf(browser_) == Rect{800, 0, 700, 1000}; }},
        {"a window put in a frame",
         [&] { XReparentWindow(x, browser_, frame, 10, 20); },
         [&] { return boundsOf(browser_) == Rect{1010, 620, 700, 1000}; }},
        {"the framed window resized",
         [&] { XResizeWindow(x, browser_, 600, 900); },
         [&] { return boundsOf(browser_) == Rect{1010, 620, 600, 900}; }},
        {"a window never listed comes to this desktop",
         [&] { desk_->setCardinals(elsewhere, "_NET_WM_DESKTOP", {0}); },
         [&] { return boundsOf(elsewhere) == Rect{40, 40, 500, 400}; }},
        {"its frame moved",
         [&] { XMoveWindow(x, frame, 900, 500); },
         [&] { return boundsOf(browser_) == Rect{910, 520, 600, 900}; }},
        {"its frame unmapped (hidden)",
         [&] { XUnmapWindow(x, frame); },
         [&] { return !boundsOf(browser_) && boundsOf(editor_); }},
        {"a window unmapped", [&] { XUnmapWindow(x, editorDialog_); },
         [&] { return !boundsOf(editorDialog_) && boundsOf(editor_); }},
        {"a window mapped", [&] { XMapWindow(x, minimised_); }, [&] { return boundsOf(minimised_).has_value(); }},
        {"a window kept above the others",
         [&] { desk_->setAtoms(editor_, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE"}); },
         [&] { return layerOf(editor_) == x11::kFloatingLayer; }},
        {"its state back to normal, then fullscreen",
         [&] {
             // Fullscreen replaces the above state, so the layer is normal again, and zero extents
             // make the listed bounds equal to the geometry.
             desk_->setAtoms(editor_, "_NET_WM_STATE", {"_NET_WM_STATE_FULLSCREEN"});
             desk_->setCardinals(editor_, "_NET_FRAME_EXTENTS", {0, 0, 0, 0});
             XMoveResizeWindow(x, editor_, 0, 0, 1600, 1200);
         },
         [&] { return layerOf(editor_) == kNormalWindowLayer && boundsOf(editor_) == Rect{0, 0, 1600, 1200}; }},
        {"a window sent to another desktop",
         [&] { desk_->setCardinals(minimised_, "_NET_WM_DESKTOP", {1}); },
         [&] { return !boundsOf(minimised_) && boundsOf(editor_); }},
        {"the stacking order changed",
         [&] { desk_->setWindows(desk_->root(), "_NET_CLIENT_LIST_STACKING", {editor_, panel_, minimised_}); },
         [&] { return order() == std::vector<WindowNumber>{w(panel_), w(editor_)}; }},
        {"the current desktop changed",
         [&] { desk_->setCardinals(desk_->root(), "_NET_CURRENT_DESKTOP", {1}); },
         [&] { return order() == std::vector<WindowNumber>{w(minimised_), w(panel_), w(editor_)}; }},
        {"another window active",
         [&] { desk_->setWindows(desk_->root(), "_NET_ACTIVE_WINDOW", {minimised_}); },
         [&] {
             // minimised_ was mapped in an earlier row and belongs to kBrowser. It has no frame
             // extents, so its frame is its geometry.
             const auto app = server_->frontmostApplication();
             return app && app->pid == kBrowser && server_->focusedWindowFrame(kBrowser) == Rect{0, 0, 300, 300};
         }},
    };
    // One full read first fills what the server keeps, so each row measures only its own change.
    ASSERT_TRUE(server_->onScreenWindows(WindowListDetail::full));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // For each row: the change, then settle so that its events arrive, then a check that must
        // reach the X server, and a repeat that must not.
        row.change();
        settle();
        const std::size_t before = server_->serverWaits();
        EXPECT_TRUE(row.seen());
        const std::size_t read = server_->serverWaits();
        EXPECT_GT(read, before) << "the change was read";
        EXPECT_TRUE(row.seen());
        EXPECT_EQ(server_->serverWaits(), read) << "and kept";
    }
}

TEST_F(X11WindowServerXvfb, FrontmostApplicationAndFocusedFrame) {
    const auto app = server_->frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->pid, kEditor);
    EXPECT_EQ(app->bundleIdentifier, "editor");
    EXPECT_EQ(app->name, "Editor");
    EXPECT_EQ(server_->focusedWindowFrame(kEditor), (Rect{96, 92, 648, 512}));
    // Only the frontmost application's process has a focused frame, and the browser is not
    // frontmost.
    EXPECT_EQ(server_->focusedWindowFrame(kBrowser), std::nullopt);
    // No overview source has been set in this fixture, and the flag reads false.
    EXPECT_FALSE(server_->isOverviewShowing());

    // None clears _NET_ACTIVE_WINDOW, which leaves no frontmost application and no focused frame.
    activate(None);
    EXPECT_EQ(server_->frontmostApplication(), std::nullopt);
    EXPECT_EQ(server_->focusedWindowFrame(kEditor), std::nullopt);
}

TEST_F(X11WindowServerXvfb, ARunningApplicationIsNamedAsWhenItIsFrontmost) {
    // Asked while the editor is frontmost, the browser gets the same record that
    // frontmostApplication gives once the browser is active.
    const auto browser = server_->runningApplication(kBrowser);
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->bundleIdentifier, "browser");
    activate(browser_);
    EXPECT_EQ(server_->frontmostApplication(), browser);
    // No process can have this PID: the kernel's PIDs stay below its highest possible pid_max (2^22).
    constexpr ProcessID kNoSuchProcess = 4194304;
    EXPECT_EQ(server_->runningApplication(kNoSuchProcess), std::nullopt) << "no window and no such process";
}

// The overview flag comes from the shell on the session bus (here a fake shell on a private bus).
TEST_F(X11WindowServerXvfb, OverviewFromTheShellOnTheSessionBus) {
    std::string error;
    auto bus = fakes::DbusDaemon::start(&error);
    ASSERT_TRUE(bus) << error;
    fakes::FakeShell shell(bus->address());
    auto connection = DbusConnection::openAddress(bus->address(), &error);
    ASSERT_TRUE(connection) << error;
    DbusConnection& overviewBus = *connection;
    ShellOverview overview(std::move(connection));
    server_->setOverviewSource([&overview] { return overview.isShowing(); });
    EXPECT_FALSE(server_->isOverviewShowing());
    shell.setOverviewActive(true);
    // drain handles the messages waiting on that connection, so the shell's change has reached
    // ShellOverview before the flag is read.
    fakes::drain(overviewBus);
    EXPECT_TRUE(server_->isOverviewShowing());
    shell.setOverviewActive(false);
    fakes::drain(overviewBus);
    EXPECT_FALSE(server_->isOverviewShowing());
    // The source is cleared because its lambda holds a reference to overview, a local that ends
    // before the server does.
    server_->setOverviewSource({});
}

TEST_F(X11WindowServerXvfb, ActiveWindowWithoutProcessPropertyGetsItsClientsProcess) {
    // A window without _NET_WM_PID, made on the test's connection, so the X server names this
    // test's process as its owner.
    const ::Window legacy = desk_->createWindow({10, 10, 300, 200});
    desk_->setWmClass(legacy, "xclock", "XClock");
    activate(legacy);
    const auto app = server_->frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->pid, testProcess_);
    EXPECT_EQ(app->bundleIdentifier, "xclock");
    EXPECT_EQ(server_->focusedWindowFrame(testProcess_), (Rect{10, 10, 300, 200}));
    // Process 0 names no application to activate, even while a frontmost window exists.
    EXPECT_FALSE(server_->activateApplication(0));
}

TEST_F(X11WindowServerXvfb, RemoteWindowWithoutProcessIsAnApplicationOfUnknownProcess) {
    const ::Window remote = desk_->createWindow({10, 10, 300, 200});
    desk_->setWmClass(remote, "xclock", "XClock");
    // A client machine other than the local host keeps the creating client from being taken as the
    // process. The PID is therefore 0, while the identity still comes from WM_CLASS.
    desk_->setText(remote, "WM_CLIENT_MACHINE", "STRING", "elsewhere.example.org");
    activate(remote);
    const auto app = server_->frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->pid, 0);
    EXPECT_EQ(app->bundleIdentifier, "xclock");
    // Process 0 still matches the frontmost window's frame.
    EXPECT_EQ(server_->focusedWindowFrame(0), (Rect{10, 10, 300, 200}));
    EXPECT_FALSE(server_->activateApplication(0));
}

TEST_F(X11WindowServerXvfb, ActivationEventsOnTheDeliveryStrand) {
    std::vector<WorkspaceEvent> seen;
    const auto token = server_->addWorkspaceObserver([&](WorkspaceEvent event) { seen.push_back(event); });
    ASSERT_NE(token, WindowServer::kInvalidObserver);

    // From the editor to the browser the process changes, which gives deactivated and then
    // activated.
    activate(browser_);
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<WorkspaceEvent>{WorkspaceEvent::applicationDeactivated,
                                                 WorkspaceEvent::applicationActivated}));

    // Focus between windows of one application says nothing; the desktop switch after it shows that the
    // change was read.
    seen.clear();
    // Editor to dialog stays within one process, so only the browser-to-editor switch reports. The
    // desktop change after it shows that the second activation was read and produced nothing.
    activate(editor_);
    activate(editorDialog_);
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 2; }));
    desk_->setCardinals(desk_->root(), "_NET_CURRENT_DESKTOP", {1});
    desk_->sync();
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 3; }));
    EXPECT_EQ(seen, (std::vector<WorkspaceEvent>{WorkspaceEvent::applicationDeactivated,
                                                 WorkspaceEvent::applicationActivated,
                                                 WorkspaceEvent::activeSpaceChanged}));

    seen.clear();
    // No active window gives deactivated only.
    activate(None);
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, (std::vector<WorkspaceEvent>{WorkspaceEvent::applicationDeactivated}));
}

TEST_F(X11WindowServerXvfb, RemovedObserverIsNotCalledForQueuedEvents) {
    int removedCalls = 0;
    std::vector<WorkspaceEvent> kept;
    const auto removed = server_->addWorkspaceObserver([&](WorkspaceEvent) { ++removedCalls; });
    server_->addWorkspaceObserver([&](WorkspaceEvent event) { kept.push_back(event); });

    activate(browser_);
    // Read and post, but do not run the strand yet.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (rt_.pendingJobs() == 0 && std::chrono::steady_clock::now() < deadline) server_->readEvents(1s);
    // Only reading happened above, and the strand never ran, so the delivery is still a queued job
    // here.
    ASSERT_GT(rt_.pendingJobs(), 0u);
    // The observer is removed while its delivery is queued. The job must skip it and still bring
    // both events to the other observer.
    server_->removeObserver(removed);
    server_->removeObserver(9999);  // unknown: nothing happens
    rt_.runUntilIdle();
    EXPECT_EQ(removedCalls, 0);
    EXPECT_EQ(kept.size(), 2u);
}

TEST_F(X11WindowServerXvfb, AnObserverMayDestroyTheServerWhileEventsAreDelivered) {
    std::vector<WorkspaceEvent> seen;
    server_->addWorkspaceObserver([&](WorkspaceEvent event) {
        seen.push_back(event);
        server_.reset();
    });
    server_->addWorkspaceObserver([&](WorkspaceEvent event) { seen.push_back(event); });

    // From the editor to the browser: one job delivers deactivated, then activated; the first observer
    // ends the server at the first of them, and nothing is delivered after that.
    activate(browser_);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (rt_.pendingJobs() == 0 && std::chrono::steady_clock::now() < deadline) server_->readEvents(1s);
    ASSERT_GT(rt_.pendingJobs(), 0u);
    // Running the job calls the first observer, which resets server_. Neither the second observer
    // nor the activated event runs after that.
    rt_.runUntilIdle();
    EXPECT_FALSE(server_);
    EXPECT_EQ(seen, (std::vector<WorkspaceEvent>{WorkspaceEvent::applicationDeactivated}));
}

TEST_F(X11WindowServerXvfb, ApplicationWindowsAndRaising) {
    const auto windows = server_->applicationWindows(kEditor);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 2u);
    EXPECT_EQ((*windows)[0].handle, editor_) << "in the client list's order";
    EXPECT_EQ((*windows)[0].frame, (Rect{96, 92, 648, 512}));
    EXPECT_EQ((*windows)[1].handle, editorDialog_);
    // An unknown process has an empty window list, unlike a lost desk, which gives nullopt.
    EXPECT_EQ(server_->applicationWindows(9999), std::vector<ApplicationWindow>{});

    // Redirecting the root makes requests aimed at its children arrive at the desk as events, so
    // the test sees the message and the raise that raiseWindow sends.
    desk_->redirectRoot();
    ASSERT_TRUE(server_->raiseWindow(kEditor, editor_));
    const auto message = desk_->waitForEvent([&](const XEvent& event) {
        return event.type == ClientMessage && event.xclient.message_type == desk_->atom("_NET_ACTIVE_WINDOW");
    });
    ASSERT_TRUE(message);
    EXPECT_EQ(message->xclient.window, editor_);
    EXPECT_EQ(message->xclient.data.l[0], 2) << "source indication: pager";
    const auto raise = desk_->waitForEvent([&](const XEvent& event) {
        return event.type == ConfigureRequest && event.xconfigurerequest.window == editor_ &&
               (event.xconfigurerequest.value_mask & CWStackMode) && event.xconfigurerequest.detail == Above;
    });
    EXPECT_TRUE(raise) << "XRaiseWindow as the fallback";

    EXPECT_FALSE(server_->raiseWindow(kBrowser, editor_)) << "not that application's window";
    EXPECT_FALSE(server_->raiseWindow(kEditor, 0x7FFFFF)) << "not a managed window";
    // A window number beyond 32 bits cannot be an X window ID and is refused.
    EXPECT_FALSE(server_->raiseWindow(kEditor, std::uint64_t{1} << 40));
}

TEST_F(X11WindowServerXvfb, ActivatingAnApplicationActivatesItsTopmostVisibleWindow) {
    desk_->redirectRoot();
    ASSERT_TRUE(server_->activateApplication(kBrowser));  // its minimised window is below: the mapped one
    const auto message = desk_->waitForEvent([&](const XEvent& event) {
        return event.type == ClientMessage && event.xclient.message_type == desk_->atom("_NET_ACTIVE_WINDOW");
    });
    ASSERT_TRUE(message);
    EXPECT_EQ(message->xclient.window, browser_);

    // For the editor, the dialog is the topmost visible window, because it is stacked above the
    // editor.
    ASSERT_TRUE(server_->activateApplication(kEditor));
    const auto second = desk_->waitForEvent([&](const XEvent& event) {
        return event.type == ClientMessage && event.xclient.message_type == desk_->atom("_NET_ACTIVE_WINDOW");
    });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->xclient.window, editorDialog_);

    EXPECT_FALSE(server_->activateApplication(9999));
    // An unknown process and a negative one are both refused.
    EXPECT_FALSE(server_->activateApplication(-1));
}

TEST_F(X11WindowServerXvfb, ServerGoingAwayLeavesAnUnreadableDesk) {
    // The desk's connection closes first and then the X server stops, which breaks the server's
    // connection.
    desk_.reset();
    xvfb_->stop();
    EXPECT_EQ(server_->onScreenWindows(WindowListDetail::full), std::nullopt);
    EXPECT_EQ(server_->frontmostApplication(), std::nullopt);
    EXPECT_EQ(server_->focusedWindowFrame(kEditor), std::nullopt);
    EXPECT_FALSE(server_->activateApplication(kEditor));
    EXPECT_FALSE(server_->raiseWindow(kEditor, editor_));
    EXPECT_EQ(server_->applicationWindows(kEditor), std::nullopt);
    // Reading events on the broken connection returns false.
    EXPECT_FALSE(server_->readEvents(100ms));
}

TEST(X11WindowServerConnect, RefusesAnEmptyOrUnreachableDisplay) {
    rt::VirtualRuntime rt;
    // Both an empty display name and a display that no test started give nullptr.
    EXPECT_EQ(X11WindowServer::connect(rt.mainStrand(), ""), nullptr);
    EXPECT_EQ(X11WindowServer::connect(rt.mainStrand(), ":65000"), nullptr);
}

}  // namespace
}  // namespace halvane::platform
