/*
 * Builds the General settings tab as a column of cards in a PrefGroup, with the state behind them
 * held in GeneralTabModel. Each control's callback calls a model setter and then sync, which
 * copies the model's state back into every row, hides blocks whose switch is off, and rebuilds the
 * media application list only when it changed. Sliders report moving values and final values to
 * separate model methods. Subscriptions to the active preset, the accessibility permission and
 * day/night push updates into the rows, and they end in the destructor before the rows go. A
 * service that SettingsServices lacks leaves the matching callback empty or a row fixed.
 */
#include "ui/settings/GeneralTab.hpp"

#include <QHBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "attention/HotkeyManager.hpp"
#include "attention/MediaActivityMonitor.hpp"
#include "attention/TimeOfDay.hpp"
#include "attention/WindowFocusTracker.hpp"
#include "diagnostics/LaunchAtLogin.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "platform/Accessibility.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Subscription.hpp"
#include "settings/RawEnum.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/Style.hpp"
#include "ui/models/GeneralTabModel.hpp"
#include "ui/settings/AppPicker.hpp"
#include "ui/settings/AppRows.hpp"
#include "ui/settings/HotkeyCaptureField.hpp"
#include "ui/settings/PrefKit.hpp"
#include "ui/settings/UpdatesCard.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::ui {

namespace {

using settings::ActiveDisplaySource;
using settings::DayNightSource;
using settings::DimPoolingMode;

QString q(const std::string& s) { return QString::fromStdString(s); }
// A string_view need not be null-terminated, so both its data and its size are passed.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

template <settings::RawEnum E>
QStringList labels(std::string (*label)(E)) {
    QStringList out;
    for (E e : settings::allCases<E>()) out << q(label(e));
    return out;
}
template <settings::RawEnum E>
int indexOf(E value) {
    // A case's integer value is taken as its picker index, and caseAt turns the index back into a
    // case.
    return static_cast<int>(value);
}
template <settings::RawEnum E>
E caseAt(int index) {
    const auto cases = settings::allCases<E>();
    // The index is clamped into range first: −1 gives the first case, and an index past the end
    // gives the last.
    return cases[std::size_t(std::clamp(index, 0, int(cases.size()) - 1))];
}

// A row of the card that is no kit row: `content` laid out with the given insets.
QWidget* plainRow(QLayout* content, int left, int top, int right, int bottom) {
    auto* w = new QWidget;
    // The insets are set on the layout, which the new widget then owns.
    content->setContentsMargins(left, top, right, bottom);
    w->setLayout(content);
    return w;
}

// The General tab's widget. It owns the model and the row pointers that sync writes into.
class GeneralTab final : public SettingsTab {
public:
    explicit GeneralTab(const SettingsServices& services);
    ~GeneralTab() override;

    void appearRefresh() override {
        // On each appearance the model re-reads its sources, the rows take the fresh state, and
        // the shortcut's conflict warning is checked again.
        model_.appear();
        sync();
        shortcut_->refreshWarning();
    }
    PrefGroup* content() const override { return group_; }

private:
    static GeneralTabModel::Services modelServices(const SettingsServices& s);
    PrefSwitch* makeSwitch(bool on, std::function<void(bool)> set);
    void buildStartup();
    void buildTransitions();
    void buildBehavior();
    void buildShortcuts();
    void buildAttention();
    void buildGroupDim();
    void buildSmartDim();
    void buildMedia();
    void buildManualBrightness();
    void buildBrightnessKeys();
    void buildCompatibility();
    void buildDayNight();
    // Puts the model's copies into every row, in place.
    void sync();
    void rebuildMediaList();
    void orderFocus();
    void addMediaApp();
    void grant();
    bool hasAccessibility() const;
    void showActiveMode(settings::DimmingPreset preset);

    SettingsServices services_;
    GeneralTabModel model_;
    PrefGroup* group_ = nullptr;

