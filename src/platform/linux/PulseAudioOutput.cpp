/*
 * Keeps a copy, readable from any thread, of the sound server's default sink and each sink's
 * transport, fed from libpulse's threaded main loop. connect creates the loop, starts the first
 * context under its lock, then starts the thread. Context state changes either subscribe and
 * refresh, or drop the context and arm a backoff timer. Each refresh is a numbered round of two
 * queries whose callbacks count down to finish, and only the newest round publishes. publish swaps
 * the copy under the mutex and notifies listeners outside it when the default sink's name or
 * transport changed.
 */
#include "platform/linux/PulseAudioOutput.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

const rt::Log& audioLog() {
    static const rt::Log log("audio");
    return log;
}

// rfind starting at position 0 can only match at the front, so this is a prefix test that does not
// scan the rest of the string.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A missing key gives an empty string, which the callers treat like an absent property.
std::string property(const std::map<std::string, std::string>& p, const char* key) {
    auto it = p.find(key);
    return it == p.end() ? std::string() : it->second;
}

}  // namespace

AudioTransport transportFromProperties(const std::map<std::string, std::string>& p) {
    const std::string bus = property(p, "device.bus");
    const std::string api = property(p, "device.api");
    // Bluetooth is tested first, so a Bluetooth sink never falls through to the bus tests below.
    // Example: bus "bluetooth" with api.bluez5.profile "bap-sink" joins to "bap-sink " and gives
    // bluetoothLowEnergy; profile "a2dp-sink" gives bluetooth.
    if (bus == "bluetooth" || startsWith(api, "bluez") || p.contains("api.bluez5.address") ||
        p.contains("bluez.path")) {
        const std::string profile = property(p, "api.bluez5.profile") + " " + property(p, "bluetooth.protocol");
        const bool leAudio = profile.find("bap") != std::string::npos;
        return leAudio ? AudioTransport::bluetoothLowEnergy : AudioTransport::bluetooth;
    }
    const std::string profile = property(p, "device.profile.name") + " " + property(p, "device.profile.description") +
                                " " + property(p, "device.string");
    // HDMI and DisplayPort are found in the profile and device strings before the bus is looked
    // at, so an HDMI output on a PCI card is reported as hdmi, not builtIn.
    if (profile.find("hdmi") != std::string::npos || profile.find("HDMI") != std::string::npos ||
        profile.find("DisplayPort") != std::string::npos) {
        return AudioTransport::hdmi;
    }
    if (bus == "usb") return AudioTransport::usb;
    if (bus == "pci" || bus == "platform" || bus == "isa" || bus == "firewire") return AudioTransport::builtIn;
    const std::string kind = property(p, "device.class");
    // Only a sink with no bus and no class, or a class of abstract, filter or monitor, is virtual;
    // any other unmatched case is other.
    if (bus.empty() && (kind.empty() || kind == "abstract" || kind == "filter" || kind == "monitor")) {
        return AudioTransport::virtualDevice;
    }
    return AudioTransport::other;
}

// Everything below runs on libpulse's loop thread, except where it takes the loop's lock.
struct PulseAudioOutput::Loop {
    Loop(PulseAudioOutput& owner, std::string server) : self(owner), server(std::move(server)) {}

