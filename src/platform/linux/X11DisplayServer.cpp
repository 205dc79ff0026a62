/*
 * Keeps the list of one X server's displays up to date and tells observers how it changed. open()
 * makes two connections to the display: events_ belongs to a reader thread that waits on its
 * socket and on an eventfd, and requests_ serves pointer queries from other threads without
 * waiting behind it. On a relevant RandR event or root ConfigureNotify, the reader reads the raw
 * layout (readLayout), turns it into a Snapshot with stable IDs (buildSnapshot), diffs it against
 * the last one (changes) and posts the result to the strand (deliver). Snapshots are immutable and
 * swapped under mutex_, so a query keeps its own copy while a refresh replaces it. When the server
 * goes away, an empty snapshot reports every display removed.
 */
#include "platform/linux/X11DisplayServer.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <limits>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/DisplayIdentity.hpp"
#include "platform/Edid.hpp"
#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

const rt::Log& log() {
    static const rt::Log instance("displays");
    return instance;
}

// How many times refresh() reads the layout when a read hit an X error; after the last attempt the
// layout from that read is used anyway.
constexpr int kLayoutReadAttempts = 3;

// Longest EDID read from an output property: 256 blocks of 128 bytes, in 32-bit units.
constexpr long kMaxEdidLongs = 256 * 128 / 4;

// A change carrying any of these also gets desktopShapeChanged in changes(); mirror, unMirror and
// setMain alone do not.
constexpr std::uint32_t kShapeFlags = DisplayChange::added | DisplayChange::removed | DisplayChange::enabled |
                                      DisplayChange::disabled | DisplayChange::moved | DisplayChange::setMode;

// A connector-type name followed by nothing, a digit or '-' ("eDP", "eDP1", "eDP-1").
bool hasTypePrefix(std::string_view name, std::string_view type, bool ignoreCase) {
    // Examples with type "LVDS": "LVDS" and "LVDS1" match; "LVDSX" and "LVD" do not.
    if (name.size() < type.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        const char a = name[i];
        const char b = type[i];
        // The cast to unsigned char is needed because std::tolower on a negative char value is
        // undefined.
        if (ignoreCase ? std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b))
                       : a != b) {
            return false;
        }
    }
    if (name.size() == type.size()) return true;
    const char next = name[type.size()];
    return next == '-' || std::isdigit(static_cast<unsigned char>(next));
}

bool sameOrigin(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y;
}

bool sameSize(const Rect& a, const Rect& b) {
    return a.width == b.width && a.height == b.height;
}

// The main display is the front entry, and only while it is active. buildSnapshot puts the main
// monitor first and keeps active entries in front, so this holds.
bool isMain(const X11DisplayServer::Snapshot& snapshot, DisplayID id) {
    return !snapshot.displays.empty() && snapshot.displays.front().active && snapshot.displays.front().info.id == id;
}

}  // namespace

// ------------------------------------------------------------------------------------------------------
// The rules, without X

const X11DisplayServer::Entry* X11DisplayServer::Snapshot::find(DisplayID id) const {
    // Linear scan returning the first match; buildSnapshot gives each entry of a snapshot a
    // distinct ID, so there is at most one.
    for (const Entry& entry : displays) {
        if (entry.info.id == id) return &entry;
    }
    return nullptr;
}

// Case-sensitive; buildSnapshot also counts an output whose connector-type property is "Panel" as
// built in.
bool X11DisplayServer::isBuiltinConnector(std::string_view outputName) {
    return hasTypePrefix(outputName, "eDP", false) || hasTypePrefix(outputName, "LVDS", false) ||
           hasTypePrefix(outputName, "DSI", false);
}

// Case-insensitive, so "VIRTUAL1" and "Virtual-1" both match.
bool X11DisplayServer::isVirtualConnector(std::string_view outputName) {
    return hasTypePrefix(outputName, "virtual", true);
}

// The primary monitor wins, then the first one at the origin, then index 0. Example: monitors at
// (1920,0) and (0,0), neither primary, give 1. An empty list also gives 0, so callers must check
// for emptiness first, as buildSnapshot does.
std::size_t X11DisplayServer::mainMonitorIndex(const std::vector<MonitorPlacement>& monitors) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].primary) return i;
    }
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].x == 0 && monitors[i].y == 0) return i;
    }
    return 0;
}

