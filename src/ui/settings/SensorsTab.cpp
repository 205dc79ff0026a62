/*
 * Builds the Sensors settings tab: three cards of its own, then the cards of two helper classes,
 * all in one PrefGroup. Behaviour is driven through a SensorsTabModel, whose ports are lambdas
 * over the shared services. Service values reach the widgets through sink subscriptions: those
 * call sync() for rows and switches, and syncReadout() for the live readout. User actions go to
 * the model and then call sync(). The readout's sample subscription and throttle exist only while
 * the readout switch is on, the tab is on screen and a head tracker exists; followSamples
 * re-evaluates this after each change.
 */
#include "ui/settings/SensorsTab.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "attention/ALSSensor.hpp"
#include "attention/AttentionMonitor.hpp"
#include "attention/CursorTracker.hpp"
#include "attention/GazeDisplayClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Subscription.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/models/SensorsTabModel.hpp"
#include "ui/settings/AppPicker.hpp"
#include "ui/settings/PrefKit.hpp"
#include "ui/settings/SensorsFocusCards.hpp"
#include "ui/settings/SensorsGazeCards.hpp"
#include "ui/settings/SensorsRows.hpp"

namespace halvane::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Holds raw pointers to the widgets it updates. sync() dereferences each of them, so every build
// step must run before the constructor's first sync().
class SensorsTab final : public SettingsTab {
public:
    explicit SensorsTab(const SettingsServices& services);
    ~SensorsTab() override;

    void appearRefresh() override;
    PrefGroup* content() const override { return group_; }

protected:
    // The live readout follows the samples only while the tab is on screen (the window shown, not
    // minimised): hidden, it neither subscribes nor redraws; shown again with the switch on, it resumes.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static SensorsTabModel::Ports modelPorts(const SettingsServices& s);
    PrefSwitch* makeSwitch(bool on, std::function<void(bool)> set);
    void buildAmbientLight();
    void buildHeadPose();
    void buildAttention();
    void observe();
    void sync();
    void syncReadout();
    void showReadout(bool on);
    // Subscribes to the samples while the readout is switched on and the tab is on screen; else ends it.
    void followSamples();
    void orderFocus();
    std::uint16_t port() const { return services_.settings.headTrackerUdpPort(); }
    // Both checks treat a missing tracker as unavailable and inactive, so callers need no separate
    // null test.
    bool trackerAvailable() const {
        return services_.headMotionTracker && services_.headMotionTracker->isAvailable().value();
    }
    bool trackerActive() const {
        return services_.headMotionTracker && services_.headMotionTracker->isActive().value();
    }

    SettingsServices services_;
    SensorsTabModel model_;
    SensorsTabState state_;
    PrefGroup* group_ = nullptr;

    ToneRow* alsStatus_ = nullptr;
    ToneRow* alsReading_ = nullptr;

    PrefSwitch* gaze_ = nullptr;
    ToneRow* connection_ = nullptr;
    ToneRow* calibration_ = nullptr;
    PrefSliderRow* sensitivity_ = nullptr;
    PrefSwitch* dualHold_ = nullptr;
    QPushButton* calibrate_ = nullptr;
    QPushButton* recenter_ = nullptr;
    QPushButton* clear_ = nullptr;

    PrefSwitch* attention_ = nullptr;
    PrefSliderRow* dimAfter_ = nullptr;
    PrefSliderRow* headDown_ = nullptr;
    ToneRow* stateLine_ = nullptr;
    PrefSwitch* readoutSwitch_ = nullptr;
    bool showLiveReadout_ = false;
    // Together with showLiveReadout_ and the tracker, this forms the condition followSamples
    // tests.
    bool onScreen_ = false;
    LiveReadout* readout_ = nullptr;
    // Non-null exactly while samples are followed; followSamples uses it as its "following" flag.
    std::unique_ptr<ReadoutThrottle> throttle_;
    rt::Subscription readoutSamples_;

    // ---- Further cards: the classes of SensorsGazeCards.hpp and SensorsFocusCards.hpp (see SensorsTab.hpp)
    // are held here, after the rows above and before the subscriptions.
    std::unique_ptr<SensorsGazeCards> gazeCards_;
    std::unique_ptr<SensorsFocusCards> focusCards_;