    // Under the loop's lock or on its thread.
    void connectContext() {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop);
        context = pa_context_new(api, "halvane");
        if (!context) return;
        pa_context_set_state_callback(context, &Loop::onState, this);
        pa_context_set_subscribe_callback(context, &Loop::onEvent, this);
        // PA_CONTEXT_NOAUTOSPAWN keeps the library from starting a server; a connect call that
        // fails at once retries on the same timer as a failed connection.
        if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            dropContext();
            retryLater();
        }
    }

    // A new connection attempt after PulseAudioOutput::retryDelay (a failed attempt comes back here).
    void retryLater() {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop);
        timeval when{};
        // The counter is raised first, so the first retry uses retryDelay(1), which is 2 s.
        const auto delay = PulseAudioOutput::retryDelay(++failedAttempts);
        pa_timeval_add(pa_gettimeofday(&when),
                       static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()));
        // One timer is reused by restarting it, so repeated failures never stack up several
        // pending attempts.
        if (retry) {
            api->time_restart(retry, &when);
        } else {
            retry = api->time_new(api, &when, &Loop::onRetry, this);
        }
    }

    static void onRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
        auto* loop = static_cast<Loop*>(userdata);
        // Skips an attempt when the destructor has begun or a context already exists, so a late
        // timer never opens a second connection.
        if (loop->stopping || loop->context) return;
        loop->connectContext();
    }

    void dropContext() {
        if (!context) return;
        // Callbacks are cleared before disconnecting so the disconnect cannot call back into
        // onState for a context that is being dropped.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    static void onState(pa_context* c, void* userdata) {
        auto* loop = static_cast<Loop*>(userdata);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY: {
                loop->connected = true;
                // A successful connection resets the backoff, so a later loss starts again at 2 s.
                loop->failedAttempts = 0;
                // Only server and sink events are subscribed, which covers a default-sink change
                // and sinks appearing, vanishing or changing.
                const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK);
                if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
                loop->refresh();
                break;
            }
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                if (loop->stopping) break;
                if (loop->connected) audioLog().notice("sound server lost; trying again, less and less often");
                loop->connected = false;
                // Publishing an empty state makes the default output read as absent while
                // disconnected and notifies listeners if there was one.
                loop->publish(std::nullopt, {});
                loop->dropContext();
                loop->retryLater();
                break;
            default:
                break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) {
        static_cast<Loop*>(userdata)->refresh();
    }

    // Asks for the server info and the sink list; publishes when both answered.
    void refresh() {
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY) return;
        // Each refresh gets a higher number; rounds that are still open stay in the map, and only
        // the newest publishes.
        const int number = ++lastRound;
        Round* round = rounds.emplace(number, std::make_unique<Round>(Round{this, number, {}, {}, 0})).first->second.get();
        if (pa_operation* op = pa_context_get_server_info(context, &Loop::onServerInfo, round)) {
            pa_operation_unref(op);
            ++round->pending;
        }
        if (pa_operation* op = pa_context_get_sink_info_list(context, &Loop::onSinkInfo, round)) {
            pa_operation_unref(op);
            ++round->pending;
        }
        // When neither query could be started, no callback will ever finish the round, so it is
        // removed here.
        if (round->pending == 0) rounds.erase(round->number);
    }

    struct Round {
        Loop* loop;
        int number;
        std::optional<std::string> defaultSink;
        std::map<std::string, AudioTransport> sinks;
        int pending;
    };

    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* round = static_cast<Round*>(userdata);
        if (info && info->default_sink_name && *info->default_sink_name) round->defaultSink = info->default_sink_name;
        round->loop->finish(round);
    }

    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* round = static_cast<Round*>(userdata);
        // The sink list calls back once per sink with eol 0, then once more with eol set or with
        // an error; only that last call counts toward pending.
        if (eol == 0 && info && info->name) {
            std::map<std::string, std::string> properties;
            void* state = nullptr;
            while (const char* key = pa_proplist_iterate(info->proplist, &state)) {
                if (const char* value = pa_proplist_gets(info->proplist, key)) properties[key] = value;
            }
            round->sinks[info->name] = transportFromProperties(properties);
            return;
        }
        round->loop->finish(round);  // end of list (or an error)
    }

    void finish(Round* round) {
        // A round has two pending answers when both queries started; it completes when the second
        // answer arrives, in either order.
        if (--round->pending > 0) return;
        if (round->number == lastRound) publish(round->defaultSink, std::move(round->sinks));  // newest only
        rounds.erase(round->number);
    }

    void publish(std::optional<std::string> defaultSink, std::map<std::string, AudioTransport> sinks) {
        bool changed;
        {
            std::lock_guard lock(mutex);
            auto transportOf = [](const std::optional<std::string>& name,
                                  const std::map<std::string, AudioTransport>& table) -> std::optional<AudioTransport> {
                if (!name) return std::nullopt;
                auto it = table.find(*name);
                return it == table.end() ? std::nullopt : std::optional<AudioTransport>(it->second);
            };
            // The first publish always notifies. Afterwards listeners are told only when the
            // default sink's name changed or its transport changed; other sinks changing does not
            // notify.
            changed = !ready || defaultSink != this->defaultSink ||
                      transportOf(defaultSink, sinks) != transportOf(this->defaultSink, this->sinks);
            this->defaultSink = std::move(defaultSink);
            this->sinks = std::move(sinks);
            ready = true;
            ++refreshes;
        }
        // Notified after the mutex is released, so a listener that reads back through the query
        // methods does not take the lock again while it is still held.
        if (changed) self.listeners_.notify();
    }

    PulseAudioOutput& self;
    std::string server;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    int failedAttempts = 0;  // since the last connection
    bool connected = false;
    int lastRound = 0;
    // Refreshes waiting for their answers; a dropped context never answers, so they are kept here.
    std::map<int, std::unique_ptr<Round>> rounds;
    bool stopping = false;

    mutable std::mutex mutex;  // guards the copy below (read on the main strand)
    std::optional<std::string> defaultSink;
    std::map<std::string, AudioTransport> sinks;
    bool ready = false;
    int refreshes = 0;
};