// Attempt 0 hashes the identity alone, so one identity gives the same ID in every run; later
// attempts hash "identity#n" (e.g. "output:HDMI-1#2") to move past an ID that is zero or taken.
DisplayID X11DisplayServer::displayIdFor(std::string_view identity, unsigned attempt) {
    std::string text(identity);
    if (attempt > 0) text += "#" + std::to_string(attempt);
    std::uint32_t hash = 2166136261u;  // FNV-1a, 32 bits
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Builds pending entries in three passes: monitors (main first), extra outputs of a monitor as its
// mirrors, then connected outputs outside every monitor as inactive entries. Identities and IDs
// are settled over the whole list, and only then are mirror indices turned into IDs.
X11DisplayServer::Snapshot X11DisplayServer::buildSnapshot(const Layout& layout, const Snapshot& previous) {
    auto findOutput = [&](std::uint64_t id) -> const OutputState* {
        for (const OutputState& output : layout.outputs) {
            if (output.id == id) return &output;
        }
        return nullptr;
    };
    auto findCrtc = [&](std::uint64_t id) -> const CrtcState* {
        // CRTC 0 means the output drives no CRTC.
        if (id == 0) return nullptr;
        for (const CrtcState& crtc : layout.crtcs) {
            if (crtc.id == id) return &crtc;
        }
        return nullptr;
    };

    struct Pending {
        Entry entry;
        // An index because no entry has its ID yet when mirrors are found.
        std::optional<std::size_t> mirrorOf;  // index into the pending list
    };
    std::vector<Pending> pending;
    // Each output yields at most one entry; outputs listed here are skipped by the later passes.
    std::set<std::uint64_t> usedOutputs;

    // An entry without an output (a monitor with no known output) is virtual. With one, the first
    // CRTC of that output supplies mode and rotation, and a display counts as virtual only when it
    // is not built in.
    auto describe = [&](Entry& entry, const OutputState* output, const std::string& monitorName) {
        DisplayInfo& info = entry.info;
        if (output) {
            info.connector = output->name;
            // EDID bytes are kept only when at least one block long; if parsing fails, the vendor,
            // model and serial numbers are left unset.
            if (output->edid.size() >= Edid::kBlockSize) info.edid = output->edid;
            if (const std::optional<Edid> edid = Edid::parse(output->edid)) {
                info.vendorNumber = edid->vendorNumber;
                info.modelNumber = edid->productCode;
                info.serialNumber = edid->serialNumber;
            }
            info.isBuiltin = isBuiltinConnector(output->name) || output->connectorType == "Panel";
            info.isVirtual = !info.isBuiltin && isVirtualConnector(output->name);
            if (const CrtcState* crtc = findCrtc(output->crtc)) {
                entry.crtcs.push_back(crtc->id);
                entry.mode = crtc->mode;
                entry.rotation = crtc->rotation;
            }
        } else {
            info.isVirtual = true;
        }
        // This identity is replaced by "uuid:..." below whenever the display gets a UUID.
        entry.identity = output ? "output:" + output->name : "monitor:" + monitorName;
    };

    // Monitors, main first.
    std::vector<MonitorPlacement> placements;
    for (const MonitorState& monitor : layout.monitors) {
        placements.push_back({monitor.bounds.x, monitor.bounds.y, monitor.primary});
    }
    std::vector<std::size_t> order;
    // Putting the main monitor first means its entry is never a mirror and ends up in front after
    // the partition.
    if (!layout.monitors.empty()) {
        const std::size_t main = mainMonitorIndex(placements);
        order.push_back(main);
        for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
            if (i != main) order.push_back(i);
        }
    }

    for (std::size_t index : order) {
        const MonitorState& monitor = layout.monitors[index];
        std::vector<const OutputState*> outputs;
        bool anyKnown = false;
        for (std::uint64_t id : monitor.outputs) {
            const OutputState* output = findOutput(id);
            if (!output) continue;
            anyKnown = true;
            if (!output->nonDesktop) outputs.push_back(output);
        }
        // A monitor whose known outputs are all non-desktop is dropped; a monitor with no known
        // output at all is still listed, as a virtual display.
        if (anyKnown && outputs.empty()) continue;  // a head-mounted display's monitor

        Pending item;
        item.entry.monitor = monitor.name;
        item.entry.info.bounds = monitor.bounds;
        item.entry.info.physicalSizeMm = monitor.physicalSizeMm;
        describe(item.entry, outputs.empty() ? nullptr : outputs.front(), monitor.name);
        for (const OutputState* output : outputs) {
            const CrtcState* crtc = findCrtc(output->crtc);
            // Two outputs can share one CRTC, so each CRTC is listed once.
            if (crtc && std::find(item.entry.crtcs.begin(), item.entry.crtcs.end(), crtc->id) == item.entry.crtcs.end()) {
                item.entry.crtcs.push_back(crtc->id);
            }
        }
        // An earlier active display with exactly these bounds: a clone of it.
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].entry.active && pending[i].entry.info.bounds == monitor.bounds) {
                item.mirrorOf = i;
                break;
            }
        }
        item.entry.active = !item.mirrorOf;
        const std::size_t self = pending.size();
        pending.push_back(std::move(item));
        // Only the first output is marked used here; the others are marked below, and only if
        // connected.
        if (!outputs.empty()) usedOutputs.insert(outputs.front()->id);

        // Further outputs of the monitor show the same picture.
        for (std::size_t k = 1; k < outputs.size(); ++k) {
            const OutputState* output = outputs[k];
            if (!output->connected || usedOutputs.count(output->id)) continue;
            Pending mirror;
            const CrtcState* crtc = findCrtc(output->crtc);
            // A mirror's bounds come from its own CRTC when it has one.
            mirror.entry.info.bounds = crtc ? crtc->bounds : monitor.bounds;
            mirror.entry.info.physicalSizeMm = output->physicalSizeMm;
            describe(mirror.entry, output, monitor.name);
            mirror.mirrorOf = pending[self].mirrorOf.value_or(self);
            pending.push_back(std::move(mirror));
            usedOutputs.insert(output->id);
        }
    }

    // Connected outputs that show no monitor: disabled (or lit outside every monitor).
    for (const OutputState& output : layout.outputs) {
        if (!output.connected || output.nonDesktop || usedOutputs.count(output.id)) continue;
        Pending item;
        if (const CrtcState* crtc = findCrtc(output.crtc)) item.entry.info.bounds = crtc->bounds;
        item.entry.info.physicalSizeMm = output.physicalSizeMm;
        describe(item.entry, &output, {});
        pending.push_back(std::move(item));
        usedOutputs.insert(output.id);
    }

    // UUIDs over the whole set, so that twins get one each; a display with one is known by it.
    {
        std::vector<DisplayInfo*> infos;
        for (Pending& item : pending) infos.push_back(&item.entry.info);
        DisplayIdentity::assignUuids(infos);
        for (Pending& item : pending) {
            // From here on a display with a UUID is matched by it, whatever its connector or
            // monitor.
            if (item.entry.info.uuid) item.entry.identity = "uuid:" + *item.entry.info.uuid;
        }
    }

    // IDs: a display seen before keeps its ID (matched by identity and monitor, then by identity alone);
    // the others take the first free one of their identity.
    std::set<DisplayID> taken;
    // An entry whose ID is still 0 takes the ID of the first earlier display with the same
    // identity (and, on the first pass, the same monitor name) whose ID nobody holds yet. Example:
    // identical displays X on monitors "DP-1" (ID 7) and "DP-2" (ID 9) keep 7 and 9 on the first
    // pass even if listed in the other order; identity alone would give 7 to whichever comes
    // first.
    auto reuse = [&](bool sameMonitor) {
        for (Pending& item : pending) {
            if (item.entry.info.id != 0) continue;
            for (const Entry& old : previous.displays) {
                if (old.identity != item.entry.identity || (sameMonitor && old.monitor != item.entry.monitor)) continue;
                if (taken.insert(old.info.id).second) {
                    item.entry.info.id = old.info.id;
                    break;
                }
            }
        }
    };
    reuse(true);
    reuse(false);
    // The remaining entries try the hashes of attempt 0, 1, 2 and so on until one is nonzero and
    // not taken, because 0 marks an entry with no ID.
    for (Pending& item : pending) {
        if (item.entry.info.id != 0) continue;
        for (unsigned attempt = 0;; ++attempt) {
            const DisplayID id = displayIdFor(item.entry.identity, attempt);
            if (id != 0 && taken.insert(id).second) {
                item.entry.info.id = id;
                break;
            }
        }
    }

    Snapshot snapshot;
    for (Pending& item : pending) {
        Entry& entry = item.entry;
        if (item.mirrorOf) entry.mirrorOf = pending[*item.mirrorOf].entry.info.id;
        // Virtual displays get a vendor number from the low 16 bits of their ID: ID 0x12345678
        // gives kVirtualVendorNumberMin + 0x5678.
        if (entry.info.isVirtual) entry.info.vendorNumber = kVirtualVendorNumberMin + (entry.info.id & 0xFFFF);
        // An empty rectangle is reset to the default, so it compares equal whatever its origin.
        if (entry.info.bounds.isEmpty()) entry.info.bounds = {};
        snapshot.displays.push_back(std::move(entry));
    }
    // Active displays before the others, each group in the order built.
    std::stable_partition(snapshot.displays.begin(), snapshot.displays.end(), [](const Entry& e) { return e.active; });
    return snapshot;
}

