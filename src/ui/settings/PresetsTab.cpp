/*
 * Builds the presets settings tab as three sections in one PrefGroup: switches that choose which
 * presets the menu shows, an idle time-out block per preset, and the per-application preset rules
 * above an add button. The constructor loads visible_ and rules_ from the settings store, builds
 * the sections in that order, and then subscribes to the display view model so the time-out rows
 * read storage again after each announced change. Every control writes through a helper that
 * updates the tab's copy and the store, and the tab then updates its rows in place. appearRefresh
 * reloads all three from storage.
 */
#include "ui/settings/PresetsTab.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "display/DisplayManagerViewModel.hpp"
#include "runtime/Runtime.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/AppChooser.hpp"
#include "ui/settings/AppRows.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

using settings::DimmingPreset;

namespace {

// Copies exactly the view's bytes as UTF-8, so the view needs no terminating null.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// "Add app rule" with the plus in front, at the leading edge.
class AddButton : public QPushButton {
public:
    explicit AddButton(QWidget* parent) : QPushButton(QString::fromUtf8(kAddAppRule), parent) {
        setFont(uiFont(11.5, QFont::Medium));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text());
        const QFontMetrics fm(font());
        // The width is the text's advance plus 16 for the plus column and 12 spare. A label 80 px
        // wide gives a 108 px button, and the text starts at x 19.
        setFixedSize(fm.horizontalAdvance(text()) + 16 + 12, fm.height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A disabled button draws in the tertiary label colour, and a pressed one draws at 60%
        // opacity.
        QColor ink = isEnabled() ? system::accent() : labelColor(2);
        if (isDown()) ink = withOpacity(ink, 0.6);
        // The focus ring is drawn here because this paintEvent replaces QPushButton's own
        // painting.
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(system::accent(), 0.8), 1.5));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
        Symbols::draw(p, QStringLiteral("plus"), QRectF(3, 0, 14, height()), 10, ink, QFont::Medium);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRectF(19, 0, width() - 19, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// The empty list's symbol.
class TraySymbol : public QWidget {
public:
    explicit TraySymbol(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(p, QStringLiteral("tray"), QRectF(rect()), 12, labelColor(2));
    }
};

// The header of a time-out row: the preset's name and its value text.
QWidget* timeoutHeader(DimmingPreset preset, KitText*& value, QWidget* parent) {
    // The value label goes back to the caller through `value`, so refreshTimeouts can set its text
    // later.
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new KitText(text(settings::displayName(preset)), uiFont(12.5), [] { return labelColor(0); }, false,
                               header),
                   1);
    const bool dims = autoDims(preset);
    // The dash stands until refreshTimeouts sets the first text. Automatically dimming presets
    // draw their value in the secondary colour; the others use the tertiary one.
    value = new KitText(QStringLiteral("—"), uiFont(11.5), [dims] { return labelColor(dims ? 1 : 2); }, false, header);
    row->addWidget(value);
    return header;
}

}  // namespace

PresetsTab::PresetsTab(const SettingsServices& services) : services_(services) {
    // visible_, rules_ and group_ must exist before the builders run, because the builders read
    // the first two and add to the third.
    visible_ = services_.settings.visiblePresets();
    rules_ = services_.settings.appPresetRules();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    group_ = new PrefGroup(this);
    layout->addWidget(group_);
    buildVisibility();
    buildTimeouts();
    buildRules();
    // The time-out rows read the stored values again whenever the view model announces a change.
    QPointer<PresetsTab> self(this);
    // The QPointer keeps a late announcement from reaching a destroyed tab, in addition to the
    // cancel in the destructor.
    viewModelChanges_ = services_.displayManager->objectWillChange.sink([self](const std::monostate&) {
        if (self) self->refreshTimeouts();
    });
}

// After this the view model's announcements no longer reach the tab.
PresetsTab::~PresetsTab() { viewModelChanges_.cancel(); }

void PresetsTab::buildVisibility() {
    auto* section = new PrefSection(QString::fromUtf8(kShowInMenuTitle), QString::fromUtf8(kShowInMenuFooter));
    bool first = true;
    // `first` puts a divider only between rows, never above the first one.
    for (const VisibilityRow& row : visibilityRows(visible_)) {
        if (!first) section->addDivider();
        first = false;
        const DimmingPreset preset = row.preset;
        // The switch does not flip itself. It shows whatever visible_ holds after setVisible, so a
        // change that setVisible does not make leaves the switch in its old state.
        auto* toggle = new PrefSwitch(row.isVisible, [this, preset](bool on) {
            ui::setVisible(visible_, preset, on, services_.settings);
            switches_[preset]->setOn(visible_.count(preset) != 0);
        });
        // A row with canToggle false stays visible but cannot be clicked.
        toggle->setEnabled(row.canToggle);
        switches_[preset] = toggle;
        auto* visibility = new PrefRow(text(settings::displayName(preset)), text(settings::summary(preset)), std::nullopt,
                                       toggle);
        visibility->setHelpOnOneLine();
        section->add(visibility);
    }
    group_->add(section);
}

