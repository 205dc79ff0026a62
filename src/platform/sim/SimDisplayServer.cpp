/*
 * Keeps a lock-guarded model of displays, pointer and observers in a shared State, answers the
 * DisplayServer queries from it, and turns each scripted change into reconfiguration and
 * screen-parameter jobs posted on the delivery strand. The model sits behind a shared_ptr so
 * queued jobs hold only a weak_ptr to it; once the server is destroyed those jobs find nothing and
 * return. Each job snapshots the observer tokens under the lock and calls each observer outside
 * it, so observers may call back into the server. Any change to the display list goes through
 * refreshUuids, so UUIDs always reflect the current set of displays.
 */
#include "platform/sim/SimDisplayServer.hpp"

#include <algorithm>
#include <cmath>

#include "platform/DisplayIdentity.hpp"

namespace halvane::platform::sim {

struct SimDisplayServer::State {
    struct Entry {
        DisplayInfo info;
        bool enabled = true;
        // Kept apart from info.uuid because refreshUuids rewrites info.uuid from it on every
        // change.
        std::optional<std::string> givenUuid;  // the UUID the display was added with
    };

    // As the Linux backend does: displays whose UUID comes from their EDID alone and that share it with
    // another display are each named with their connector as well. Call with the mutex held.
    void refreshUuids() {
        // Pointers into `displays` stay valid here because nothing adds to or removes from the
        // vector until assignUuids returns.
        std::vector<DisplayInfo*> derived;
        for (Entry& entry : displays) {
            // Starting each pass from the given UUID makes the result depend only on the displays
            // present now, so when one of two twins is removed the other goes back to its plain
            // UUID.
            entry.info.uuid = entry.givenUuid;
            // Only displays whose given UUID equals the one derived from their own EDID take part;
            // a display added with any other UUID, or with none, keeps what it was given.
            if (entry.givenUuid && entry.givenUuid == DisplayIdentity::uuidFromEdid(entry.info.edid)) {
                derived.push_back(&entry.info);
            }
        }
        DisplayIdentity::assignUuids(derived);
    }

    // Guards every field below, including the observer maps that the posted jobs read.
    mutable std::mutex mutex;
    std::vector<Entry> displays;  // in the order they were added
    Point pointer;
    // Mutable so that the const pointerLocation() can count its calls.
    mutable std::size_t pointerReads = 0;
    bool refuseWarps = false;
    std::vector<Point> warps;
    int failRegistrations = 0;
    // One counter serves both observer maps, so a token names at most one observer and
    // removeObserver can erase it from both maps blindly.
    ObserverToken nextToken = 1;
    // Observers are held by shared_ptr so a delivery job can keep one alive and call it outside
    // the lock, even if it is removed meanwhile.
    std::map<ObserverToken, std::shared_ptr<ReconfigurationObserver>> reconfigurationObservers;
    std::map<ObserverToken, std::shared_ptr<ScreenParametersObserver>> screenParametersObservers;