// Removed displays come first, then every display of the new snapshot in its order. moved and
// setMode are given only when the display is active in both snapshots. Example: display 5 active
// at (0,0) and now at (1920,0) with the same size and mode gives moved|desktopShapeChanged.
std::vector<X11DisplayServer::Change> X11DisplayServer::changes(const Snapshot& before, const Snapshot& after) {
    std::vector<Change> result;
    for (const Entry& old : before.displays) {
        if (!after.find(old.info.id)) result.push_back({old.info.id, DisplayChange::removed});
    }
    for (const Entry& now : after.displays) {
        const DisplayID id = now.info.id;
        const Entry* old = before.find(id);
        std::uint32_t flags = 0;
        if (!old) {
            flags |= DisplayChange::added;
            if (now.mirrorOf != 0) flags |= DisplayChange::mirror;
        } else {
            if (old->active != now.active) flags |= now.active ? DisplayChange::enabled : DisplayChange::disabled;
            if (old->active && now.active) {
                if (!sameOrigin(old->info.bounds, now.info.bounds)) flags |= DisplayChange::moved;
                // A new mode or rotation counts as setMode even when the size is unchanged.
                if (!sameSize(old->info.bounds, now.info.bounds) || old->mode != now.mode ||
                    old->rotation != now.rotation) {
                    flags |= DisplayChange::setMode;
                }
            }
            if (now.mirrorOf != 0 && now.mirrorOf != old->mirrorOf) flags |= DisplayChange::mirror;
            if (now.mirrorOf == 0 && old->mirrorOf != 0) flags |= DisplayChange::unMirror;
        }
        // Also set for a display that is newly added as main.
        if (isMain(after, id) && !isMain(before, id)) flags |= DisplayChange::setMain;
        if (flags != 0) result.push_back({id, flags});
    }
    for (Change& change : result) {
        if (change.flags & kShapeFlags) change.flags |= DisplayChange::desktopShapeChanged;
    }
    return result;
}