// Doubles from 2 s per failure, for example 1→2 s, 2→4 s, 3→8 s, 5→32 s. At 6 it reaches 64 s and
// min caps it to 60 s; from 7 on the loop stops once the delay reaches 60.
std::chrono::seconds PulseAudioOutput::retryDelay(int failedAttempts) {
    std::chrono::seconds delay = kFirstRetryDelay;
    for (int n = 1; n < failedAttempts && delay < kLongestRetryDelay; ++n) delay *= 2;
    return std::min(delay, kLongestRetryDelay);
}

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::connect(rt::Strand& deliveryStrand, const std::string& server) {
    std::unique_ptr<PulseAudioOutput> output(new PulseAudioOutput(deliveryStrand, server));
    Loop& loop = *output->loop_;
    loop.mainloop = pa_threaded_mainloop_new();
    // Returning here destroys the output with a null mainloop, which the destructor accepts and
    // skips.
    if (!loop.mainloop) return nullptr;
    // The lock is taken because connectContext must run under the loop's lock; the thread is
    // started before the lock is released, so callbacks cannot run until this set-up is done.
    pa_threaded_mainloop_lock(loop.mainloop);
    loop.connectContext();
    const bool started = pa_threaded_mainloop_start(loop.mainloop) >= 0;
    pa_threaded_mainloop_unlock(loop.mainloop);
    if (!started) return nullptr;
    return output;
}

PulseAudioOutput::PulseAudioOutput(rt::Strand& deliveryStrand, std::string server)
    : listeners_(deliveryStrand), loop_(std::make_unique<Loop>(*this, std::move(server))) {}

PulseAudioOutput::~PulseAudioOutput() {
    if (!loop_->mainloop) return;
    // The flag is set and the context and timer are freed under the loop's lock, so no onState or
    // onRetry running on the loop thread can start a new attempt.
    pa_threaded_mainloop_lock(loop_->mainloop);
    loop_->stopping = true;
    loop_->dropContext();
    if (loop_->retry) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_->mainloop);
        api->time_free(loop_->retry);
        loop_->retry = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_->mainloop);
    // Stop runs after unlocking, because stopping the loop's thread while holding its lock would
    // block.
    pa_threaded_mainloop_stop(loop_->mainloop);
    pa_threaded_mainloop_free(loop_->mainloop);  // pending rounds die with the context's operations
}

std::optional<std::string> PulseAudioOutput::defaultOutputDevice() const {
    std::lock_guard lock(loop_->mutex);
    return loop_->defaultSink;
}

std::optional<AudioTransport> PulseAudioOutput::transport(const std::string& device) const {
    std::lock_guard lock(loop_->mutex);
    auto it = loop_->sinks.find(device);
    if (it == loop_->sinks.end()) return std::nullopt;
    return it->second;
}

bool PulseAudioOutput::isReady() const {
    std::lock_guard lock(loop_->mutex);
    return loop_->ready;
}

int PulseAudioOutput::refreshCount() const {
    std::lock_guard lock(loop_->mutex);
    return loop_->refreshes;
}

}  // namespace halvane::platform