    PrefSwitch* launch_ = nullptr;
    PrefInlineNote* launchNote_ = nullptr;
    PrefSliderRow* fadeOut_ = nullptr;
    PrefSliderRow* fadeIn_ = nullptr;
    PrefStaticRow* activeMode_ = nullptr;
    HotkeyShortcutRow* shortcut_ = nullptr;
    PrefPickerRow* source_ = nullptr;
    PrefInlineNote* accessNote_ = nullptr;
    // True once a grant attempt reported trust right away, before the tracker's own evaluation
    // arrives.
    bool trustedByGrant_ = false;
    PrefPickerRow* pooling_ = nullptr;
    QWidget* poolingDivider_ = nullptr;
    PrefSliderRow* poolingWindow_ = nullptr;
    PrefSwitch* fullscreen_ = nullptr;
    PrefSwitch* away_ = nullptr;
    PrefSwitch* media_ = nullptr;
    QWidget* mediaBlock_ = nullptr;
    QWidget* mediaEmpty_ = nullptr;
    QVBoxLayout* mediaList_ = nullptr;
    // The identities from the last rebuild, compared with each new list to skip unchanged
    // rebuilds.
    std::vector<std::string> mediaShown_;
    // Makes the first rebuild happen even when the list is empty, since an empty list would
    // otherwise match the empty mediaShown_.
    bool mediaBuilt_ = false;
    PrefSwitch* follow_ = nullptr;
    PrefSwitch* keys_ = nullptr;
    QWidget* stepRow_ = nullptr;
    PrefSlider* step_ = nullptr;
    KitText* stepText_ = nullptr;
    // Set while sync moves the step slider, so its valueChanged does not write back into the
    // model.
    bool stepQuiet_ = false;
    PrefSwitch* software_ = nullptr;
    PrefSwitch* dayNight_ = nullptr;
    QWidget* dayNightBlock_ = nullptr;
    PrefPickerRow* detect_ = nullptr;
    PrefSliderRow* dayFloor_ = nullptr;
    PrefSliderRow* nightFloor_ = nullptr;
    PrefInlineNote* stateLine_ = nullptr;