// ------------------------------------------------------------------------------------------------------
// Observers

struct X11DisplayServer::Observers {
    // Guards both maps and the token counter; observers are called with it released, so an
    // observer may add or remove observers without a deadlock.
    std::mutex mutex;
    // One counter for both kinds, so a token names one observer and removeObserver can erase from
    // both maps.
    ObserverToken nextToken = 1;
    // Held by shared_ptr so a running call keeps its function alive even if the observer is
    // removed during that call.
    std::map<ObserverToken, std::shared_ptr<ReconfigurationObserver>> reconfiguration;
    std::map<ObserverToken, std::shared_ptr<ScreenParametersObserver>> screenParameters;

    // Looked up again before each call: an observer removed meanwhile (even by an earlier observer) is
    // not called.
    template <class Map>
    std::vector<ObserverToken> tokens(const Map& map) {
        std::lock_guard lock(mutex);
        std::vector<ObserverToken> out;
        for (const auto& entry : map) out.push_back(entry.first);
        return out;
    }
    template <class Map>
    auto lookup(Map& map, ObserverToken token) -> typename Map::mapped_type {
        std::lock_guard lock(mutex);
        auto it = map.find(token);
        return it == map.end() ? nullptr : it->second;
    }
    void callReconfiguration(DisplayID id, std::uint32_t flags) {
        for (ObserverToken token : tokens(reconfiguration)) {
            if (auto observer = lookup(reconfiguration, token); observer && *observer) (*observer)(id, flags);
        }
    }
    void callScreenParameters() {
        for (ObserverToken token : tokens(screenParameters)) {
            if (auto observer = lookup(screenParameters, token); observer && *observer) (*observer)();
        }
    }
};

DisplayServer::ObserverToken X11DisplayServer::addReconfigurationObserver(ReconfigurationObserver observer) {
    std::lock_guard lock(observers_->mutex);
    const ObserverToken token = observers_->nextToken++;
    observers_->reconfiguration.emplace(token, std::make_shared<ReconfigurationObserver>(std::move(observer)));
    return token;
}

DisplayServer::ObserverToken X11DisplayServer::addScreenParametersObserver(ScreenParametersObserver observer) {
    std::lock_guard lock(observers_->mutex);
    const ObserverToken token = observers_->nextToken++;
    observers_->screenParameters.emplace(token, std::make_shared<ScreenParametersObserver>(std::move(observer)));
    return token;
}

// An unknown token does nothing; a call already running is not interrupted.
void X11DisplayServer::removeObserver(ObserverToken token) {
    std::lock_guard lock(observers_->mutex);
    observers_->reconfiguration.erase(token);
    observers_->screenParameters.erase(token);
}

