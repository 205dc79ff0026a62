/*
 * Builds the head-tracking page as a thin view over OnboardingMotionModel. The constructor fills
 * the model's Ports with lambdas over the head tracker, coordinator, settings store, display
 * manager and calibration service; each lambda tolerates a null tracker or an expired display
 * manager. refresh() copies the model's state — opt-in, switch enablement, texts, which block
 * shows below, and the calibration row — into the widgets. It runs at construction, on the model's
 * onChange, and on each tracker availability publication. Switch toggles, the row's button,
 * display-list publications, appearance and disappearance are each forwarded to the matching model
 * call.
 */
#include "ui/onboarding/OnboardingMotionStep.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "attention/HeadMotionTracker.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Subscription.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/models/OnboardingMotionModel.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QColor footnote() { return withOpacity(labelColor(1), 0.85); }

// Any value outside the three listed tints falls back to the secondary label colour.
QColor tintColor(MotionTint tint) {
    switch (tint) {
        case MotionTint::green: return textTint(systemGreen());
        case MotionTint::purple: return textTint(system::purple());
        case MotionTint::orange: return textTint(system::orange());
    }
    return labelColor(1);
}

class Glyph : public QWidget {
public:
    Glyph(double pointSize, int frameWidth, QWidget* parent) : QWidget(parent), size_(pointSize) {
        // The height is at least the frame width. For example, Glyph(15, 24, …) is 24 wide and
        // max(24, ceil(extent(15))) tall.
        setFixedSize(frameWidth, std::max(frameWidth, int(std::ceil(Symbols::extent(pointSize)))));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const QString& name, std::function<QColor()> color) {
        name_ = name;
        color_ = std::move(color);
        update();
    }
    QString name() const { return name_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!color_) return;
        QPainter p(this);
        Symbols::draw(p, name_, QRectF(rect()), size_, color_(), QFont::DemiBold);
    }

private:
    double size_;
    QString name_;
    std::function<QColor()> color_;
};

// The thin material in a rounded rectangle (radius 9) with a faint edge.
class MaterialCard : public QWidget {
public:
    explicit MaterialCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 0.25 is half the 0.5 pen, keeping the edge inside the rectangle.
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 9);
        p.fillPath(shape, thinMaterial(false));
        p.setPen(QPen(isDark() ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 22), 0.5));
        p.drawPath(shape);
    }
};

class MotionStep final : public OnboardingStepView {
public:
    explicit MotionStep(const OnboardingServices& services)
        : settings_(services.settings), tracker_(services.headMotionTracker), displayManager_(services.displayManager) {
        OnboardingMotionModel::Ports ports;
        // May be null; then availability reads false and start and stop do nothing.
        attention::HeadMotionTracker* tracker = tracker_;
        ports.trackerAvailable = [tracker] { return tracker && tracker->isAvailable().value(); };
        ports.startTracking = [tracker] {
            if (tracker) tracker->startTracking();
        };
        ports.stopTracking = [tracker] {
            if (tracker) tracker->stopTracking();
        };
        ports.forceAllActive = [&coordinator = services.coordinator] { coordinator.forceAllActive(); };
        // Captured by reference by the gaze, calibration and port lambdas. setGazeEnabled writes
        // the key through the defaults store.
        settings::SettingsStore& settings = services.settings;
        ports.gazeEnabled = [&settings] { return settings.gazeEnabled(); };
        ports.setGazeEnabled = [&settings](bool on) { settings.defaults().set(settings::keys::gazeEnabled, on); };
        ports.attentionEnabled = [&settings] { return settings.attentionDimEnabled(); };
        // A weak pointer, so the port does not keep the display manager alive; once it has
        // expired, the list is empty.
        std::weak_ptr<display::DisplayManagerViewModel> weak = services.displayManager;
        ports.listedDisplays = [weak] {
            std::vector<platform::DisplayID> ids;
            if (auto model = weak.lock()) {
                for (const auto& d : model->displays.value()) ids.push_back(d.id);
            }
            return ids;
        };
        ports.storedCalibrations = [&settings] { return settings.headPoseCalibrations(); };
        ports.trackerPort = [&settings] { return settings.headTrackerUdpPort(); };
        ports.calibration = services.calibration;
        // Built before any widget, because the switch, detail and note read their first values
        // from it.
        model_ = std::make_unique<OnboardingMotionModel>(std::move(ports));

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scaffold = new StepScaffold(
            StepHeaderSpec{
                .systemImage = QStringLiteral("brain.head.profile"),
                .gradient = {srgb(1.0, 0.6, 0.4), srgb(0.55, 0.3, 0.65)},
                .title = QString::fromUtf8(OnboardingMotionModel::kTitle),
                .subtitle = QString::fromUtf8(OnboardingMotionModel::kSubtitle),
            },
            this);
        layout->addWidget(scaffold);
        auto* content = new QWidget(scaffold);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);