    // Last: the subscriptions end before the rows they update go.
    rt::SubscriptionBag subscriptions_;
};

// Each port captures a raw service pointer and stays unset when that service is null. The display
// list goes through a weak_ptr, so a released view model yields an empty list.
SensorsTabModel::Ports SensorsTab::modelPorts(const SettingsServices& s) {
    SensorsTabModel::Ports p;
    p.store = &s.settings;
    std::weak_ptr<display::DisplayManagerViewModel> viewModel = s.displayManager;
    p.listedDisplays = [viewModel] {
        std::vector<platform::DisplayID> ids;
        if (auto model = viewModel.lock()) {
            for (const auto& d : model->displays.value()) ids.push_back(d.id);
        }
        return ids;
    };
    if (attention::HeadMotionTracker* tracker = s.headMotionTracker) {
        p.trackerAvailable = [tracker] { return tracker->isAvailable().value(); };
        p.trackerActive = [tracker] { return tracker->isActive().value(); };
        p.startTracking = [tracker] { tracker->startTracking(); };
        p.stopTracking = [tracker] { tracker->stopTracking(); };
    }
    SettingsCoordinator* coordinator = &s.coordinator;
    p.forceAllActive = [coordinator] { coordinator->forceAllActive(); };
    if (attention::AttentionMonitor* monitor = s.attentionMonitor) {
        p.attentionToggleChanged = [monitor] { monitor->featureToggleChanged(); };
    }
    if (attention::CursorTracker* cursor = s.cursorTracker) {
        p.cursorDisplay = [cursor] { return cursor->currentDisplayID().value(); };
    }
    if (attention::GazeDisplayClassifier* classifier = s.gazeClassifier) {
        p.recenter = [classifier](platform::DisplayID id) { classifier->recenter(id); };
    }
    p.calibration = s.calibration;
    return p;
}

SensorsTab::SensorsTab(const SettingsServices& services) : services_(services), model_(modelPorts(services)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    group_ = new PrefGroup(this);
    layout->addWidget(group_);
    // state_ must be filled before the card classes are built, because they take it by reference
    // and call orderFocus through it.
    state_.tab = this;
    state_.orderFocus = [this] { orderFocus(); };

    // The build order is the on-screen order of the cards; the card classes then append theirs
    // after these three.
    buildAmbientLight();
    buildHeadPose();
    buildAttention();

    // ---- Further cards (see SensorsTab.hpp): "Rich Pose Interaction" (SensorsGazeCards), then the focus
    // dimming rows and "Circadian curve" (SensorsFocusCards), each built here over
    // (*group_, services_, state_).
    gazeCards_ = std::make_unique<SensorsGazeCards>(*group_, services_, state_);
    focusCards_ = std::make_unique<SensorsFocusCards>(*group_, services_, state_);

    // A calibration run can end after the tab is gone; the QPointer turns that late callback into
    // a no-op.
    QPointer<SensorsTab> self(this);
    model_.onCalibrationEnded = [self] {
        if (self) self->sync();
    };
    // Every row gets its first contents before the subscriptions start. The focus order is then
    // set once, across the cards of all classes.
    sync();
    observe();
    orderFocus();
}

// The readout subscription and all sinks are cancelled before members and child widgets are
// destroyed, so no callback runs against rows being torn down.
SensorsTab::~SensorsTab() {
    readoutSamples_.cancel();
    subscriptions_.cancelAll();
}

void SensorsTab::appearRefresh() {
    // The flag covers the tab's own refresh and both card classes' refreshes, so their handlers
    // can tell these changes from the user's.
    state_.refreshing = true;
    model_.appear();
    sync();
    // ---- Further cards: their appearRefresh(), in the order they were built.
    gazeCards_->appearRefresh();
    focusCards_->appearRefresh();
    state_.refreshing = false;
}

// Each switch writes through its model setter and then re-syncs the whole tab, so dependent rows
// follow at once. Example: the dim-after sliders become enabled with the attention switch.
PrefSwitch* SensorsTab::makeSwitch(bool on, std::function<void(bool)> set) {
    return new PrefSwitch(on, [this, set = std::move(set)](bool value) {
        set(value);
        sync();
    });
}