    Entry* find(DisplayID id) {
        auto it =
            std::find_if(displays.begin(), displays.end(), [id](const Entry& e) { return e.info.id == id; });
        return it == displays.end() ? nullptr : &*it;
    }
    // Reuses the non-const lookup, which only reads.
    const Entry* find(DisplayID id) const { return const_cast<State*>(this)->find(id); }
};

// The strand is held weakly: once it is gone, changes are still applied but their events are
// dropped. If the strand is not owned by a shared_ptr, weak_from_this gives an empty pointer and
// no event is ever delivered.
SimDisplayServer::SimDisplayServer(rt::Strand& deliveryStrand)
    : state_(std::make_shared<State>()), strand_(deliveryStrand.weak_from_this()) {}

SimDisplayServer::~SimDisplayServer() = default;

std::vector<DisplayID> SimDisplayServer::activeDisplays() const {
    std::lock_guard lock(state_->mutex);
    std::vector<DisplayID> ids;
    for (const auto& entry : state_->displays) {
        if (entry.enabled) ids.push_back(entry.info.id);
    }
    return ids;
}

std::vector<DisplayID> SimDisplayServer::onlineDisplays() const {
    std::lock_guard lock(state_->mutex);
    std::vector<DisplayID> ids;
    for (const auto& entry : state_->displays) ids.push_back(entry.info.id);
    return ids;
}

std::optional<DisplayInfo> SimDisplayServer::display(DisplayID id) const {
    std::lock_guard lock(state_->mutex);
    const State::Entry* entry = state_->find(id);
    if (!entry) return std::nullopt;
    return entry->info;
}

std::optional<DisplayID> SimDisplayServer::mainDisplay() const {
    std::lock_guard lock(state_->mutex);
    // Addition order decides: with displays 1 and 2 added in that order and 1 disabled, the main
    // display is 2; with none enabled the answer is empty.
    for (const auto& entry : state_->displays) {
        if (entry.enabled) return entry.info.id;
    }
    return std::nullopt;
}

Point SimDisplayServer::pointerLocation() const {
    std::lock_guard lock(state_->mutex);
    ++state_->pointerReads;
    return state_->pointer;
}

std::size_t SimDisplayServer::pointerReads() const {
    std::lock_guard lock(state_->mutex);
    return state_->pointerReads;
}

bool SimDisplayServer::warpPointer(Point globalPoint) {
    std::lock_guard lock(state_->mutex);
    // A refused warp is neither recorded nor moves the pointer.
    if (state_->refuseWarps) return false;
    state_->warps.push_back(globalPoint);
    state_->pointer = globalPoint;
    return true;
}

DisplayServer::ObserverToken SimDisplayServer::addReconfigurationObserver(ReconfigurationObserver observer) {
    std::lock_guard lock(state_->mutex);
    // Both kinds of registration draw on the same countdown: after failNextRegistrations(2), a
    // reconfiguration and a screen-parameters registration both fail and the third succeeds. A
    // failed registration uses no token.
    if (state_->failRegistrations > 0) {
        --state_->failRegistrations;
        return kInvalidObserver;
    }
    const ObserverToken token = state_->nextToken++;
    state_->reconfigurationObservers.emplace(token,
                                             std::make_shared<ReconfigurationObserver>(std::move(observer)));
    return token;
}

DisplayServer::ObserverToken SimDisplayServer::addScreenParametersObserver(
    ScreenParametersObserver observer) {
    std::lock_guard lock(state_->mutex);
    if (state_->failRegistrations > 0) {
        --state_->failRegistrations;
        return kInvalidObserver;
    }
    const ObserverToken token = state_->nextToken++;
    state_->screenParametersObservers.emplace(
        token, std::make_shared<ScreenParametersObserver>(std::move(observer)));
    return token;
}

void SimDisplayServer::removeObserver(ObserverToken token) {
    std::lock_guard lock(state_->mutex);
    state_->reconfigurationObservers.erase(token);
    state_->screenParametersObservers.erase(token);
}

void SimDisplayServer::addDisplaySilently(DisplayInfo info) {
    std::lock_guard lock(state_->mutex);
    // Taken before `info` is moved from, to become the given UUID of the entry.
    std::optional<std::string> given = info.uuid;
    // Replacing an existing ID keeps its place in the order, so the main display does not change,
    // and enables it again.
    if (State::Entry* entry = state_->find(info.id)) {
        entry->info = std::move(info);
        entry->enabled = true;
        entry->givenUuid = std::move(given);
    } else {
        state_->displays.push_back({std::move(info), true, std::move(given)});
    }
    // Needed after both insert and replace, since a new or changed EDID can create or end a shared
    // UUID.
    state_->refreshUuids();
}

void SimDisplayServer::addDisplay(DisplayInfo info) {
    // Read before the move, as `info` is empty afterwards.
    const DisplayID id = info.id;
    addDisplaySilently(std::move(info));
    sendChange(id, DisplayChange::added);
}

void SimDisplayServer::removeDisplay(DisplayID id) {
    {
        std::lock_guard lock(state_->mutex);
        // An ID that is not present changes nothing, yet the removed events are still sent.
        std::erase_if(state_->displays, [id](const State::Entry& e) { return e.info.id == id; });
        state_->refreshUuids();
    }
    // Events are posted after the lock is released; the same holds in setEnabled and setBounds,
    // which also send events for unknown IDs.
    sendChange(id, DisplayChange::removed);
}

void SimDisplayServer::setEnabled(DisplayID id, bool enabled) {
    {
        std::lock_guard lock(state_->mutex);
        if (State::Entry* entry = state_->find(id)) entry->enabled = enabled;
    }
    sendChange(id, enabled ? DisplayChange::enabled : DisplayChange::disabled);
}

void SimDisplayServer::setBounds(DisplayID id, Rect bounds) {
    {
        std::lock_guard lock(state_->mutex);
        if (State::Entry* entry = state_->find(id)) entry->info.bounds = bounds;
    }
    sendChange(id, DisplayChange::moved);
}

void SimDisplayServer::emitReconfiguration(DisplayID id, std::uint32_t flags) {
    postReconfiguration(id, flags);
}

void SimDisplayServer::emitScreenParametersChanged() {
    postScreenParameters();
}

void SimDisplayServer::setPointerLocation(Point globalPoint) {
    std::lock_guard lock(state_->mutex);
    state_->pointer = globalPoint;
}

void SimDisplayServer::setRefuseWarps(bool refuse) {
    std::lock_guard lock(state_->mutex);
    state_->refuseWarps = refuse;
}

std::vector<Point> SimDisplayServer::warps() const {
    std::lock_guard lock(state_->mutex);
    return state_->warps;
}

void SimDisplayServer::failNextRegistrations(int count) {
    std::lock_guard lock(state_->mutex);
    state_->failRegistrations = std::max(0, count);
}

std::size_t SimDisplayServer::reconfigurationObserverCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->reconfigurationObservers.size();
}