// refresh() calls this under mutex_, so posts reach the strand in the order snapshots are made. On
// the strand, every changed display first gets beginConfiguration, then each gets its own flags,
// then each screen-parameters observer is called once. A destroyed strand drops the changes.
void X11DisplayServer::deliver(const std::vector<Change>& changes) {
    auto strand = strand_.lock();
    if (!strand) return;
    // Captures the observers weakly: a delivery that runs after the server is gone finds nothing
    // to call.
    strand->post([weak = std::weak_ptr<Observers>(observers_), changes] {
        auto observers = weak.lock();
        if (!observers) return;
        for (const Change& change : changes) observers->callReconfiguration(change.display, DisplayChange::beginConfiguration);
        for (const Change& change : changes) observers->callReconfiguration(change.display, change.flags);
        observers->callScreenParameters();
    });
}

// ------------------------------------------------------------------------------------------------------
// Reading X

namespace {

// One output property as bytes (format 8) or as 32-bit items (format 32); empty when absent.
struct Property {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;
    std::vector<long> items;
};

// Reads at most maxLongs 32-bit units from offset 0 without deleting the property, so longer
// values are cut. A failed read or a None atom gives format 0; formats other than 8 and 32 keep
// type and format but no data.
Property readOutputProperty(Display* display, RROutput output, Atom property, long maxLongs) {
    Property result;
    if (property == None) return result;
    unsigned char* data = nullptr;
    unsigned long count = 0;
    unsigned long remaining = 0;
    Atom type = None;
    int format = 0;
    if (XRRGetOutputProperty(display, output, property, 0, maxLongs, False, False, AnyPropertyType, &type, &format,
                             &count, &remaining, &data) != Success) {
        return result;
    }
    result.type = type;
    result.format = format;
    if (data) {
        if (format == 8) {
            result.bytes.assign(data, data + count);
        } else if (format == 32) {
            // Xlib hands 32-bit items over as longs.
            const long* items = reinterpret_cast<const long*>(data);
            result.items.assign(items, items + count);
        }
        XFree(data);
    }
    return result;
}

// An empty string for None or when the server names no atom.
std::string atomName(Display* display, Atom atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(display, atom);
    if (!name) return {};
    std::string text(name);
    XFree(name);
    return text;
}

Rect rectOf(int x, int y, unsigned width, unsigned height) {
    return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width), static_cast<double>(height)};
}

}  // namespace

// A lost connection yields an empty layout. CRTCs and outputs come from the current screen
// resources; monitors come from RandR 1.5 when present and are built from lit CRTCs otherwise.
// Errors from vanished objects are left to the caller's ErrorTrap.
X11DisplayServer::Layout X11DisplayServer::readLayout(X11Connection& connection) {
    Layout layout;
    Display* display = connection.display();
    const Window root = connection.rootWindow();
    if (connection.isLost()) return layout;

    // With only-if-exists set, an atom the server never created comes back as None, and
    // readOutputProperty then returns nothing.
    const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    const Atom connectorTypeAtom = XInternAtom(display, RR_PROPERTY_CONNECTOR_TYPE, True);
    const Atom nonDesktopAtom = XInternAtom(display, "non-desktop", True);

    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return layout;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!info) continue;
        // Unlit CRTCs are listed too, with their mode of None.
        layout.crtcs.push_back({resources->crtcs[i], rectOf(info->x, info->y, info->width, info->height), info->mode,
                                static_cast<int>(info->rotation)});
        XRRFreeCrtcInfo(info);
    }
    for (int i = 0; i < resources->noutput; ++i) {
        const RROutput id = resources->outputs[i];
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, id);
        if (!info) continue;
        OutputState output;
        output.id = id;
        // A negative name length is read as zero.
        output.name.assign(info->name, static_cast<std::size_t>(std::max(info->nameLen, 0)));
        output.connected = info->connection == RR_Connected;
        output.crtc = info->crtc;
        output.physicalSizeMm = {static_cast<double>(info->mm_width), static_cast<double>(info->mm_height)};
        XRRFreeOutputInfo(info);
        // Properties are read only for connected outputs; disconnected ones keep an empty EDID and
        // no connector type and are not non-desktop.
        if (output.connected) {
            const Property edid = readOutputProperty(display, id, edidAtom, kMaxEdidLongs);
            if (edid.format == 8) output.edid.assign(edid.bytes.begin(), edid.bytes.end());
            const Property type = readOutputProperty(display, id, connectorTypeAtom, 1);
            if (type.format == 32 && !type.items.empty()) output.connectorType = atomName(display, static_cast<Atom>(type.items[0]));
            const Property nonDesktop = readOutputProperty(display, id, nonDesktopAtom, 1);
            output.nonDesktop = nonDesktop.format == 32 && !nonDesktop.items.empty() && nonDesktop.items[0] != 0;
        }
        layout.outputs.push_back(std::move(output));
    }

    if (connection.hasRandr(1, 5)) {
        int count = 0;
        // Only active monitors are requested.
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& m = monitors[i];
                MonitorState monitor;
                monitor.name = atomName(display, m.name);
                monitor.primary = m.primary != 0;
                // Negative sizes are clamped to zero before the unsigned conversion.
                monitor.bounds = rectOf(m.x, m.y, static_cast<unsigned>(std::max(m.width, 0)),
                                        static_cast<unsigned>(std::max(m.height, 0)));
                monitor.physicalSizeMm = {static_cast<double>(std::max(m.mwidth, 0)),
                                          static_cast<double>(std::max(m.mheight, 0))};
                monitor.outputs.assign(m.outputs, m.outputs + std::max(m.noutput, 0));
                layout.monitors.push_back(std::move(monitor));
            }
            XRRFreeMonitors(monitors);
        }
    } else {
        // Before RandR 1.5: one monitor per lit CRTC, named after its first output.
        const RROutput primary = connection.hasRandr(1, 3) ? XRRGetOutputPrimary(display, root) : None;
        for (int i = 0; i < resources->ncrtc; ++i) {
            XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
            if (!info) continue;
            // A monitor needs a lit CRTC with at least one output.
            if (info->mode != None && info->noutput > 0) {
                MonitorState monitor;
                monitor.bounds = rectOf(info->x, info->y, info->width, info->height);
                monitor.outputs.assign(info->outputs, info->outputs + info->noutput);
                monitor.primary = std::find(monitor.outputs.begin(), monitor.outputs.end(), primary) != monitor.outputs.end();
                // Name and physical size come from the CRTC's first output; if that output was not
                // read, both stay empty.
                for (const OutputState& output : layout.outputs) {
                    if (output.id != monitor.outputs.front()) continue;
                    monitor.name = output.name;
                    monitor.physicalSizeMm = output.physicalSizeMm;
                }
                layout.monitors.push_back(std::move(monitor));
            }
            XRRFreeCrtcInfo(info);
        }
    }
    XRRFreeScreenResources(resources);
    return layout;
}