// ---- Cards
// ----------------------------------------------------------------------------------------------------

void SensorsTab::buildAmbientLight() {
    // Both rows start empty; sync() fills them.
    auto* card = new PrefSection(sensors::kAmbientLight, QString(sensors::kAmbientLightFooter));
    alsStatus_ = new ToneRow(sensors::kStatus);
    alsReading_ = new ToneRow(sensors::kCurrentReading);
    card->add(alsStatus_);
    card->addDivider();
    card->add(alsReading_);
    group_->add(card);
}

void SensorsTab::buildHeadPose() {
    auto* card = new PrefSection(sensors::kHeadPose, QString(sensors::kHeadPoseFooter));
    const SensorsCopies& s = model_.state();
    gaze_ = makeSwitch(s.gazeEnabled, [this](bool on) { model_.setGazeEnabled(on); });
    card->add(new PrefRow(sensors::kUseHeadMotion, std::nullopt, std::nullopt, gaze_));
    card->addDivider();
    auto* address = new ToneRow(sensors::kHeadTracker);
    // The address line is set once, from the port at build time; sync() never updates it.
    address->setLine({trackerAddress(port()), SensorsTone::secondary});
    card->add(address);
    card->addDivider();
    connection_ = new ToneRow(sensors::kConnection);
    card->add(connection_);
    card->addDivider();
    calibration_ = new ToneRow(sensors::kCalibration);
    card->add(calibration_);
    card->addDivider();
    // Dragging and committing go to separate model calls; the formatter only labels the value.
    sensitivity_ = new PrefSliderRow(
        sensors::kSensitivity, std::nullopt, s.gazeThresholdDegrees,
        {kSensitivityRange.min, kSensitivityRange.max, kSensitivityRange.step}, "",
        [](double v) { return q(sensitivityText(v)); }, [this](double v) { model_.dragSensitivity(v); },
        [this](double v) { model_.commitSensitivity(v); });
    card->add(sensitivity_);
    card->addDivider();
    dualHold_ = makeSwitch(s.dualGazeHold, [this](bool on) { model_.setDualGazeHold(on); });
    card->add(new PrefRow(sensors::kDualHold, QString(sensors::kDualHoldHelp), std::nullopt, dualHold_));
    card->addDivider();

    auto* actions = new QWidget;
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(12, 9, 12, 9);
    line->setSpacing(8);
    calibrate_ = new KitPushButton(sensors::kCalibrate, "viewfinder.circle");
    recenter_ = new KitPushButton(sensors::kRecenter, "scope");
    // Clear has no symbol; sync() shows it only while stored calibrations exist.
    clear_ = new KitPushButton(sensors::kClear, QString(), KitPushButton::Style::destructiveBorderless);
    // sync() follows calibrate and clear so the label, enabled states and Clear's visibility
    // reflect the change. Recenter does not call sync().
    connect(calibrate_, &QAbstractButton::clicked, this, [this] {
        model_.calibrate();
        sync();
    });
    connect(recenter_, &QAbstractButton::clicked, this, [this] { model_.recenter(); });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        model_.clearCalibrations();
        sync();
    });
    line->addWidget(calibrate_);
    line->addWidget(recenter_);
    line->addStretch(1);
    line->addWidget(clear_);
    card->add(actions);
    group_->add(card);
}