void PresetsTab::buildTimeouts() {
    auto* section = new PrefSection(QString::fromUtf8(kIdleTimeoutTitle), QString::fromUtf8(kIdleTimeoutFooter));
    bool first = true;
    for (DimmingPreset preset : settings::kAllDimmingPresets) {
        if (!first) section->addDivider();
        first = false;
        // row.value is filled by timeoutHeader. slider and dimActive are made only for presets
        // that dim automatically, and refreshTimeouts skips every other row.
        TimeoutRow row{.preset = preset};
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(12, 9, 12, 9);
        column->setSpacing(6);
        column->addWidget(timeoutHeader(preset, row.value, box));
        if (autoDims(preset)) {
            const QString title = text(settings::displayName(preset));
            // Every value the slider passes through is stored (and then announced).
            row.slider = new PrefSlider(box);
            // The slider counts whole seconds from 0 to 300. Arrow keys move it 1 second and page
            // keys 10 seconds.
            row.slider->setRange(0, 300);
            row.slider->setSingleStep(1);
            row.slider->setPageStep(10);
            row.slider->setAccessibleName(title + QStringLiteral(" idle timeout"));
            QObject::connect(row.slider, &QAbstractSlider::valueChanged, this, [this, preset](int seconds) {
                // While refreshTimeouts positions the slider, valueChanged must not write the
                // stored value back.
                if (refreshing_) return;
                auto viewModel = services_.displayManager;
                // The announcement reaches the constructor's sink, which calls refreshTimeouts.
                // That updates the value text, and the drag check there leaves the moving knob
                // alone.
                writeIdleTimeout(services_.settings, preset, double(seconds),
                                 [viewModel] { viewModel->objectWillChange.send(std::monostate{}); });
            });
            column->addWidget(row.slider);
            row.dimActive = new QCheckBox(QString::fromUtf8(kDimCursorDisplay), box);
            row.dimActive->setFont(uiFont(11.5));
            row.dimActive->setAccessibleName(title + QStringLiteral(": ") + QString::fromUtf8(kDimCursorDisplay));
            row.dimActive->setChecked(services_.settings.dimActiveDisplay(preset));
            // These are references held in services_, so the posted task needs nothing of the tab,
            // which may already be gone when it runs.
            SettingsCoordinator& coordinator = services_.coordinator;
            rt::Runtime& runtime = services_.runtime;
            QObject::connect(row.dimActive, &QCheckBox::clicked, this, [this, preset, &coordinator, &runtime](bool on) {
                services_.displayManager->setDimActiveDisplay(on, preset);
                // Told after the handler returns; the task holds nothing of the tab.
                runtime.mainStrand().post([&coordinator] { coordinator.notifyDisplayConfigChanged(); });
            });
            column->addWidget(row.dimActive);
        }
        section->add(box);
        timeouts_.push_back(row);
    }
    group_->add(section);
    refreshTimeouts();
}

void PresetsTab::refreshTimeouts() {
    refreshing_ = true;
    for (TimeoutRow& row : timeouts_) {
        if (!autoDims(row.preset)) continue;
        const double stored = services_.settings.idleTimeout(row.preset);
        row.value->setText(QString::fromStdString(timeoutText(stored)));
        // A stored value outside 0...300 stands at the nearest end and is written only when moved; a drag
        // in progress keeps its knob.
        if (!row.slider->dragging()) {
            // Examples: a stored 450 shows at 300, -5 and NaN show at 0, and 12.7 shows at 12. The
            // slider's own valueChanged write is suppressed by refreshing_ while this runs.
            const int position = std::isfinite(stored) ? int(std::clamp(stored, 0.0, 300.0)) : 0;
            row.slider->setValue(position);
        }
        // Assistive technology reads the formatted time-out, not the raw tick count.
        row.slider->setAccessibleDescription(row.value->text());
        row.dimActive->setChecked(services_.settings.dimActiveDisplay(row.preset));
    }
    refreshing_ = false;
}

