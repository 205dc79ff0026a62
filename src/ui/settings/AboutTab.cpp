/*
 * Builds the About settings tab out of a hero card, a resources card, a setup card and a privacy
 * card, all added in that order to one PrefGroup. The hero draws a sun emblem, and the emblem's
 * blurred glow is painted by the hero behind it so the glow can spread past the emblem's own
 * frame. Link rows and the re-run row are AboutLinkRow buttons whose clicks go to an AboutModel.
 * That model reads and writes the diagnostics switch and opens addresses through either the
 * injected UrlOpener or the desktop one. appearRefresh reloads the model and pushes the stored
 * switch value back into the switch.
 */
#include "ui/settings/AboutTab.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

#include "diagnostics/AppInfo.hpp"
#include "runtime/NotificationCenter.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/GlassCardModifier.hpp"
#include "ui/Style.hpp"
#include "ui/SunTickRing.hpp"
#include "ui/Symbols.hpp"
#include "ui/settings/AboutLinks.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

// Decodes the std::string as UTF-8 into a QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The sun emblem of the hero (a 90 × 90 frame): the sun at 50 with its gradient and orange glow, and a ring
// of 48 fine ticks (26 × 26) over its disc. Its warm glow reaches beyond the frame, so the hero paints it
// (paintGlow) behind the emblem.
class AboutEmblem : public QWidget {
public:
    // Side of the emblem's square frame in device-independent pixels.
    static constexpr double kSide = 90;

    explicit AboutEmblem(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(int(kSide), int(kSide));
        // Mouse events pass through the emblem to the hero beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // A circle of the frame filled from yellow 50 % through orange 20 % to clear (radius 60), blurred by 8.
    static void paintGlow(QPainter& p, QPointF c, double dpr) {
        // The image is padded by 3 × kBlur on each side: 90 + 48 = 138 logical pixels, so the blur
        // has room to fade out before the image's edge.
        constexpr double kBlur = 8;
        const double side = kSide + 6 * kBlur;
        // Sized in device pixels, so at a ratio of 2 the image is 276 × 276.
        QImage glow(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))), QImage::Format_ARGB32_Premultiplied);
        glow.fill(Qt::transparent);
        {
            QPainter gp(&glow);
            gp.setRenderHint(QPainter::Antialiasing);
            // Scaling lets the drawing below use logical units while the pixels stay at device
            // resolution.
            gp.scale(dpr, dpr);
            const QPointF gc(side / 2, side / 2);
            // The gradient's radius of 60 is larger than the disc's 45, so the disc's edge falls
            // at 0.75 of the gradient. That lies halfway between the stops at 0.5 and 1.0, so the
            // edge is orange at 10 % opacity before blurring.
            QRadialGradient g(gc, 60);
            g.setColorAt(0.0, withOpacity(system::yellow(), 0.5));
            g.setColorAt(0.5, withOpacity(system::orange(), 0.2));
            g.setColorAt(1.0, withOpacity(system::orange(), 0.0));
            QPainterPath disc;
            disc.addEllipse(gc, kSide / 2, kSide / 2);
            gp.fillPath(disc, g);
        }
        // The blur radius is given in device pixels: 16 at a ratio of 2.
        blurImage(glow, kBlur * dpr);
        // With the ratio set, drawImage places the image at its 138 logical pixels and does not
        // enlarge it.
        glow.setDevicePixelRatio(dpr);
        // The top-left corner sits at half the image's side (69) up and left of c, so the glow is
        // centred on the emblem.
        p.drawImage(QPointF(c.x() - side / 2, c.y() - side / 2), glow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        constexpr double kSunSize = 50;
        // Symbols::extent gives the square the symbol occupies at 50 points, and the sun is
        // centred in the frame with that square.
        const double box = Symbols::extent(kSunSize);
        const QRectF sunBox(c.x() - box / 2, c.y() - box / 2, box, box);
        if (auto sun = Symbols::path("sun.max.fill", QFont::DemiBold)) {
            QTransform t;
            t.translate(sunBox.x(), sunBox.y());
            // The symbol's path is laid out in a 24-unit square, so it is scaled by box / 24 to
            // fill sunBox before it casts its shadow.
            t.scale(box / 24.0, box / 24.0);
            // The orange shadow is painted before the fill so that it lies under the sun.
            paintShadow(p, t.map(*sun), withOpacity(system::orange(), 0.5), 6, QPointF(0, 1));
        }
        QLinearGradient fill(0, 0, 0, 1);
        // In bounding-box mode, 0 to 1 spans the symbol's own height: pale yellow at its top,
        // orange at its bottom.
        fill.setCoordinateMode(QGradient::ObjectBoundingMode);
        fill.setColorAt(0, srgb(1.0, 0.92, 0.5));
        fill.setColorAt(1, srgb(1.0, 0.62, 0.22));
        Symbols::draw(p, "sun.max.fill", sunBox, kSunSize, fill, QFont::DemiBold);
        // The tick ring is a 26 × 26 square centred on the emblem, drawn last so that it lies over
        // the sun's disc.
        SunTickRing::paint(p, QRectF(c.x() - 13, c.y() - 13, 26, 26), {48, 1, 0.18, 0.6, 0, srgb(0.45, 0.22, 0.02)});
    }
};