void SensorsTab::buildAttention() {
    auto* card = new PrefSection(sensors::kAttention, QString(sensors::kAttentionFooter));
    const SensorsCopies& s = model_.state();
    attention_ = makeSwitch(s.attentionEnabled, [this](bool on) { model_.setAttentionEnabled(on); });
    card->add(new PrefRow(sensors::kDimWhenLookAway, std::nullopt, std::nullopt, attention_));
    card->addDivider();
    dimAfter_ = new PrefSliderRow(
        sensors::kDimAfter, std::nullopt, s.attentionDelay,
        {kDimAfterRange.min, kDimAfterRange.max, kDimAfterRange.step}, "",
        [](double v) { return q(dimAfterText(v)); }, [this](double v) { model_.dragDimAfter(v); },
        [this](double v) { model_.commitDimAfter(v); });
    card->add(dimAfter_);
    card->addDivider();
    headDown_ = new PrefSliderRow(
        sensors::kHeadDownSensitivity, std::nullopt, s.attentionPitchDegrees,
        {kHeadDownRange.min, kHeadDownRange.max, kHeadDownRange.step}, "",
        [](double v) { return q(wholeDegreesText(v)); }, [this](double v) { model_.dragHeadDown(v); },
        [this](double v) { model_.commitHeadDown(v); });
    card->add(headDown_);
    card->addDivider();
    stateLine_ = new ToneRow(sensors::kState);
    card->add(stateLine_);
    card->addDivider();
    // The readout switch starts off in every new tab and is not a makeSwitch, so toggling it does
    // not run sync().
    readoutSwitch_ = new PrefSwitch(false, [this](bool on) { showReadout(on); });
    card->add(new PrefRow(sensors::kShowLiveReadout, QString(sensors::kShowLiveReadoutHelp), std::nullopt,
                          readoutSwitch_));
    readout_ = new LiveReadout;
    readout_->setVisible(false);
    card->add(readout_);
    group_->add(card);
}

// ---- Observing the services
// -----------------------------------------------------------------------------------

void SensorsTab::observe() {
    // The value delivered is ignored; sync() rereads every service itself.
    auto redraw = [this](const auto&) { sync(); };
    if (services_.alsSensor) {
        subscriptions_.add(services_.alsSensor->isAvailable().sink(redraw));
        subscriptions_.add(services_.alsSensor->lux().sink(redraw));
    }
    if (services_.headMotionTracker) {
        subscriptions_.add(services_.headMotionTracker->isAvailable().sink(redraw));
        // Tracker activity and the monitor's verdict also change the readout's rows, so both syncs
        // run.
        subscriptions_.add(services_.headMotionTracker->isActive().sink([this](bool) {
            sync();
            syncReadout();
        }));
    }
    if (services_.displayManager) subscriptions_.add(services_.displayManager->displays.sink(redraw));
    if (services_.cursorTracker) subscriptions_.add(services_.cursorTracker->currentDisplayID().sink(redraw));
    if (services_.attentionMonitor) {
        subscriptions_.add(services_.attentionMonitor->isInattentive().sink([this](bool) {
            sync();
            syncReadout();
        }));
    }
    if (services_.gazeClassifier) {
        // Co-gazed displays only affect the readout.
        subscriptions_.add(
            services_.gazeClassifier->coGazedDisplays().sink([this](const auto&) { syncReadout(); }));
    }
}

void SensorsTab::showReadout(bool on) {
    showLiveReadout_ = on;
    // Also sets the switch itself, which is needed when this is called other than from the switch.
    readoutSwitch_->setOn(on);
    readout_->setVisible(on);
    followSamples();
    syncReadout();
    orderFocus();
}

void SensorsTab::followSamples() {
    // Example: switch on but window minimised gives false, so the subscription and throttle are
    // dropped.
    const bool follow = showLiveReadout_ && onScreen_ && services_.headMotionTracker;
    // Nothing changes when the state already matches, so repeated show events do not resubscribe.
    if (follow == bool(throttle_)) return;
    // The sink dereferences throttle_, so the subscription is cancelled before the throttle is
    // destroyed.
    readoutSamples_.cancel();
    throttle_.reset();
    if (!follow) return;
    // Every sample (and the none of a stall) paces a redraw, at most every 100 ms; the subscription
    // hands over the sample held now, so a resumed readout shows it at once.
    throttle_ = std::make_unique<ReadoutThrottle>(services_.runtime, [this] { syncReadout(); });
    readoutSamples_ = services_.headMotionTracker->attitudeSubject().sink(
        [this](const std::optional<attention::HeadAttitude>&) { throttle_->push(); });
}

// Marks the tab on screen before following samples, then redraws at once so the rows are not
// stale.
void SensorsTab::showEvent(QShowEvent* event) {
    SettingsTab::showEvent(event);
    onScreen_ = true;
    followSamples();
    syncReadout();
}