    // Last: the subscriptions end before the rows they update go.
    rt::SubscriptionBag subscriptions_;
};

// Turns SettingsServices into the model's callbacks. A service that is missing leaves its callback
// empty, and launch-at-login then reports as unsupported.
GeneralTabModel::Services GeneralTab::modelServices(const SettingsServices& s) {
    GeneralTabModel::Services m;
    m.store = &s.settings;
    if (diagnostics::LaunchAtLogin* login = s.launchAtLogin) {
        // A Linux login item never waits for approval: it is there or not.
        m.loginItemStatus = [login] {
            return login->isEnabled() ? platform::LoginItemStatus::enabled : platform::LoginItemStatus::notRegistered;
        };
        m.setLaunchAtLogin = [login](bool on) { return login->setEnabled(on); };
    }
    // The support flag is worked out once, here, and captured by value: it needs both the flag and
    // a LaunchAtLogin.
    m.launchSupported = [supported = s.launchSupported && s.launchAtLogin != nullptr] { return supported; };
    rt::NotificationCenter* notifications = &s.notifications;
    m.postMediaReactConfigChanged = [notifications] {
        notifications->post(attention::MediaActivityMonitor::kConfigChangedNotification);
    };
    if (attention::DayNightMonitor* monitor = s.dayNightMonitor) m.recomputeDayNight = [monitor] { monitor->recompute(); };
    SettingsCoordinator* coordinator = &s.coordinator;
    m.notifyFloorsChanged = [coordinator] { coordinator->notifyFloorsChanged(); };
    m.notifySoftwareDimmingChanged = [coordinator] { coordinator->notifySoftwareDimmingChanged(); };
    attention::HotkeyManager* hotkeys = &s.hotkeys;
    // A weak_ptr, so a hotkey binding made here never keeps the view model alive.
    std::weak_ptr<display::DisplayManagerViewModel> viewModel = s.displayManager;
    m.bindToggleHotkey = [hotkeys, viewModel](const std::optional<settings::KeyCombo>& combo) {
        // The binding outlives the tab: it reaches the view model weakly.
        hotkeys->setBinding(settings::HotkeyAction::togglePresetManual, combo, [viewModel] {
            if (auto model = viewModel.lock()) model->toggleManualPreset();
        });
    };
    return m;
}

// The model is built from the services in the initialiser, before any card reads model_.state().
GeneralTab::GeneralTab(const SettingsServices& services) : services_(services), model_(modelServices(services)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    group_ = new PrefGroup(this);
    layout->addWidget(group_);
    // The Updates card comes first (ui/settings/UpdatesCard), where the program has in-app updates.
    if (services_.updateCoordinator) {
        group_->add(new UpdatesCard({services_.runtime, services_.settings, services_.updateCoordinator,
                                     update::InstalledVersion::shortVersion(), update::InstalledVersion::build()}));
    }
    buildStartup();
    buildTransitions();
    buildBehavior();
    buildShortcuts();
    buildAttention();
    buildGroupDim();
    buildSmartDim();
    buildMedia();
    buildManualBrightness();
    buildBrightnessKeys();
    buildCompatibility();
    buildDayNight();
    // The switches are built with placeholder values; this sync puts the model's real values into
    // every row before the tab is shown.
    sync();

    if (services_.displayManager) {
        // The active preset's subscription is the only thing that updates the Active mode row
        // after it is built.
        subscriptions_.add(services_.displayManager->activePresetID.sink(
            [this](settings::DimmingPreset preset) { showActiveMode(preset); }));
    }
    if (services_.windowFocusTracker) {
        subscriptions_.add(services_.windowFocusTracker->hasAccessibilityPermission().sink([this](bool) { sync(); }));
    }
    if (services_.dayNightMonitor) {
        subscriptions_.add(services_.dayNightMonitor->isNight().sink([this](bool) { sync(); }));
    }
}

GeneralTab::~GeneralTab() { subscriptions_.cancelAll(); }

PrefSwitch* GeneralTab::makeSwitch(bool on, std::function<void(bool)> set) {
    // After each toggle, sync rewrites every row from the model, so the switch shows what the
    // model holds rather than what the click asked for.
    return new PrefSwitch(on, [this, set = std::move(set)](bool value) {
        set(value);
        sync();
    });
}

// ---- Cards ----------------------------------------------------------------------------------------------------

void GeneralTab::buildStartup() {
    auto* card = new PrefSection(general::kStartup, std::nullopt);
    launch_ = makeSwitch(false, [this](bool on) { model_.setLaunchAtLogin(on); });
    card->add(new PrefRow(general::kLaunchAtLogin, std::nullopt, std::nullopt, launch_));
    launchNote_ = new PrefInlineNote(PrefInlineNote::Kind::warning, general::kLaunchNeedsInstall);
    card->add(launchNote_);
    group_->add(card);
}

void GeneralTab::buildTransitions() {
    auto* card = new PrefSection(general::kTransitions, QString(general::kTransitionsFooter));
    // Fade-out and fade-in share one range and step, measured in seconds.
    const PrefSliderRow::Range range{kFadeRange.min, kFadeRange.max, kFadeRange.step};
    const auto& s = model_.state();
    // Each slider row gets a moving-value callback and a final-value callback, in that order;
    // neither calls sync.
    fadeOut_ = new PrefSliderRow(
        general::kFadeOut, std::nullopt, s.dimDuration, range, "s", {}, [this](double v) { model_.dragDimDuration(v); },
        [this](double v) { model_.commitDimDuration(v); });
    fadeIn_ = new PrefSliderRow(
        general::kFadeIn, std::nullopt, s.restoreDuration, range, "s", {},
        [this](double v) { model_.dragRestoreDuration(v); }, [this](double v) { model_.commitRestoreDuration(v); });
    card->add(fadeOut_);
    card->addDivider();
    card->add(fadeIn_);
    auto* resetLine = new QHBoxLayout;
    resetLine->addStretch(1);
    auto* reset = new LinkButton(general::kResetToDefaults, QString(), 11, QFont::Normal);
    connect(reset, &QAbstractButton::clicked, this, [this] {
        // A reset changes both durations, so sync has to move both sliders.
        model_.resetTransitions();
        sync();
    });
    resetLine->addWidget(reset);
    card->add(plainRow(resetLine, 12, 0, 12, 6));
    group_->add(card);
}

void GeneralTab::buildBehavior() {
    auto* card = new PrefSection(general::kBehavior, std::nullopt);
    // With no display manager the row shows the manual preset and never changes after that.
    const auto preset = services_.displayManager ? services_.displayManager->activePresetID.value() : settings::DimmingPreset::manual;
    activeMode_ = new PrefStaticRow(general::kActiveMode, q(settings::summary(preset)), q(settings::displayName(preset)));
    card->add(activeMode_);
    group_->add(card);
}

void GeneralTab::buildShortcuts() {
    // The row stores the shortcut and binds it with the hot-key manager itself (its press reaches the
    // display view model weakly, so it outlives the tab), and warns while another program holds it.
    auto* card = new PrefSection(general::kShortcuts, QString(general::kShortcutsFooter));
    shortcut_ = makeToggleManualShortcutRow(services_);
    card->add(shortcut_);
    group_->add(card);
}

void GeneralTab::showActiveMode(settings::DimmingPreset preset) {
    activeMode_->setValue(q(settings::displayName(preset)));
    activeMode_->setHelp(q(settings::summary(preset)));
}

void GeneralTab::buildAttention() {
    auto* card = new PrefSection(general::kAttentionSignal, std::nullopt);
    const auto source = model_.state().activeDisplaySource;
    source_ = new PrefPickerRow(general::kActiveDisplayFollows, q(activeDisplayHelp(source)),
                                labels<ActiveDisplaySource>(activeDisplaySourceLabel), indexOf(source), [this](int i) {
                                    model_.setActiveDisplaySource(caseAt<ActiveDisplaySource>(i));
                                    sync();
                                });
    card->add(source_);
    // "Grant" only where the desk can prompt for the permission; elsewhere the note only explains.
    std::optional<PrefInlineNote::Action> action;
    // The Grant action exists only when an accessibility port that can prompt is present. grant()
    // does not check for the port because this action is its only caller.
    if (services_.accessibility && services_.accessibility->canPrompt()) {
        action = PrefInlineNote::Action{general::kGrant, [this] { grant(); }};
    }
    accessNote_ = new PrefInlineNote(PrefInlineNote::Kind::warning, general::kAccessibilityNote, action);
    card->add(accessNote_);
    group_->add(card);
}

void GeneralTab::grant() {
    services_.accessibility->requestTrust();
    // Usually still untrusted: the user answers the prompt later, and the tracker's next evaluation says so.
    trustedByGrant_ = services_.accessibility->isTrusted();
    sync();
}

bool GeneralTab::hasAccessibility() const {
    // Checked in order: a grant that already took effect, then the tracker's permission value,
    // then the accessibility port. With neither tracker nor port, permission counts as held.
    if (trustedByGrant_) return true;
    if (services_.windowFocusTracker) return services_.windowFocusTracker->hasAccessibilityPermission().value();
    return !services_.accessibility || services_.accessibility->isTrusted();
}

void GeneralTab::buildGroupDim() {
    auto* card = new PrefSection(general::kGroupDim, QString(general::kGroupDimFooter));
    const auto& s = model_.state();
    pooling_ = new PrefPickerRow(general::kPooling, q(poolingHelp(s.poolingMode)), labels<DimPoolingMode>(poolingModeLabel),
                                 indexOf(s.poolingMode), [this](int i) {
                                     model_.setPoolingMode(caseAt<DimPoolingMode>(i));
                                     sync();
                                 });
    card->add(pooling_);
    // The divider is shown and hidden together with the pooling-window slider, so no divider is
    // left standing alone.
    poolingDivider_ = new PrefDivider;
    card->add(poolingDivider_);
    poolingWindow_ = new PrefSliderRow(
        general::kPoolingWindow, std::nullopt, s.poolingWindow,
        {kPoolingWindowRange.min, kPoolingWindowRange.max, kPoolingWindowRange.step}, "",
        [](double v) { return q(poolingWindowText(v)); }, [this](double v) { model_.dragPoolingWindow(v); },
        [this](double v) { model_.commitPoolingWindow(v); });
    card->add(poolingWindow_);
    group_->add(card);
}

void GeneralTab::buildSmartDim() {
    auto* card = new PrefSection(general::kSmartDim, QString(general::kSmartDimFooter));
    fullscreen_ = makeSwitch(false, [this](bool on) { model_.setDimOthersDuringFullscreen(on); });
    away_ = makeSwitch(false, [this](bool on) { model_.setDimWhenAway(on); });
    card->add(new PrefRow(general::kDimDuringFullscreen, std::nullopt, std::nullopt, fullscreen_));
    card->add(new PrefRow(general::kDimWhenLocked, std::nullopt, std::nullopt, away_));
    group_->add(card);
}

void GeneralTab::buildMedia() {
    auto* card = new PrefSection(general::kMediaAware, QString(general::kMediaAwareFooter));
    media_ = makeSwitch(false, [this](bool on) { model_.setMediaReactEnabled(on); });
    card->add(new PrefRow(general::kKeepPlayingLit, std::nullopt, std::nullopt, media_));

    // The block holds the divider, the empty note, the list and the Add link. sync shows it only
    // while media awareness is on.
    mediaBlock_ = new QWidget;
    auto* block = new QVBoxLayout(mediaBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    block->addWidget(new PrefDivider);

    auto* emptyLine = new QHBoxLayout;
    emptyLine->setSpacing(6);
    emptyLine->addWidget(new SymbolBox("play.rectangle", 12, [] { return labelColor(2); }, 16), 0, Qt::AlignVCenter);
    emptyLine->addWidget(new KitText(general::kMediaEmpty, uiFont(11), [] { return labelColor(1); }, true), 1);
    mediaEmpty_ = plainRow(emptyLine, 12, 10, 12, 10);
    block->addWidget(mediaEmpty_);

    auto* list = new QWidget;
    mediaList_ = new QVBoxLayout(list);
    mediaList_->setContentsMargins(0, 0, 0, 0);
    mediaList_->setSpacing(0);
    block->addWidget(list);

    auto* addLine = new QHBoxLayout;
    auto* add = new LinkButton(general::kAddApp, "plus", 11.5, QFont::Medium);
    connect(add, &QAbstractButton::clicked, this, [this] { addMediaApp(); });
    addLine->addWidget(add);
    addLine->addStretch(1);
    block->addWidget(plainRow(addLine, 12, 9, 12, 9));
    card->add(mediaBlock_);
    group_->add(card);
}

void GeneralTab::rebuildMediaList() {
    const std::vector<std::string> shown = mediaAppsInDisplayOrder(model_.state().mediaReactApps);
    // An unchanged list keeps its existing rows, along with focus and hover state.
    if (mediaBuilt_ && shown == mediaShown_) return;
    mediaBuilt_ = true;
    mediaShown_ = shown;
    // The old rows go later: one of them may be calling us from its remove button.
    while (QLayoutItem* item = mediaList_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden now so the row disappears at once, even though it is deleted later.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) mediaList_->addWidget(new PrefDivider);
        const std::string identity = shown[i];
        // A QPointer guards the remove callback in case the row outlives the tab. The identity is
        // captured by value, one copy per row.
        QPointer<GeneralTab> self(this);
        mediaList_->addWidget(new MediaAppRow(identity, services_.apps, [self, identity] {
            if (!self) return;
            self->model_.removeMediaApp(identity);
            self->sync();
        }));
    }
    // The empty note shows only when there are no media applications.
    mediaEmpty_->setVisible(shown.empty());
    // New rows change the tab order, so focus is reordered to follow the layout.
    orderFocus();
}

void GeneralTab::addMediaApp() {
    if (!services_.apps) return;
    QPointer<GeneralTab> self(this);
    // The QPointer is taken before the modal chooser runs.
    const std::optional<std::string> identity = services_.apps->chooseApplication(this);
    // The dialog ran a loop of its own: the tab may be gone (window closed, tab switched).
    if (!self || !identity) return;
    // The model stores the new identity, and sync rebuilds the list through rebuildMediaList.
    model_.addMediaApp(*identity);
    sync();
}

void GeneralTab::buildManualBrightness() {
    auto* card = new PrefSection(general::kManualBrightness, QString(general::kManualBrightnessFooter));
    follow_ = makeSwitch(true, [this](bool on) { model_.setFollowNativeBrightness(on); });
    card->add(new PrefRow(general::kFollowNative, std::nullopt, std::nullopt, follow_));
    group_->add(card);
}

void GeneralTab::buildBrightnessKeys() {
    auto* card = new PrefSection(general::kBrightnessKeys, QString(general::kBrightnessKeysFooter));
    keys_ = makeSwitch(false, [this](bool on) { model_.setBrightnessKeysEnabled(on); });
    card->add(new PrefRow(general::kBrightnessKeysControl, std::nullopt, std::nullopt, keys_));

    // Not a slider row: a 140-wide slider and its value text as the row's trailing part. Every value the
    // slider passes is stored at once.
    auto* trailing = new QWidget;
    auto* line = new QHBoxLayout(trailing);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    step_ = new PrefSlider;
    step_->setRange(int(kBrightnessStepRange.min), int(kBrightnessStepRange.max));
    step_->setSingleStep(1);
    step_->setPageStep(5);
    step_->setFixedWidth(140);
    step_->setAccessibleName(general::kStepPerKeyPress);
    // Every value the slider passes is stored; only sync's own writes are ignored, through
    // stepQuiet_.
    connect(step_, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (stepQuiet_) return;
        model_.setBrightnessKeyStep(value);
        sync();
    });
    stepText_ = new KitText(QString(), uiFont(11), [] { return labelColor(1); }, false);
    QFont mono = stepText_->font();
    mono.setStyleHint(QFont::Monospace);
    // Monospace digits at a fixed width of 32, right-aligned, keep the slider still while the
    // value text changes.
    mono.setFamily("monospace");
    stepText_->setFont(mono);
    stepText_->setFixedWidth(32);
    stepText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(step_);
    line->addWidget(stepText_);
    stepRow_ = new PrefRow(general::kStepPerKeyPress, std::nullopt, std::nullopt, trailing);
    card->add(stepRow_);
    group_->add(card);
}