// The hero's content: paints the emblem's glow behind its children.
class AboutHero : public QWidget {
public:
    explicit AboutHero(QWidget* parent = nullptr) : QWidget(parent) {}
    // Set by buildHero. While it is null, the hero paints nothing of its own.
    AboutEmblem* emblem = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        // A widget's paintEvent runs before its children paint, so the glow drawn here ends up
        // under the emblem and the text.
        if (!emblem) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The emblem is a child of the hero, so its geometry is already in the hero's coordinates.
        AboutEmblem::paintGlow(p, QRectF(emblem->geometry()).center(), devicePixelRatioF());
    }
};

// "v1.4.2 · build 57" on a capsule of the quaternary style at 55 %.
class VersionCapsule : public QWidget {
public:
    VersionCapsule(QString version, QString build, QWidget* parent = nullptr)
        : QWidget(parent), version_(std::move(version)), build_(std::move(build)) {
        setAccessibleName(QStringLiteral("Version"));
        // Screen readers get a comma between version and build, while the tooltip uses the middle
        // dot the capsule shows.
        setAccessibleDescription(version_ + QStringLiteral(", ") + build_);
        setToolTip(version_ + QStringLiteral(" \u00b7 ") + build_);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // This must match the layout in paintEvent: 10 of padding, each part followed by 6, and 10
        // at the end. For example, parts of 40, 4 and 45 give 10+40+6+4+6+45+10 = 121.
        const double w = 10 + text(version_, versionFont()) + 6 + text(dot(), buildFont()) + 6 +
                         text(build_, buildFont()) + 10;
        const double h = 4 + std::max(QFontMetricsF(versionFont()).height(), QFontMetricsF(buildFont()).height()) + 4;
        return QSize(int(std::ceil(w)), int(std::ceil(h)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The capsule takes the quaternary label colour at 55 % of that colour's own alpha, so an
        // alpha of 0.2 becomes 0.11.
        p.fillPath(capsule(QRectF(rect())), withOpacity(labelColor(3), labelColor(3).alphaF() * 0.55));
        double x = 10;
        auto part = [&](const QString& s, const QFont& font, const QColor& color) {
            p.setFont(font);
            p.setPen(color);
            const double w = text(s, font);
            // The extra pixel of width keeps rounding from eliding or clipping the last glyph of a
            // part.
            p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, s);
            x += w + 6;
        };
        part(version_, versionFont(), labelColor(0));
        part(dot(), buildFont(), labelColor(2));
        part(build_, buildFont(), labelColor(1));
    }

private:
    static QString dot() { return QStringLiteral("\u00b7"); }
    static QFont versionFont() { return uiFont(11, QFont::Medium); }
    static QFont buildFont() { return uiFont(11); }
    static double text(const QString& s, const QFont& f) { return QFontMetricsF(f).horizontalAdvance(s); }

    QString version_;
    QString build_;
};

// One resource row: symbol, title over subtitle, and a trailing symbol; the whole row is the button.
class AboutLinkRow : public QAbstractButton {
public:
    AboutLinkRow(const QString& title, const QString& subtitle, const QString& symbol, const QString& trailing,
                 QWidget* parent = nullptr)
        : QAbstractButton(parent), subtitle_(subtitle), symbol_(symbol), trailing_(trailing) {
        setText(title);
        setAccessibleName(title);
        setAccessibleDescription(subtitle);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Nine pixels above the title, two between the two lines, and nine below the subtitle. The
        // height follows the fonts, and the width is only a preference because the row expands.
        const double h = 9 + QFontMetricsF(titleFont()).height() + 2 + QFontMetricsF(subtitleFont()).height() + 9;
        return QSize(240, int(std::ceil(h)));
    }
    QSize minimumSizeHint() const override { return QSize(120, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // A light tint of the primary label colour shows while the row is held down.
        if (isDown()) p.fillRect(box, withOpacity(labelColor(0), 0.05));
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(system::accent(), 0.8), 1.5));
            p.setBrush(Qt::NoBrush);
            // The focus ring is inset 3 horizontally and 1.5 vertically, so its 1.5-wide stroke
            // stays inside the row.
            p.drawPath(continuousRoundedRect(box.adjusted(3, 1.5, -3, -1.5), 7));
        }
        // Symbol at 12 medium in an 18-wide frame, secondary.
        Symbols::draw(p, symbol_, QRectF(12, 0, 18, height()), 12, labelColor(1), QFont::Medium);
        // Text starts after the 12 leading margin, the 18-wide symbol frame and a 10 gap.
        const double x = 12 + 18 + 10;
        const double trailingSide = Symbols::extent(10);
        // Whatever width remains between the text's start and a 10 gap, the trailing symbol and
        // the 12 right margin. For example, a row 300 wide with a trailing extent of 12 leaves
        // 300−40−10−12−12 = 226.
        const double textWidth = width() - x - 10 - trailingSide - 12;
        const QFont tf = titleFont();
        const QFont sf = subtitleFont();
        const double th = QFontMetricsF(tf).height();
        const double sh = QFontMetricsF(sf).height();
        // Centres the two-line block vertically in the row, whatever height the row has been
        // given.
        const double top = (height() - (th + 2 + sh)) / 2;
        p.setFont(tf);
        p.setPen(labelColor(0));
        p.drawText(QRectF(x, top, textWidth, th), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(tf).elidedText(text(), Qt::ElideRight, textWidth));
        p.setFont(sf);
        p.setPen(labelColor(1));
        p.drawText(QRectF(x, top + th + 2, textWidth, sh), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(sf).elidedText(subtitle_, Qt::ElideRight, textWidth));
        // The trailing symbol is aligned 12 in from the right edge, which mirrors the leading
        // margin.
        Symbols::draw(p, trailing_, QRectF(width() - 12 - trailingSide, 0, trailingSide, height()), 10, labelColor(2));
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Return and Enter click the row here. Space is left to QAbstractButton's own handling.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    static QFont titleFont() { return uiFont(12.5); }
    static QFont subtitleFont() { return uiFont(10.5); }

