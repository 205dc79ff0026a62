/*
 * Builds the immersion page over OnboardingImmersionModel. It shows a five-position slider with
 * level titles under it and a card with the selected level's symbol, title and description,
 * followed by one readout row per display. Each slider move goes to the model as a user change and
 * then redraws the card. stepAppeared seeds the slider from the model with signals blocked, so
 * seeding applies nothing. The readout is rebuilt from the model whenever the display manager
 * publishes its display list or its dim states, through two subscriptions that stepDisappearing
 * releases.
 */
#include "ui/onboarding/OnboardingImmersionStep.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

#include "display/DisplayManagerViewModel.hpp"
#include "platform/DisplayServer.hpp"
#include "runtime/Subscription.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/models/OnboardingImmersionModel.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

using orchestration::ImmersionLevel;

QString q(const std::string& s) { return QString::fromStdString(s); }
QColor footnote() { return withOpacity(labelColor(1), 0.85); }

// A symbol at a point size in a frame of a given width, in a colour chosen at each paint.
class Glyph : public QWidget {
public:
    Glyph(double pointSize, int frameWidth, QFont::Weight weight, QWidget* parent)
        : QWidget(parent), size_(pointSize), weight_(weight) {
        // The height is the ceiling of the symbol's extent at the point size, and the width is the
        // given frame. For example, Glyph(10, 14, …) is 14 wide.
        setFixedSize(frameWidth, int(std::ceil(Symbols::extent(pointSize))));
        // Clicks pass through to the widget underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The colour is a function that is called at each paint, so a theme change shows at the next
    // repaint without calling set again.
    void set(const QString& name, std::function<QColor()> color) {
        name_ = name;
        color_ = std::move(color);
        update();
    }
    QString name() const { return name_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Nothing is drawn until set has been called.
        if (!color_) return;
        QPainter p(this);
        Symbols::draw(p, name_, QRectF(rect()), size_, color_(), weight_);
    }

private:
    double size_;
    QFont::Weight weight_;
    QString name_;
    std::function<QColor()> color_;
};

// The card behind the level: the thin material in a rounded rectangle with a faint white edge.
class LevelCard : public QWidget {
public:
    explicit LevelCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 0.25 inset is half of the 0.5 pen width, so the stroke stays inside the widget's
        // rectangle.
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10);
        p.fillPath(shape, thinMaterial(false));
        p.setPen(QPen(isDark() ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 22), 0.5));
        p.drawPath(shape);
    }
};

// A one-pixel separator filled with the secondary label colour at 30% opacity.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), withOpacity(labelColor(1), 0.3));
    }
};

// One display of the readout.
class ReadoutRow : public QWidget {
public:
    // A dimmed display gets the secondary colour for both its glyph and its name; a lit one gets a
    // yellow glyph and the primary colour.
    explicit ReadoutRow(const ImmersionReadoutRow& row, QWidget* parent) : QWidget(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* glyph = new Glyph(10, 14, QFont::Normal, this);
        const bool dimmed = row.dimmed;
        // dimmed is captured by value because the lambda outlives this constructor.
        glyph->set(q(row.symbol), [dimmed] { return dimmed ? labelColor(1) : textTint(system::yellow()); });
        layout->addWidget(glyph);
        auto* name = new KitText(q(row.name), uiFont(11), [dimmed] { return dimmed ? labelColor(1) : labelColor(0); },
                                 false, this);
        name->setElided(true);
        layout->addWidget(name, 1);
        layout->addSpacing(4);
        // This is an exact string match; any other value text gets the 10.5 pt font and the
        // secondary colour.
        const bool noControl = row.value == "no control";
        const QFont valueFont = noControl ? uiFont(10) : uiFont(10.5);  // the UI face's digits are tabular
        auto* value = new KitText(q(row.value), valueFont, [noControl] { return noControl ? footnote() : labelColor(1); },
                                  false, this);
        layout->addWidget(value);
        const QString state = dimmed ? QStringLiteral("dimmed") : QStringLiteral("lit");
        // Reads as "<name>, dimmed, <value>" or "<name>, lit, <value>".
        setAccessibleName(q(row.name) + QStringLiteral(", ") + state + QStringLiteral(", ") + q(row.value));
    }
};

class ImmersionStep final : public OnboardingStepView {
public:
    // The model gets a lookup from display ID to connector name. It returns an empty string when
    // there is no display server or the server has no entry for that ID.
    explicit ImmersionStep(const OnboardingServices& services)
        : displayManager_(services.displayManager),
          model_(*services.displayManager, services.coordinator, [server = services.displayServer](platform::DisplayID id) {
              if (!server) return std::string();
              auto info = server->display(id);
              return info ? info->connector : std::string();
          }) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scaffold = new StepScaffold(
            StepHeaderSpec{
                .systemImage = QStringLiteral("gauge.with.dots.needle.67percent"),
                .gradient = {srgb(0.45, 0.55, 0.95), srgb(0.55, 0.30, 0.65)},
                .title = QStringLiteral("Choose your immersion"),
                .subtitle = QStringLiteral(
                    "Slide to dial in how much your displays react. Your monitors update live as you drag."),
            },
            this);
        layout->addWidget(scaffold);