void GeneralTab::buildCompatibility() {
    auto* card = new PrefSection(general::kCompatibility, q(compatibilityFooter()));
    software_ = makeSwitch(true, [this](bool on) { model_.setSoftwareDimming(on); });
    card->add(new PrefRow(general::kSoftwareDimming, std::nullopt, std::nullopt, software_));
    group_->add(card);
}

void GeneralTab::buildDayNight() {
    auto* card = new PrefSection(general::kDayNight, QString(general::kDayNightFooter));
    dayNight_ = makeSwitch(false, [this](bool on) { model_.setUseDayNightFloor(on); });
    card->add(new PrefRow(general::kUseDayNight, std::nullopt, std::nullopt, dayNight_));

    dayNightBlock_ = new QWidget;
    auto* block = new QVBoxLayout(dayNightBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    const auto& s = model_.state();
    block->addWidget(new PrefDivider);
    detect_ = new PrefPickerRow(general::kDetectVia, q(dayNightHelp(s.dayNightSource)),
                                labels<DayNightSource>(dayNightSourceLabel), indexOf(s.dayNightSource), [this](int i) {
                                    model_.setDayNightSource(caseAt<DayNightSource>(i));
                                    sync();
                                });
    block->addWidget(detect_);
    block->addWidget(new PrefDivider);
    const PrefSliderRow::Range range{kFloorRange.min, kFloorRange.max, kFloorRange.step};
    // Both floor rows show whole percentages through wholePercentText.
    auto percent = [](double v) { return q(wholePercentText(v)); };
    // The state line follows a floor while it is dragged, before anything is stored.
    dayFloor_ = new PrefSliderRow(
        general::kDayFloor, std::nullopt, s.dayFloor, range, "%", percent,
        [this](double v) {
            model_.dragDayFloor(v);
            sync();
        },
        [this](double v) { model_.commitDayFloor(v); });
    block->addWidget(dayFloor_);
    block->addWidget(new PrefDivider);
    nightFloor_ = new PrefSliderRow(
        general::kNightFloor, std::nullopt, s.nightFloor, range, "%", percent,
        [this](double v) {
            model_.dragNightFloor(v);
            sync();
        },
        [this](double v) { model_.commitNightFloor(v); });
    block->addWidget(nightFloor_);
    // Starts empty; sync fills it with the day or night state and the floors.
    stateLine_ = new PrefInlineNote(PrefInlineNote::Kind::info, QString());
    block->addWidget(stateLine_);
    card->add(dayNightBlock_);
    group_->add(card);
}

// ---- Updating the rows ------------------------------------------------------------------------------------------

void GeneralTab::sync() {
    const GeneralTabState& s = model_.state();
    launch_->setOn(s.launchAtLoginEnabled);
    launch_->setEnabled(s.launchSupported);
    // The install warning shows exactly when startupNote returns a note for this state.
    launchNote_->setVisible(startupNote(s).has_value());

    fadeOut_->setValue(s.dimDuration);
    fadeIn_->setValue(s.restoreDuration);

    source_->setSelection(indexOf(s.activeDisplaySource));
    source_->setHelp(q(activeDisplayHelp(s.activeDisplaySource)));
    // The note shows or hides from the source together with hasAccessibility, which is checked
    // again on each sync.
    accessNote_->setVisible(showsAccessibilityNote(s.activeDisplaySource, hasAccessibility()));

    pooling_->setSelection(indexOf(s.poolingMode));
    pooling_->setHelp(q(poolingHelp(s.poolingMode)));
    poolingDivider_->setVisible(showsPoolingWindow(s.poolingMode));
    poolingWindow_->setVisible(showsPoolingWindow(s.poolingMode));
    poolingWindow_->setValue(s.poolingWindow);

    fullscreen_->setOn(s.dimOthersDuringFullscreen);
    away_->setOn(s.dimWhenAway);

    media_->setOn(s.mediaReactEnabled);
    mediaBlock_->setVisible(s.mediaReactEnabled);
    // Runs on every sync, but rebuilds only when the ordered list of identities changed.
    rebuildMediaList();

    follow_->setOn(s.followNativeBrightness);
    keys_->setOn(s.brightnessKeysEnabled);
    stepRow_->setVisible(s.brightnessKeysEnabled);
    // stepQuiet_ brackets setValue so that the slider's valueChanged neither stores the value
    // again nor starts sync inside itself.
    stepQuiet_ = true;
    // The stored step is turned into a slider position with sliderPosition against the same range
    // the slider was built with.
    step_->setValue(int(sliderPosition(s.brightnessKeyStep, kBrightnessStepRange)));
    stepQuiet_ = false;
    stepText_->setText(q(wholePercentText(s.brightnessKeyStep)));
    step_->setAccessibleDescription(stepText_->text());

    software_->setOn(s.softwareDimming);

    dayNight_->setOn(s.useDayNightFloor);
    dayNightBlock_->setVisible(s.useDayNightFloor);
    detect_->setSelection(indexOf(s.dayNightSource));
    detect_->setHelp(q(dayNightHelp(s.dayNightSource)));
    dayFloor_->setValue(s.dayFloor);
    nightFloor_->setValue(s.nightFloor);
    // With no day/night monitor, the state line always describes day.
    const bool night = services_.dayNightMonitor && services_.dayNightMonitor->isNight().value();
    stateLine_->setText(q(dayNightStateLine(night, s.dayFloor, s.nightFloor)));
}

void GeneralTab::orderFocus() {
    group_->orderFocusByLayout();
}

}  // namespace

// The tab's type is local to this file; callers get it only as a SettingsTab through this
// function.
std::unique_ptr<SettingsTab> makeGeneralTab(const SettingsServices& services) {
    return std::make_unique<GeneralTab>(services);
}

}  // namespace halvane::ui