// ------------------------------------------------------------------------------------------------------
// Life cycle and the reader

std::shared_ptr<X11DisplayServer> X11DisplayServer::open(rt::Strand& deliveryStrand, const std::string& displayName,
                                                         std::string* error) {
    // The events connection blocks in the reader thread; requests gets its own connection so
    // pointer calls never wait behind it. RandR 1.2 is checked on the first, as both go to one
    // display.
    std::unique_ptr<X11Connection> events = X11Connection::open(displayName, error);
    if (!events) return nullptr;
    if (!events->hasRandr(1, 2)) {
        if (error) *error = "X display \"" + displayName + "\" lacks RandR 1.2";
        return nullptr;
    }
    std::unique_ptr<X11Connection> requests = X11Connection::open(displayName, error);
    if (!requests) return nullptr;
    // Written by the destructor to wake the reader out of poll().
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        if (error) *error = "eventfd failed";
        return nullptr;
    }

    std::shared_ptr<X11DisplayServer> server(
        new X11DisplayServer(deliveryStrand, std::move(events), std::move(requests)));
    server->wakeFd_ = wakeFd;
    {
        // Events first, then the layout: a change in between arrives as an event and is read again.
        auto lock = server->events_->lock();
        Display* display = server->events_->display();
        XRRSelectInput(display, server->events_->rootWindow(),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                           RROutputPropertyNotifyMask);
        // Monitors set or deleted by clients (xrandr --setmonitor) are announced by nothing but a
        // ConfigureNotify of the root window.
        XSelectInput(display, server->events_->rootWindow(), StructureNotifyMask);
        Layout layout = readLayout(*server->events_);
        // No previous snapshot, so every ID is a fresh hash; this first list is not delivered to
        // anyone.
        server->snapshot_ = std::make_shared<const Snapshot>(buildSnapshot(layout, {}));
    }
    // The raw pointer stays valid because the destructor joins the thread before any member goes.
    server->reader_ = std::thread([raw = server.get()] { raw->readerLoop(); });
    return server;
}

// The strand is held weakly, so a strand destroyed first makes deliver() drop changes instead of
// posting.
X11DisplayServer::X11DisplayServer(rt::Strand& deliveryStrand, std::unique_ptr<X11Connection> events,
                                   std::unique_ptr<X11Connection> requests)
    : displayName_(events->name()),
      strand_(deliveryStrand.weak_from_this()),
      events_(std::move(events)),
      requests_(std::move(requests)),
      observers_(std::make_shared<Observers>()),
      snapshot_(std::make_shared<const Snapshot>()) {}