std::size_t SimDisplayServer::screenParametersObserverCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->screenParametersObservers.size();
}

// Three separate jobs; the strand runs them in posting order, so observers see begin, then the
// change, then the screen-parameters call.
void SimDisplayServer::sendChange(DisplayID id, std::uint32_t flags) {
    postReconfiguration(id, DisplayChange::beginConfiguration);
    postReconfiguration(id, flags);
    postScreenParameters();
}

void SimDisplayServer::postReconfiguration(DisplayID id, std::uint32_t flags) {
    // Without a live strand the event is silently lost.
    auto strand = strand_.lock();
    if (!strand) return;
    // Captures the state weakly, so a job still queued when the server is destroyed does nothing.
    strand->post([weakState = std::weak_ptr<State>(state_), id, flags] {
        auto state = weakState.lock();
        if (!state) return;
        std::vector<ObserverToken> tokens;
        {
            std::lock_guard lock(state->mutex);
            // The snapshot fixes who is called for this event: an observer registered by an
            // earlier observer during delivery waits for the next event.
            for (const auto& [token, observer] : state->reconfigurationObservers) tokens.push_back(token);
        }
        // Looked up again before each call: an observer removed by an earlier one is not called.
        for (ObserverToken token : tokens) {
            std::shared_ptr<ReconfigurationObserver> observer;
            {
                std::lock_guard lock(state->mutex);
                auto it = state->reconfigurationObservers.find(token);
                if (it == state->reconfigurationObservers.end()) continue;
                observer = it->second;
            }
            // An empty function object is stored like any other observer but skipped here.
            if (*observer) (*observer)(id, flags);
        }
    });
}

void SimDisplayServer::postScreenParameters() {
    auto strand = strand_.lock();
    if (!strand) return;
    strand->post([weakState = std::weak_ptr<State>(state_)] {
        auto state = weakState.lock();
        if (!state) return;
        std::vector<ObserverToken> tokens;
        {
            std::lock_guard lock(state->mutex);
            for (const auto& [token, observer] : state->screenParametersObservers) tokens.push_back(token);
        }
        // Same scheme as for reconfiguration: each token is looked up again, so an observer
        // removed by an earlier one is not called.
        for (ObserverToken token : tokens) {
            std::shared_ptr<ScreenParametersObserver> observer;
            {
                std::lock_guard lock(state->mutex);
                auto it = state->screenParametersObservers.find(token);
                if (it == state->screenParametersObservers.end()) continue;
                observer = it->second;
            }
            if (*observer) (*observer)();
        }
    });
}