    QString subtitle_;
    QString symbol_;
    QString trailing_;
};

}  // namespace

AboutAddresses buildAboutAddresses() {
    return {build::kWebsiteUrl, build::kIssuesUrl, build::kSupportEmail, build::kTermsUrl};
}

// Only three keys are answered, from the values of AppInfo::current(). Any other key gives
// nullopt.
std::optional<std::string> programInfo(const std::string& key) {
    const diagnostics::AppInfo& app = diagnostics::AppInfo::current();
    if (key == "CFBundleShortVersionString") return app.shortVersion;
    if (key == "CFBundleVersion") return app.buildNumber;
    if (key == "CFBundleIdentifier") return app.bundleIdentifier;
    return std::nullopt;
}

// Members are initialised in their declared order, so sources_ and desktop_ exist before model_'s
// openUrl can reach them. version_ and build_ read sources_.info, because the parameter has
// already been moved from.
AboutTab::AboutTab(const SettingsServices& services, Sources sources)
    : sources_(std::move(sources)),
      model_(AboutModel::Services{
          .store = &services.settings,
          .postRunOnboarding = [notifications = &services.notifications] {
              // Only the notification service's address is captured, so that service must outlive
              // the tab.
              notifications->post(kRunOnboardingNotification);
          },
          .openUrl = [this](const std::string& url) {
              // sources_.urls is read at each call, and when it is null the tab's own desktop
              // opener is used.
              return sources_.urls ? sources_.urls->open(url) : desktop_.open(url);
          }}),
      version_(aboutVersion(sources_.info)),
      build_(aboutBuild(sources_.info)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    group_ = new PrefGroup(this);
    layout->addWidget(group_);
    buildHero();
    buildResources();
    buildSetup();
    // The call order here is the order of the cards in the group.
    buildPrivacy();
}