// Hiding ends the sample subscription; the rows keep their last contents until the next show.
void SensorsTab::hideEvent(QHideEvent* event) {
    SettingsTab::hideEvent(event);
    onScreen_ = false;
    followSamples();
}

// ---- Updating the rows
// ------------------------------------------------------------------------------------------

void SensorsTab::sync() {
    // A missing light sensor reads as unavailable with no lux value.
    const bool alsAvailable = services_.alsSensor && services_.alsSensor->isAvailable().value();
    alsStatus_->setLine(ambientStatusLine(alsAvailable));
    alsReading_->setLine({luxText(services_.alsSensor ? services_.alsSensor->lux().value() : std::nullopt),
                          SensorsTone::ordinary});

    const SensorsCopies& s = model_.state();
    gaze_->setOn(s.gazeEnabled);
    gaze_->setEnabled(trackerAvailable());
    connection_->setLine(trackerConnectionLine(trackerAvailable(), trackerActive(), port()));
    calibration_->setLine(calibrationLine(model_.calibratedCount(), model_.listedCount()));
    sensitivity_->setValue(s.gazeThresholdDegrees);
    dualHold_->setOn(s.dualGazeHold);
    calibrate_->setText(q(model_.calibrateLabel()));
    calibrate_->setAccessibleName(calibrate_->text());
    calibrate_->setEnabled(model_.calibrateEnabled());
    recenter_->setEnabled(model_.recenterEnabled());
    const bool showClear = model_.hasStoredCalibrations();
    // isVisibleTo(this) tests the explicit visibility relative to the tab, so it holds even while
    // the window is hidden. The focus order is redone only when Clear's visibility actually flips.
    if (clear_->isVisibleTo(this) != showClear) {
        clear_->setVisible(showClear);
        orderFocus();
    }

    attention_->setOn(s.attentionEnabled);
    // Switches are enabled by tracker availability; the two sliders below are enabled by the
    // attention setting itself.
    attention_->setEnabled(trackerAvailable());
    dimAfter_->setValue(s.attentionDelay);
    headDown_->setValue(s.attentionPitchDegrees);
    dimAfter_->setEnabled(s.attentionEnabled);
    headDown_->setEnabled(s.attentionEnabled);
    stateLine_->setLine(attentionStateLine(
        trackerActive(), services_.attentionMonitor && services_.attentionMonitor->isInattentive().value()));
}

void SensorsTab::syncReadout() {
    // Nothing is drawn while hidden; showing the tab again brings the rows up to date.
    if (!showLiveReadout_ || !onScreen_) return;
    // The verdict stays empty without a monitor or a snapshot, and liveReadoutRows chooses the
    // rows for that case.
    std::optional<ReadoutVerdict> verdict;
    if (services_.attentionMonitor) {
        if (const auto v = services_.attentionMonitor->debugSnapshot()) {
            verdict = ReadoutVerdict{.rawPitch = v->rawPitch,
                                     .rawYaw = v->rawYaw,
                                     .adjustedPitch = v->adjustedPitch,
                                     .adjustedYaw = v->adjustedYaw,
                                     .referencePitch = v->referencePitch,
                                     .referenceIsAdaptive = v->referenceIsAdaptive,
                                     .pitchBelowScreen = v->pitchBelowScreen,
                                     .pitchThreshold = v->pitchThreshold,
                                     .lookingDown = v->lookingDown,
                                     .yawOffDisplays = v->yawOffDisplays};
        }
    }
    const bool coGazed =
        services_.gazeClassifier && !services_.gazeClassifier->coGazedDisplays().value().empty();
    // The focus order needs redoing only when setRows built new widgets.
    if (readout_->setRows(liveReadoutRows(trackerActive(), verdict, coGazed))) orderFocus();
}

// The one place that orders focus; the card classes reach it through state_.orderFocus.
void SensorsTab::orderFocus() {
    group_->orderFocusByLayout();
}

}  // namespace

// SensorsTab lives in an anonymous namespace, so this factory is the only way to make one.
std::unique_ptr<SettingsTab> makeSensorsTab(const SettingsServices& services) {
    return std::make_unique<SensorsTab>(services);
}

}  // namespace halvane::ui