std::vector<std::uint8_t> SimDisplayServer::makeEdid(std::uint16_t vendorNumber, std::uint16_t productCode,
                                                     std::uint32_t serialNumber, Size physicalSizeMm) {
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    // The vendor number goes in high byte first, e.g. 0x1234 gives byte 8 = 0x12 and byte 9 =
    // 0x34.
    edid[8] = static_cast<std::uint8_t>(vendorNumber >> 8);
    edid[9] = static_cast<std::uint8_t>(vendorNumber & 0xFF);
    // The product code goes low byte first: 0x0747 gives byte 10 = 0x47 and byte 11 = 0x07.
    edid[10] = static_cast<std::uint8_t>(productCode & 0xFF);
    edid[11] = static_cast<std::uint8_t>(productCode >> 8);
    // The serial also goes low byte first across bytes 12 to 15: 0x01020304 gives 0x04, 0x03,
    // 0x02, 0x01.
    for (int i = 0; i < 4; ++i)
        edid[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(serialNumber >> (8 * i));
    edid[18] = 1;
    edid[19] = 4;
    auto cm = [](double mm) {
        // Millimetres become whole centimetres, rounded half away from zero and clamped to one
        // byte: 600 gives 60, 345 gives 35, a negative size gives 0, 3000 gives 255.
        return static_cast<std::uint8_t>(std::clamp(std::lround(mm / 10.0), 0L, 255L));
    };
    edid[21] = cm(physicalSizeMm.width);
    edid[22] = cm(physicalSizeMm.height);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum += edid[i];
    // Makes all 128 bytes sum to a multiple of 256: a sum of 300 leaves 44, so byte 127 is 212
    // (300 + 212 = 512). A sum that is already a multiple of 256 gives 0.
    edid[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return edid;
}

DisplayInfo SimDisplayServer::externalMonitor(DisplayID id, Rect bounds, std::uint16_t productCode,
                                              std::uint32_t serial, std::string connector) {
    constexpr std::uint16_t kVendorDel = 0x10AC;
    DisplayInfo info;
    info.id = id;
    info.bounds = bounds;
    // Every external monitor has this size, so its EDID size bytes are 60 and 34.
    info.physicalSizeMm = {600.0, 340.0};
    info.vendorNumber = kVendorDel;
    info.modelNumber = productCode;
    info.serialNumber = serial;
    info.connector = std::move(connector);
    info.edid = makeEdid(kVendorDel, productCode, serial, info.physicalSizeMm);
    // Derived from the EDID, so two monitors with the same product code and serial get the same
    // UUID until refreshUuids adds their connectors.
    info.uuid = DisplayIdentity::uuidFromEdid(info.edid);
    return info;
}

DisplayInfo SimDisplayServer::builtinPanel(DisplayID id, Rect bounds) {
    constexpr std::uint16_t kVendorBoe = 0x09E5;
    DisplayInfo info;
    info.id = id;
    info.bounds = bounds;
    info.physicalSizeMm = {300.0, 190.0};
    info.vendorNumber = kVendorBoe;
    info.modelNumber = 0x0747;
    info.isBuiltin = true;
    info.connector = "eDP-1";
    // Serial 0 in the EDID, which matches the serialNumber that `info` leaves unset.
    info.edid = makeEdid(kVendorBoe, 0x0747, 0, info.physicalSizeMm);
    info.uuid = DisplayIdentity::uuidFromEdid(info.edid);
    return info;
}

DisplayInfo SimDisplayServer::virtualDisplay(DisplayID id, Rect bounds) {
    DisplayInfo info;
    info.id = id;
    info.bounds = bounds;
    info.isVirtual = true;
    // Offset by the ID, so each virtual display has its own vendor number; there is no EDID and no
    // UUID.
    info.vendorNumber = kVirtualVendorNumberMin + id;
    // Display 5 gets connector "VIRTUAL5".
    info.connector = "VIRTUAL" + std::to_string(id);
    return info;
}

}  // namespace halvane::platform::sim