AboutTab::~AboutTab() = default;

QString AboutTab::versionText() const { return q(versionCapsuleText(version_)); }
QString AboutTab::buildText() const { return q(buildCapsuleText(build_)); }

QAbstractButton* AboutTab::linkRow(const QString& title) const {
    for (QAbstractButton* b : group_->findChildren<QAbstractButton*>()) {
        // Re-run is also an AboutLinkRow, so it is excluded and only resource rows match. The
        // first row with an equal title wins, and nullptr means none was found.
        if (dynamic_cast<AboutLinkRow*>(b) && b->text() == title && b != rerun_) return b;
    }
    return nullptr;
}

void AboutTab::buildHero() {
    auto* hero = new AboutHero;
    auto* column = new QVBoxLayout(hero);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(14);
    // The emblem is created before the glow can paint, and assigning it here enables AboutHero's
    // paintEvent.
    hero->emblem = new AboutEmblem;
    column->addWidget(hero->emblem, 0, Qt::AlignHCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    // The colours are lambdas, so they are read again at each paint and follow the appearance.
    auto* name = new KitText(about::kName, uiFont(22, QFont::DemiBold), [] { return labelColor(0); }, false);
    name->setAlignment(Qt::AlignHCenter);
    name->setAccessibleName(about::kName);
    auto* tagline = new KitText(about::kTagline, uiFont(12), [] { return labelColor(1); }, true);
    tagline->setAlignment(Qt::AlignHCenter);
    names->addWidget(name);
    names->addWidget(tagline);
    column->addLayout(names);
    column->addWidget(new VersionCapsule(versionText(), buildText()), 0, Qt::AlignHCenter);
    group_->add(new GlassCard(hero));
}

void AboutTab::buildResources() {
    // nullopt: this section has no footer.
    auto* card = new PrefSection(about::kResources, std::nullopt);
    bool first = true;
    for (const AboutLink& link : aboutLinks(sources_.addresses)) {
        // Dividers go only between rows, so four links get three.
        if (!first) card->addDivider();
        first = false;
        auto* row = new AboutLinkRow(q(link.title), q(link.subtitle), q(link.symbol), "arrow.up.right.square");
        // The link is captured by value, so each row keeps its own link after the loop ends. With
        // `this` as context, the connection goes away with the tab.
        QObject::connect(row, &QAbstractButton::clicked, this, [this, link] { model_.open(link); });
        card->add(row);
    }
    group_->add(card);
}

void AboutTab::buildSetup() {
    auto* card = new PrefSection(about::kSetup, std::nullopt);
    auto* row = new AboutLinkRow(about::kRerunSetup, about::kRerunSetupSubtitle, "wand.and.stars", "chevron.right");
    QObject::connect(row, &QAbstractButton::clicked, this, [this] { model_.rerunSetup(); });
    // Kept so that rerunRow can return it and linkRow can skip it.
    rerun_ = row;
    card->add(row);
    group_->add(card);
}

void AboutTab::appearRefresh() {
    model_.reload();
    // telemetry_ is always set, because the constructor runs buildPrivacy before the tab can
    // appear.
    telemetry_->setOn(model_.telemetryEnabled());
}

void AboutTab::buildPrivacy() {
    auto* card = new PrefSection(about::kPrivacy, QString(about::kPrivacyFooter));
    telemetry_ = new PrefSwitch(model_.telemetryEnabled(), [this](bool on) {
        model_.setTelemetryEnabled(on);
        // The switch is set back to what the model now reports, so it shows the stored state and
        // not simply the click.
        telemetry_->setOn(model_.telemetryEnabled());
    });
    card->add(new PrefRow(about::kShareDiagnostics, std::nullopt, std::nullopt, telemetry_));
    group_->add(card);
}

std::unique_ptr<SettingsTab> makeAboutTab(const SettingsServices& services) {
    AboutTab::Sources sources;
    // A null urlOpener makes the tab open addresses with its own desktop opener.
    sources.urls = services.urlOpener;
    return std::make_unique<AboutTab>(services, std::move(sources));
}

}  // namespace halvane::ui