        // The slider and the level titles under it.
        auto* sliderBlock = new QWidget(scaffold);
        auto* sliderColumn = new QVBoxLayout(sliderBlock);
        sliderColumn->setContentsMargins(0, 0, 0, 0);
        sliderColumn->setSpacing(6);
        slider_ = new PrefSlider(sliderBlock);
        // Five positions, 0–4. Single and page step of 1 make every arrow or Page key move exactly
        // one position.
        slider_->setRange(0, 4);
        slider_->setSingleStep(1);
        slider_->setPageStep(1);
        slider_->setAccessibleName(QStringLiteral("Immersion level"));
        sliderColumn->addWidget(slider_);
        auto* titles = new QHBoxLayout;
        titles->setContentsMargins(0, 0, 0, 0);
        titles->setSpacing(0);
        // One title per level, each with stretch 1 so they share the width evenly. The colour
        // lambda reads model_.level() at paint time, so the accent follows the level after each
        // update().
        for (ImmersionLevel level : orchestration::kAllImmersionLevels) {
            auto* title = new KitText(QString::fromUtf8(OnboardingImmersionModel::text(level).title), uiFont(9.5),
                                      [this, level] { return model_.level() == level ? textTint(system::accent()) : labelColor(1); },
                                      false, sliderBlock);
            title->setAlignment(Qt::AlignHCenter);
            titles->addWidget(title, 1);
            titles_.push_back(title);
        }
        sliderColumn->addLayout(titles);
        scaffold->add(sliderBlock, 4);

        // The level card.
        auto* card = new LevelCard(scaffold);
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(14, 12, 14, 12);
        cardColumn->setSpacing(10);
        auto* head = new QHBoxLayout;
        head->setContentsMargins(0, 0, 0, 0);
        head->setSpacing(10);
        symbol_ = new Glyph(18, 24, QFont::Normal, card);
        head->addWidget(symbol_);
        levelTitle_ = new KitText(QString(), uiFont(14, QFont::DemiBold), [] { return labelColor(0); }, false, card);
        head->addWidget(levelTitle_, 1);
        cardColumn->addLayout(head);
        description_ = new KitText(QString(), uiFont(11.5), [] { return labelColor(1); }, true, card);
        cardColumn->addWidget(description_);
        divider_ = new Hairline(card);
        cardColumn->addWidget(divider_);
        readout_ = new QWidget(card);
        readoutLayout_ = new QVBoxLayout(readout_);
        readoutLayout_->setContentsMargins(0, 0, 0, 0);
        readoutLayout_->setSpacing(5);
        cardColumn->addWidget(readout_);
        scaffold->add(card);

        // Fires for drags and keys alike; stepAppeared blocks it while seeding.
        QObject::connect(slider_, &QAbstractSlider::valueChanged, this, [this](int value) {
            model_.change(value, SliderChangeSource::user);
            showLevel();
        });
        // Fills the card before the first appearance with whatever level the model holds.
        showLevel();
        // The callbacks run only while alive_ still exists. As the last member, alive_ is
        // destroyed before the subscriptions.
        std::weak_ptr<bool> alive = alive_;
        displaysSub_ = displayManager_->displays.sink([this, alive](const auto&) {
            if (alive.lock()) showReadout();
        });
        dimSub_ = displayManager_->dimStates.sink([this, alive](const auto&) {
            if (alive.lock()) showReadout();
        });
    }
    ~ImmersionStep() override { *alive_ = false; }

    void stepAppeared() override {
        // Seeding: the slider shows the level in force; nothing is applied.
        const int position = model_.appeared();
        const QSignalBlocker quiet(slider_);
        slider_->setValue(position);
        showLevel();
    }
    void stepDisappearing() override {
        // Once these are released, display and dim publications no longer rebuild the readout.
        displaysSub_ = {};
        dimSub_ = {};
    }

private:
    // Fills the card from the static text for model_.level(). It marks the current title by
    // comparing label text, which relies on the level titles being distinct.
    void showLevel() {
        const ImmersionLevelText& text = OnboardingImmersionModel::text(model_.level());
        symbol_->set(QString::fromUtf8(text.symbol), [] { return textTint(system::accent()); });
        levelTitle_->setText(QString::fromUtf8(text.title));
        description_->setText(QString::fromUtf8(text.description));
        slider_->setAccessibleDescription(QString::fromUtf8(text.title));
        for (QWidget* title : titles_) {
            // titles_ holds only the KitText labels made in the constructor.
            auto* label = static_cast<KitText*>(title);
            const bool current = label->text() == QString::fromUtf8(text.title);
            label->setFont(current ? uiFont(9.5, QFont::DemiBold) : uiFont(9.5));
            // The repaint also re-runs each title's colour lambda, so the accent moves with the
            // bold face.
            label->update();
        }
    }
    void showReadout() {
        // Empties the layout from the front: each row widget is deleted, then its layout item.
        while (QLayoutItem* item = readoutLayout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const auto rows = model_.readout();
        // With no rows, the divider and readout are hidden and the card ends at the description.
        divider_->setVisible(!rows.empty());
        readout_->setVisible(!rows.empty());
        for (const ImmersionReadoutRow& row : rows) readoutLayout_->addWidget(new ReadoutRow(row, readout_));
    }

    std::shared_ptr<display::DisplayManagerViewModel> displayManager_;
    OnboardingImmersionModel model_;
    PrefSlider* slider_ = nullptr;
    std::vector<QWidget*> titles_;
    Glyph* symbol_ = nullptr;
    KitText* levelTitle_ = nullptr;
    KitText* description_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* readout_ = nullptr;
    QVBoxLayout* readoutLayout_ = nullptr;
    rt::Subscription displaysSub_;
    rt::Subscription dimSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<OnboardingStepView> makeOnboardingImmersionStep(const OnboardingServices& services) {
    return std::make_unique<ImmersionStep>(services);
}

}  // namespace halvane::ui