        // The opt-in card.
        auto* card = new MaterialCard(content);
        auto* cardRow = new QHBoxLayout(card);
        cardRow->setContentsMargins(12, 11, 12, 11);
        cardRow->setSpacing(12);
        auto* scope = new Glyph(15, 24, card);
        scope->set(QStringLiteral("scope"), [] { return textTint(system::purple()); });
        cardRow->addWidget(scope, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(3);
        texts->addWidget(new KitText(QString::fromUtf8(OnboardingMotionModel::kSwitchTitle), uiFont(13, QFont::DemiBold),
                                     [] { return labelColor(0); }, true, card));
        switchDetail_ = new KitText(q(model_->switchDetail()), uiFont(11.5), [] { return labelColor(1); }, true, card);
        texts->addWidget(switchDetail_);
        cardRow->addLayout(texts, 1);
        // The negative spacing of 8 − 12 = −4 narrows the 12 px layout gap before the switch to 8
        // px.
        cardRow->addSpacing(8 - 12);
        // The switch only reports to the model; its shown state is reset from the model in
        // refresh.
        switch_ = new PrefSwitch(model_->optIn(), [this](bool on) { model_->switchChanged(on); }, card);
        switch_->setAccessibleName(QString::fromUtf8(OnboardingMotionModel::kSwitchTitle));
        cardRow->addWidget(switch_, 0, Qt::AlignTop);
        column->addWidget(card);

        // The note, or the calibration row.
        note_ = new KitText(q(model_->unavailableNote()), uiFont(11), [] { return footnote(); }, true, content);
        column->addWidget(note_);
        row_ = new MaterialCard(content);
        auto* rowLayout = new QHBoxLayout(row_);
        rowLayout->setContentsMargins(12, 10, 12, 10);
        rowLayout->setSpacing(10);
        rowSymbol_ = new Glyph(14, 20, row_);
        rowLayout->addWidget(rowSymbol_);
        auto* rowTexts = new QVBoxLayout;
        rowTexts->setContentsMargins(0, 0, 0, 0);
        rowTexts->setSpacing(2);
        rowTitle_ = new KitText(QString(), uiFont(12, QFont::DemiBold), [] { return labelColor(0); }, true, row_);
        rowDetail_ = new KitText(QString(), uiFont(11), [] { return labelColor(1); }, true, row_);
        rowTexts->addWidget(rowTitle_);
        rowTexts->addWidget(rowDetail_);
        rowLayout->addLayout(rowTexts, 1);
        // Likewise, −2 turns the 10 px gap before the button into 8 px.
        rowLayout->addSpacing(8 - 10);
        rowButton_ = new StepButton(QStringLiteral("Calibrate"), StepButton::Kind::bordered, StepButton::Size::small, row_);
        QObject::connect(rowButton_, &QPushButton::clicked, this, [this] { model_->startCalibration(); });
        rowLayout->addWidget(rowButton_);
        column->addWidget(row_);
        scaffold->add(content);

        // Set only after every widget exists, because refresh touches all of them.
        model_->onChange = [this] { refresh(); };
        std::weak_ptr<bool> alive = alive_;
        // Each subscription is made only when its source exists; the callbacks run only while
        // alive_ exists.
        if (tracker_) {
            availableSub_ = tracker_->isAvailable().sink([this, alive](bool) {
                if (alive.lock()) refresh();
            });
        }
        if (displayManager_) {
            displaysSub_ = displayManager_->displays.sink([this, alive](const auto&) {
                if (alive.lock()) model_->displaysChanged();
            });
        }
        refresh();
    }
    // The subscriptions are released and onChange is cleared before the members go, so nothing the
    // model or a publication does during teardown reaches refresh.
    ~MotionStep() override {
        *alive_ = false;
        availableSub_ = {};
        displaysSub_ = {};
        if (model_) model_->onChange = nullptr;
    }

    void stepAppeared() override { model_->appeared(); }
    void stepDisappearing() override { model_->disappearing(); }

private:
    // Texts are set even on hidden parts, so whichever block below() picks next is already
    // current.
    void refresh() {
        switch_->setOn(model_->optIn());
        switch_->setEnabled(model_->switchEnabled());
        switchDetail_->setText(q(model_->switchDetail()));
        note_->setText(q(model_->unavailableNote()));
        const MotionBelow below = model_->below();
        // Note and row are shown exclusively by below(); a value that is neither note nor row
        // hides both.
        note_->setVisible(below == MotionBelow::note);
        row_->setVisible(below == MotionBelow::row);
        const MotionRow row = model_->row();
        const MotionTint tint = row.tint;
        // The tint is captured by value and turned into a colour at each paint.
        rowSymbol_->set(q(row.symbol), [tint] { return tintColor(tint); });
        rowTitle_->setText(q(row.title));
        rowDetail_->setText(q(row.detail));
        rowButton_->setText(q(row.button));
        rowButton_->setAccessibleName(q(row.button));
        rowButton_->setEnabled(row.buttonEnabled);
        // The button text can change length, so its size hint is recomputed.
        rowButton_->updateGeometry();
        row_->setAccessibleName(q(row.title));
        row_->setAccessibleDescription(q(row.detail));
    }

    settings::SettingsStore& settings_;
    attention::HeadMotionTracker* tracker_;
    std::shared_ptr<display::DisplayManagerViewModel> displayManager_;
    std::unique_ptr<OnboardingMotionModel> model_;
    PrefSwitch* switch_ = nullptr;
    KitText* switchDetail_ = nullptr;
    KitText* note_ = nullptr;
    QWidget* row_ = nullptr;
    Glyph* rowSymbol_ = nullptr;
    KitText* rowTitle_ = nullptr;
    KitText* rowDetail_ = nullptr;
    StepButton* rowButton_ = nullptr;
    rt::Subscription availableSub_;
    rt::Subscription displaysSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<OnboardingStepView> makeOnboardingMotionStep(const OnboardingServices& services) {
    return std::make_unique<MotionStep>(services);
}

}  // namespace halvane::ui