X11DisplayServer::~X11DisplayServer() {
    if (reader_.joinable()) {
        // The wake count is retried only on EINTR; the reader returns as soon as the eventfd is
        // readable, without the lost path.
        const std::uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        // Returns at once if the reader already ended after losing the server.
        reader_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    // A delivery that is running (an observer destroying the server) calls no further observer; queued
    // ones find the observers gone. The observers' captures are released outside the lock.
    decltype(observers_->reconfiguration) reconfiguration;
    decltype(observers_->screenParameters) screenParameters;
    {
        std::lock_guard lock(observers_->mutex);
        reconfiguration.swap(observers_->reconfiguration);
        screenParameters.swap(observers_->screenParameters);
    }
}

// Runs until the destructor wakes it, poll fails, or the server is found gone; only the last case
// publishes an empty snapshot.
void X11DisplayServer::readerLoop() {
    Display* display = events_->display();
    const int eventBase = events_->randrEventBase();
    Atom watched[3] = {None, None, None};
    {
        auto lock = events_->lock();
        // Created when missing (only-if-exists False), so property events match these atoms even
        // before any output has such a property.
        watched[0] = XInternAtom(display, RR_PROPERTY_RANDR_EDID, False);
        watched[1] = XInternAtom(display, RR_PROPERTY_CONNECTOR_TYPE, False);
        watched[2] = XInternAtom(display, "non-desktop", False);
    }

    // Xlib is only ever asked for what it already holds or for data known to be waiting on the socket: a
    // server that went away is noticed here (end of stream) rather than inside Xlib, whose recovery from a
    // broken connection leaves the connection unusable.
    for (;;) {
        bool changed = false;
        {
            auto lock = events_->lock();
            // QueuedAlready only counts what Xlib has already read, so XNextEvent never waits on
            // the socket here.
            while (!events_->isLost() && XEventsQueued(display, QueuedAlready) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                // RandR events are numbered from the event base found at open; ConfigureNotify is
                // a core event and is matched on its raw type.
                const int type = event.type - eventBase;
                if (event.type == ConfigureNotify && event.xconfigure.window == events_->rootWindow()) {
                    changed = true;
                } else if (type == RRScreenChangeNotify) {
                    XRRUpdateConfiguration(&event);
                    changed = true;
                } else if (type == RRNotify) {
                    const auto& notify = reinterpret_cast<const XRRNotifyEvent&>(event);
                    if (notify.subtype == RRNotify_CrtcChange || notify.subtype == RRNotify_OutputChange) {
                        changed = true;
                    } else if (notify.subtype == RRNotify_OutputProperty) {
                        const Atom property = reinterpret_cast<const XRROutputPropertyNotifyEvent&>(event).property;
                        // Only the EDID, connector-type and non-desktop properties affect the
                        // snapshot; other property changes are ignored.
                        if (std::find(std::begin(watched), std::end(watched), property) != std::end(watched)) changed = true;
                    }
                }
            }
        }
        // The events lock is released first because refresh() takes it again and the mutex is not
        // recursive.
        if (!events_->isLost() && changed) refresh(false);
        if (events_->isLost()) break;
        {
            // The layout reads above may have queued further events.
            auto lock = events_->lock();
            // Events read during refresh are already in Xlib's queue and will not make the socket
            // readable, so they are handled before waiting.
            if (XEventsQueued(display, QueuedAlready) > 0) continue;
        }

        pollfd fds[2] = {{events_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Waits with no timeout for X data or the wake from the destructor.
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            log().error("waiting for X events failed (errno=%d)", errno);
            return;
        }
        // A wake means the server object is being destroyed: the reader returns without marking
        // anything lost or refreshing.
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        char byte;
        ssize_t peeked;
        do {
            // A non-blocking one-byte peek: 0 means the server closed the stream, EAGAIN a
            // readable wake with no data, any other error a broken socket.
            peeked = ::recv(events_->fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        } while (peeked < 0 && errno == EINTR);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            events_->markLost();
            break;
        }
        auto lock = events_->lock();
        // Moves waiting data into Xlib's queue; the loop handles the events on its next turn.
        XEventsQueued(display, QueuedAfterReading);
    }
    // The server is gone: so are its displays, and nothing more is asked of it.
    log().error("connection to X display %{public}s lost", displayName_.c_str());
    // Marks requests_ lost too, so pointer calls return at once; refresh(true) then reports every
    // display removed.
    requests_->markLost();
    refresh(true);
}

// lost skips reading and publishes an empty snapshot. The read uses clean(), not check(), so no
// XSync round trip is added; only errors already received trigger another attempt.
void X11DisplayServer::refresh(bool lost) {
    Layout layout;
    if (!lost) {
        // An output or CRTC that vanishes while the layout is read makes an X error; the layout is then
        // read again (its removal also sends events, which would read it again anyway).
        auto lock = events_->lock();
        for (int attempt = 0; attempt < kLayoutReadAttempts; ++attempt) {
            X11Connection::ErrorTrap trap(*events_);
            layout = readLayout(*events_);
            if (trap.clean()) break;
        }
        // The connection may have broken during the reads, in which case the empty snapshot is
        // used.
        lost = events_->isLost();
    }
    {
        // One step for the queries, the delivery and the count: whoever sees the new list or the new count
        // finds the events already queued on the strand.
        std::lock_guard lock(mutex_);
        // The previous snapshot is passed so that known displays keep their IDs.
        auto next = std::make_shared<const Snapshot>(lost ? Snapshot{} : buildSnapshot(layout, *snapshot_));
        const std::vector<Change> found = changes(*snapshot_, *next);
        // When the snapshots differ in something changes() does not flag, found is empty and the
        // delivery reaches only the screen-parameters observers.
        const bool differs = !(*next == *snapshot_);
        snapshot_ = std::move(next);
        if (differs) deliver(found);
        // Counted on every refresh, even one with no difference, so waiters learn that a read took
        // place.
        ++refreshCount_;
    }
    refreshed_.notify_all();
}

// ------------------------------------------------------------------------------------------------------
// Queries

std::shared_ptr<const X11DisplayServer::Snapshot> X11DisplayServer::snapshot() const {
    // The pointer is copied under the lock; the snapshot it points to is never modified.
    std::lock_guard lock(mutex_);
    return snapshot_;
}

std::vector<DisplayID> X11DisplayServer::activeDisplays() const {
    std::vector<DisplayID> ids;
    const auto current = snapshot();  // held for the loop: a refresh may replace it meanwhile
    for (const Entry& entry : current->displays) {
        if (entry.active) ids.push_back(entry.info.id);
    }
    return ids;
}

std::vector<DisplayID> X11DisplayServer::onlineDisplays() const {
    std::vector<DisplayID> ids;
    const auto current = snapshot();  // held for the loop: a refresh may replace it meanwhile
    for (const Entry& entry : current->displays) ids.push_back(entry.info.id);
    return ids;
}

std::optional<DisplayInfo> X11DisplayServer::display(DisplayID id) const {
    const auto current = snapshot();
    if (const Entry* entry = current->find(id)) return entry->info;
    return std::nullopt;
}

std::optional<DisplayID> X11DisplayServer::mainDisplay() const {
    const auto current = snapshot();
    // No main display when the list is empty or every display is inactive.
    if (current->displays.empty() || !current->displays.front().active) return std::nullopt;
    return current->displays.front().info.id;
}

std::optional<std::vector<std::uint64_t>> X11DisplayServer::crtcsOf(DisplayID id) const {
    const auto current = snapshot();
    if (const Entry* entry = current->find(id)) return entry->crtcs;
    return std::nullopt;
}

// Returns (0,0) when the connection is lost or the pointer is on another X screen.
Point X11DisplayServer::pointerLocation() const {
    auto lock = requests_->lock();
    if (requests_->isLost()) return {};
    Window rootReturn = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(requests_->display(), requests_->rootWindow(), &rootReturn, &child, &rootX, &rootY, &windowX,
                       &windowY, &mask)) {
        return {};  // the pointer is on another X screen
    }
    return {static_cast<double>(rootX), static_cast<double>(rootY)};
}

bool X11DisplayServer::warpPointer(Point globalPoint) {
    // Rounded first, so 40000.4 is rejected below; a NaN fails every comparison and is rejected as
    // well.
    const double x = std::round(globalPoint.x);
    const double y = std::round(globalPoint.y);
    // X coordinates are 16-bit.
    constexpr double kMin = std::numeric_limits<std::int16_t>::min();
    constexpr double kMax = std::numeric_limits<std::int16_t>::max();
    if (!(x >= kMin && x <= kMax && y >= kMin && y <= kMax)) return false;
    auto lock = requests_->lock();
    if (requests_->isLost()) return false;
    X11Connection::ErrorTrap trap(*requests_);
    XWarpPointer(requests_->display(), None, requests_->rootWindow(), 0, 0, 0, 0, static_cast<int>(x),
                 static_cast<int>(y));
    // Syncs with the server: true only when the warp raised no error and the connection still
    // stands.
    return trap.check();
}

std::uint64_t X11DisplayServer::refreshCount() const {
    std::lock_guard lock(mutex_);
    return refreshCount_;
}

// Pass a refreshCount() read before the action: with 4 read and the change's refresh making it 5,
// this returns true; false means the timeout passed first.
bool X11DisplayServer::waitForRefreshAfter(std::uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return refreshed_.wait_for(lock, timeout, [&] { return refreshCount_ > count; });
}

}  // namespace halvane::platform