void PresetsTab::buildRules() {
    rulesSection_ = new PrefSection(QString::fromUtf8(kAppRulesTitle), QString::fromUtf8(kAppRulesFooter));
    // Rule rows are inserted from index 0, so they always sit above this divider and the add line.
    rulesSection_->addDivider();
    auto* addLine = new QWidget;
    auto* row = new QHBoxLayout(addLine);
    row->setContentsMargins(12, 9, 12, 9);
    addButton_ = new AddButton(addLine);
    // Without an application chooser no rule can be added, so the button is disabled.
    addButton_->setEnabled(services_.apps != nullptr);
    row->addWidget(addButton_);
    row->addStretch(1);
    QObject::connect(addButton_, &QPushButton::clicked, this, [this] { addRule(); });
    rulesSection_->add(addLine);
    group_->add(rulesSection_);
    refreshRules();
}

void PresetsTab::refreshRules() {
    // The rows stay when the same applications are listed (their menus follow in place).
    std::vector<std::string> order = ruleOrder(rules_);
    std::vector<std::string> shown;
    for (const auto& [identity, row] : ruleRows_) shown.push_back(identity);
    // The emptiness check forces the first build. With no rules, order and shown are both empty,
    // so the first call still builds the placeholder, and later calls with no rules keep it.
    if (order == shown && !ruleWidgets_.empty()) {
        for (const auto& [identity, row] : ruleRows_) row->setPreset(rules_[identity]);
        return;
    }
    // The widgets are hidden now but deleted later, because this can run from inside a row's own
    // menu or remove click.
    for (QWidget* w : ruleWidgets_) {
        w->hide();
        w->deleteLater();
    }
    ruleWidgets_.clear();
    ruleRows_.clear();
    int index = 0;
    if (rules_.empty()) {
        auto* empty = new QWidget;
        auto* line = new QHBoxLayout(empty);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(8);
        line->addWidget(new TraySymbol(empty), 0, Qt::AlignVCenter);
        auto* note = new KitText(QString::fromUtf8(kNoAppRules), uiFont(11), [] { return labelColor(1); }, true, empty);
        line->addWidget(note, 1);
        // The placeholder takes the place of the rows, above the divider, and is listed in
        // ruleWidgets_ so the next rebuild removes it.
        rulesSection_->insert(index++, empty);
        empty->show();
        ruleWidgets_.push_back(empty);
        return;
    }
    bool first = true;
    for (const std::string& identity : order) {
        // Dividers go between rules only; the section's fixed divider follows the last rule.
        if (!first) {
            auto* divider = new PrefDivider;
            rulesSection_->insert(index++, divider);
            divider->show();
            ruleWidgets_.push_back(divider);
        }
        first = false;
        QPointer<PresetsTab> self(this);
        auto* rowWidget = new AppRuleRow(
            identity, rules_[identity], services_.apps,
            [self, identity](DimmingPreset preset) {
                if (!self) return;
                // Changing a rule keeps the same identities, so the following refresh only updates
                // menus in place.
                changeRule(self->rules_, identity, preset, self->services_.settings);
                self->refreshRules();
            },
            [self, identity] {
                if (!self) return;
                removeRule(self->rules_, identity, self->services_.settings);
                // The row goes later, not inside its own click.
                self->refreshRules();
            });
        rulesSection_->insert(index++, rowWidget);
        rowWidget->show();
        ruleWidgets_.push_back(rowWidget);
        ruleRows_[identity] = rowWidget;
    }
}

void PresetsTab::addRule() {
    // This matches the disabled button, for any call made without a chooser.
    if (!services_.apps) return;
    QPointer<PresetsTab> self(this);
    AppChooser* apps = services_.apps;
    const std::optional<std::string> identity = apps->chooseApplication(window());
    // The picker ran a nested loop: the tab may have been switched away or the window closed meanwhile.
    if (!self || !identity) return;
    // When ui::addRule reports that nothing was added, the rows stay as they are.
    if (!ui::addRule(rules_, *identity, services_.settings)) return;
    refreshRules();
}

void PresetsTab::appearRefresh() {
    // The menu's presets as stored now (the window shown again, or the file edited outside the program).
    visible_ = services_.settings.visiblePresets();
    for (const VisibilityRow& row : visibilityRows(visible_)) {
        if (auto it = switches_.find(row.preset); it != switches_.end()) {
            it->second->setOn(row.isVisible);
            it->second->setEnabled(row.canToggle);
        }
    }
    // The rules are re-read, and refreshRules rebuilds the rows only if the list of applications
    // changed.
    rules_ = services_.settings.appPresetRules();
    refreshRules();
    refreshTimeouts();
}

}  // namespace halvane::ui
