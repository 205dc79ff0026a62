/*
 * Records a keyboard shortcut for the settings window through a bordered button that shows the
 * combination and a small clear button beside it. Clicking the button lets HotkeyCaptureModel
 * decide whether recording starts. While it records, an application-wide event filter sends each
 * key press to keyPressed. keyOf turns the Qt event into a stored key code through three tables
 * (main keys, keypad keys, and native scan codes for letters of other scripts), the model judges
 * the key, and the field then installs or removes the filter and repaints to match the model.
 * HotkeyShortcutRow puts the field in a titled row with an inline warning, stores and binds each
 * new combination, and recomputes the warning on every refresh of the field.
 */
#include "ui/settings/HotkeyCaptureField.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <unordered_map>

#include "attention/HotkeyManager.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "platform/HotkeyRegistrar.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

// Qt keys to the stored vocabulary's virtual key codes (places on a US keyboard; platform/HotkeyRegistrar).
const std::unordered_map<int, std::uint32_t>& virtualKeys() {
    // Built once on first use; a function-local static is initialised once even under concurrent
    // calls. Return and Enter share 36 and Tab and Backtab share 48, because Qt reports Shift+Tab
    // as Backtab.
    static const std::unordered_map<int, std::uint32_t> table = [] {
        std::unordered_map<int, std::uint32_t> t{
            {Qt::Key_A, 0},  {Qt::Key_S, 1},  {Qt::Key_D, 2},  {Qt::Key_F, 3},  {Qt::Key_H, 4},  {Qt::Key_G, 5},
            {Qt::Key_Z, 6},  {Qt::Key_X, 7},  {Qt::Key_C, 8},  {Qt::Key_V, 9},  {Qt::Key_B, 11}, {Qt::Key_Q, 12},
            {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17}, {Qt::Key_1, 18},
            {Qt::Key_2, 19}, {Qt::Key_3, 20}, {Qt::Key_4, 21}, {Qt::Key_6, 22}, {Qt::Key_5, 23}, {Qt::Key_Equal, 24},
            {Qt::Key_9, 25}, {Qt::Key_7, 26}, {Qt::Key_Minus, 27}, {Qt::Key_8, 28}, {Qt::Key_0, 29},
            {Qt::Key_BracketRight, 30}, {Qt::Key_O, 31}, {Qt::Key_U, 32}, {Qt::Key_BracketLeft, 33},
            {Qt::Key_I, 34}, {Qt::Key_P, 35}, {Qt::Key_Return, 36}, {Qt::Key_Enter, 36}, {Qt::Key_L, 37},
            {Qt::Key_J, 38}, {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40}, {Qt::Key_Semicolon, 41},
            {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43}, {Qt::Key_Slash, 44}, {Qt::Key_N, 45}, {Qt::Key_M, 46},
            {Qt::Key_Period, 47}, {Qt::Key_Tab, 48}, {Qt::Key_Backtab, 48}, {Qt::Key_Space, 49},
            {Qt::Key_QuoteLeft, 50}, {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53},
            {Qt::Key_F1, 122}, {Qt::Key_F2, 120}, {Qt::Key_F3, 99}, {Qt::Key_F4, 118}, {Qt::Key_F5, 96},
            {Qt::Key_F6, 97}, {Qt::Key_F7, 98}, {Qt::Key_F8, 100}, {Qt::Key_F9, 101}, {Qt::Key_F10, 109},
            {Qt::Key_F11, 103}, {Qt::Key_F12, 111}, {Qt::Key_F13, 105}, {Qt::Key_F14, 107}, {Qt::Key_F15, 113},
            {Qt::Key_F16, 106}, {Qt::Key_F17, 64}, {Qt::Key_F18, 79}, {Qt::Key_F19, 80}, {Qt::Key_F20, 90},
            {Qt::Key_Insert, 114}, {Qt::Key_Home, 115}, {Qt::Key_PageUp, 116}, {Qt::Key_Delete, 117}, {Qt::Key_End, 119},
            {Qt::Key_PageDown, 121}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125},
            {Qt::Key_Up, 126},
            // Shifted symbols of the US layout name the key they are on.
            {Qt::Key_Exclam, 18}, {Qt::Key_At, 19}, {Qt::Key_NumberSign, 20}, {Qt::Key_Dollar, 21},
            {Qt::Key_AsciiCircum, 22}, {Qt::Key_Percent, 23}, {Qt::Key_Plus, 24}, {Qt::Key_ParenLeft, 25},
            {Qt::Key_Ampersand, 26}, {Qt::Key_Underscore, 27}, {Qt::Key_Asterisk, 28}, {Qt::Key_ParenRight, 29},
            {Qt::Key_BraceRight, 30}, {Qt::Key_BraceLeft, 33}, {Qt::Key_QuoteDbl, 39}, {Qt::Key_Colon, 41},
            {Qt::Key_Bar, 42}, {Qt::Key_Less, 43}, {Qt::Key_Question, 44}, {Qt::Key_Greater, 47},
            {Qt::Key_AsciiTilde, 50},
        };
        return t;
    }();
    return table;
}

// The keypad's keys (Qt::KeypadModifier) by their own codes, with Num Lock on (digits) or off (the
// navigation keys the digits stand for then).
const std::unordered_map<int, std::uint32_t>& keypadKeys() {
    // Consulted only when the event carries Qt::KeypadModifier, and before virtualKeys, so keypad
    // 1 stores 83 rather than the main row's 18. With Num Lock off, Key_End stores 83 as well, so
    // a keypad key keeps one code either way.
    static const std::unordered_map<int, std::uint32_t> table{
        {Qt::Key_0, 82},        {Qt::Key_1, 83},     {Qt::Key_2, 84},      {Qt::Key_3, 85},
        {Qt::Key_4, 86},        {Qt::Key_5, 87},     {Qt::Key_6, 88},      {Qt::Key_7, 89},
        {Qt::Key_8, 91},        {Qt::Key_9, 92},     {Qt::Key_Period, 65}, {Qt::Key_Comma, 65},
        {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69},  {Qt::Key_Slash, 75},  {Qt::Key_Enter, 76},
        {Qt::Key_Return, 76},   {Qt::Key_Minus, 78}, {Qt::Key_Equal, 81},  {Qt::Key_Insert, 82},
        {Qt::Key_End, 83},      {Qt::Key_Down, 84},  {Qt::Key_PageDown, 85}, {Qt::Key_Left, 86},
        {Qt::Key_Clear, 87},    {Qt::Key_Right, 88}, {Qt::Key_Home, 89},   {Qt::Key_Up, 91},
        {Qt::Key_PageUp, 92},   {Qt::Key_Delete, 65},
    };
    return table;
}

// Qt names a letter key by its Unicode letter; from here on (Greek) the letters are of other scripts.
constexpr int kFirstNonLatinLetter = 0x370;

// The keys of the main block by their place: the native scan code (the X key code, evdev + 8, on X11 and
// Wayland) to the stored code of the key at that place on a US keyboard. Used for the keys Qt names by a
// letter of another script, where the desktop's own shortcuts go by place too.
const std::unordered_map<quint32, std::uint32_t>& keysByPlace() {
    // Looked up by QKeyEvent::nativeScanCode. The entry 38 → 0 gives the same stored code that
    // virtualKeys gives Qt::Key_A.
    static const std::unordered_map<quint32, std::uint32_t> table{
        {10, 18}, {11, 19}, {12, 20}, {13, 21}, {14, 23}, {15, 22}, {16, 26}, {17, 28}, {18, 25}, {19, 29},
        {20, 27}, {21, 24}, {24, 12}, {25, 13}, {26, 14}, {27, 15}, {28, 17}, {29, 16}, {30, 32}, {31, 34},
        {32, 31}, {33, 35}, {34, 33}, {35, 30}, {38, 0},  {39, 1},  {40, 2},  {41, 3},  {42, 5},  {43, 4},
        {44, 38}, {45, 40}, {46, 37}, {47, 41}, {48, 39}, {49, 50}, {51, 42}, {52, 6},  {53, 7},  {54, 8},
        {55, 9},  {56, 11}, {57, 45}, {58, 46}, {59, 43}, {60, 47}, {61, 44}, {94, 10},
    };
    return table;
}

// Keys pressed alone that only modify or lock are reported as modifierOnly instead of being looked
// up, so none of them becomes a combination's key.
bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock: return true;
        default: return false;
    }
}

// The bordered button of the field.
class ShortcutButton : public QPushButton {
public:
    // StrongFocus lets Tab reach the button. With a font height of 14, the fixed height is 14 + 4
    // + 8 = 26.
    explicit ShortcutButton(QWidget* parent) : QPushButton(parent) {
        setFont(uiFont(11.5, QFont::Medium));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumWidth(140);
        setFixedHeight(QFontMetrics(font()).height() + 2 * 2 + 8);
    }
    void setRecording(bool recording) {
        recording_ = recording;
        update();
    }

protected:
    // Recording is drawn with an accent border 1.5 wide and a tinted fill. Otherwise the border is
    // thin and neutral, and the fill changes while the button is pressed (isDown). The half-pixel
    // inset keeps the stroke inside the widget.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor accent = system::accent();
        p.setPen(QPen(recording_ ? accent : (isDark() ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 46)),
                      recording_ ? 1.5 : 0.75));
        p.setBrush(recording_ ? withOpacity(accent, 0.14)
                              : (isDark() ? QColor(255, 255, 255, isDown() ? 40 : 22)
                                          : QColor(255, 255, 255, isDown() ? 170 : 235)));
        p.drawRoundedRect(r, 6, 6);
        // The focus ring is drawn only when not recording, because the recording border is already
        // in the accent colour.
        if (hasFocus() && !recording_) {
            p.setPen(QPen(withOpacity(accent, 0.8), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 5, 5);
        }
        p.setPen(recording_ ? (isDark() ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 220)) : labelColor(0));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool recording_ = false;
};

// Shows only a symbol and no text, so the tooltip text also serves as its accessible name.
class ClearButton : public QPushButton {
public:
    explicit ClearButton(QWidget* parent) : QPushButton(parent) {
        setFixedSize(18, 18);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QString::fromUtf8(kClearTooltip));
        setAccessibleName(QString::fromUtf8(kClearTooltip));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(system::accent(), 0.8), 1.5));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        Symbols::draw(p, QStringLiteral("xmark.circle.fill"), QRectF(rect()), 12, labelColor(1));
    }
};

}  // namespace

// Swallows every key press (and the shortcut overrides that precede them) while the field records.
class HotkeyCaptureField::Filter final : public QObject {
public:
    explicit Filter(HotkeyCaptureField& field) : field_(field) {}

protected:
    // The filter sits on qApp, so it sees key events for every object in the application.
    // Accepting ShortcutOverride stops application shortcuts from taking the key, so the key
    // arrives as a KeyPress instead. Each KeyPress and KeyRelease is consumed, whatever keyPressed
    // reports.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // no shortcut fires
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            field_.keyPressed(*static_cast<QKeyEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::KeyRelease) return true;
        return false;
    }

private:
    // The field owns this filter through filter_, and its destructor uninstalls the filter first,
    // so the reference never outlives the field.
    HotkeyCaptureField& field_;
};

HotkeyCaptureField::HotkeyCaptureField(std::optional<settings::KeyCombo> combo,
                                       const platform::HotkeyRegistrar& keyNames, OnChange onChange, QWidget* parent)
    : QWidget(parent), model_(combo), keyNames_(keyNames), onChange_(std::move(onChange)) {
    // Installs the model's display rule with no holder check until the row supplies one.
    // onRefresh_ is still empty, so the refresh at the end only updates the widgets.
    setHeldBy(nullptr);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    button_ = new ShortcutButton(this);
    clear_ = new ClearButton(this);
    row->addWidget(button_);
    row->addWidget(clear_);
    // Created here but installed only when recording starts (setFilter).
    filter_ = std::make_unique<Filter>(*this);
    QObject::connect(button_, &QPushButton::clicked, this, [this] { clicked(); });
    QObject::connect(clear_, &QPushButton::clicked, this, [this] { cleared(); });
    // Focusing the field focuses the button, which is where the focus ring and Space/Enter
    // activation live.
    setFocusProxy(button_);
    refresh();
}

// Removes the application-wide filter before filter_ deletes it, so qApp is not left pointing at a
// destroyed object.
HotkeyCaptureField::~HotkeyCaptureField() { setFilter(false); }

// Replaces the shown combination without calling onChange_. Only user actions report changes.
void HotkeyCaptureField::setCombo(std::optional<settings::KeyCombo> combo) {
    model_.setCombo(combo);
    refresh();
}

// When there is no combination, the model gets an empty string and chooses the text itself.
QString HotkeyCaptureField::label() const {
    const std::string comboLabel = model_.combo() ? model_.combo()->displayString(keyNames_) : std::string();
    return QString::fromStdString(model_.label(comboLabel));
}

HotkeyCaptureModel::Key HotkeyCaptureField::keyOf(const QKeyEvent& event, const platform::HotkeyRegistrar& keyNames) {
    using Kind = HotkeyCaptureModel::Key::Kind;
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    // These two checks come before the tables, so Escape and Backspace never become a
    // combination's key, even though virtualKeys lists them as 53 and 51.
    if (key == Qt::Key_Escape) return {Kind::escape, std::nullopt, {}};
    if (key == Qt::Key_Backspace) return {Kind::backspace, std::nullopt, {}};
    if (isModifierKey(key)) return {Kind::modifierOnly, std::nullopt, {}};
    std::optional<std::uint32_t> code;
    if (mods & Qt::KeypadModifier) {
        if (const auto it = keypadKeys().find(key); it != keypadKeys().end()) code = it->second;
    }
    if (!code) {
        // A keypad key missing from keypadKeys still falls back to the main table here.
        if (const auto it = virtualKeys().find(key); it != virtualKeys().end()) code = it->second;
    }
    // Accented Latin letters fall below kFirstNonLatinLetter and are not looked up by place.
    if (!code && key >= kFirstNonLatinLetter && key < Qt::Key_Escape) {
        // A letter of another script (Greek, Cyrillic, Hebrew ...): the key at its place. Their layouts
        // type no Latin letters, so the place's US letter names that key alone. An accented Latin letter
        // (Ä) is not taken by place: its US key (') may be elsewhere on the layout.
        if (const auto it = keysByPlace().find(event.nativeScanCode()); it != keysByPlace().end()) code = it->second;
    }
    if (!code) {
        // Key 0 and Key_unknown yield an empty name rather than Qt's text for them.
        const bool named = key != 0 && key != Qt::Key_unknown;
        const QString name = named ? QKeySequence(key).toString(QKeySequence::NativeText) : QString();
        return {Kind::unsupported, std::nullopt, name.toStdString()};
    }
    // A synthetic key-down event lets KeyCombo::fromEvent build the combination the same way it
    // does for platform key events.
    platform::KeyEvent e;
    e.type = platform::kKeyDownEvent;
    e.keyCode = *code;
    if (mods & Qt::ShiftModifier) e.modifierFlags |= platform::kShiftFlag;
    if (mods & Qt::ControlModifier) e.modifierFlags |= platform::kControlFlag;
    // Qt's Alt maps to the option flag and Meta to the command flag.
    if (mods & Qt::AltModifier) e.modifierFlags |= platform::kOptionFlag;
    if (mods & Qt::MetaModifier) e.modifierFlags |= platform::kCommandFlag;
    return {Kind::other, settings::KeyCombo::fromEvent(e), settings::KeyCombo::keyName(*code, keyNames)};
}

void HotkeyCaptureField::setHeldBy(
    std::function<std::optional<settings::HotkeyAction>(const settings::KeyCombo&)> heldBy) {
    // keyNames_ is a reference member. The lambda captures its address, which stays valid for the
    // life of the field and so of its model.
    const platform::HotkeyRegistrar* keyNames = &keyNames_;
    model_.setRules({[keyNames](const settings::KeyCombo& combo) { return combo.displayString(*keyNames); },
                     std::move(heldBy)});
}

// The model toggles recording. When it now records, the host window is raised and activated so
// that key events reach this application. The filter then follows whatever state the model ended
// in.
void HotkeyCaptureField::clicked() {
    model_.clickField();
    if (model_.recording()) {
        // The window that hosts the field takes the keys.
        if (QWidget* w = window()) {
            w->raise();
            w->activateWindow();
        }
    }
    setFilter(model_.recording());
    refresh();
}

void HotkeyCaptureField::cleared() {
    const auto outcome = model_.clickClear();
    // Refreshes before onChange_ so that the row's callback reads the field's new state.
    refresh();
    if (outcome.changed && onChange_) onChange_(model_.combo());
}

bool HotkeyCaptureField::keyPressed(const QKeyEvent& event) {
    const auto outcome = model_.keyPressed(keyOf(event, keyNames_));
    // The filter follows the model after each key, so a key that ends recording also uninstalls
    // it.
    setFilter(model_.recording());
    refresh();
    if (outcome.changed && onChange_) onChange_(model_.combo());
    return outcome.swallowed;
}

void HotkeyCaptureField::setFilter(bool on) {
    // Without a QApplication nothing is installed and filterInstalled_ stays as it was. The
    // equality check makes repeated calls harmless.
    if (!qApp) return;
    if (on == filterInstalled_) return;
    filterInstalled_ = on;
    if (on) {
        qApp->installEventFilter(filter_.get());
    } else {
        qApp->removeEventFilter(filter_.get());
    }
}

// Hiding the field ends recording in the model and drops the filter. Otherwise keys would still be
// swallowed after the window closes or the tab changes.
void HotkeyCaptureField::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.hidden();
    setFilter(false);
    refresh();
}

void HotkeyCaptureField::refresh() {
    // button_ is only ever assigned a ShortcutButton, in the constructor.
    auto* button = static_cast<ShortcutButton*>(button_);
    button->setText(label());
    button->setRecording(model_.recording());
    button->setToolTip(QString::fromUtf8(model_.tooltip().c_str()));
    button->setAccessibleDescription(label());
    clear_->setVisible(model_.clearVisible());
    // Runs last, so the row's warning sees the label, recording state and note already updated.
    if (onRefresh_) onRefresh_();
}

// ---- The row --------------------------------------------------------------------------------------------------

HotkeyShortcutRow::HotkeyShortcutRow(const SettingsServices& services, settings::HotkeyAction action,
                                     const QString& title, std::function<void()> handler, QWidget* parent)
    : HotkeyShortcutRow(services, action, title,
                        [&store = services.settings, &manager = services.hotkeys, action,
                         handler = std::move(handler)](const std::optional<settings::KeyCombo>& combo) {
                            // Stored first, then bound; a refused combination stays stored and shown,
                            // with the warning.
                            store.setHotkey(combo, action);
                            // setBinding receives a copy of the handler. If registration is
                            // refused, the failure shows up later through registrationFailed in
                            // refreshWarning.
                            manager.setBinding(action, combo, handler);
                        },
                        parent) {}

// Passes the caller's onChange through unchanged, so this row does no storing or binding itself.
// The caller decides what to do with the combination.
HotkeyShortcutRow* HotkeyShortcutRow::storingWith(const SettingsServices& services, settings::HotkeyAction action,
                                                  const QString& title, OnChange onChange, QWidget* parent) {
    return new HotkeyShortcutRow(services, action, title, std::move(onChange), parent);
}

HotkeyShortcutRow::HotkeyShortcutRow(const SettingsServices& services, settings::HotkeyAction action,
                                     const QString& title, OnChange onChange, QWidget* parent)
    : QWidget(parent),
      settings_(services.settings),
      hotkeys_(services.hotkeys),
      action_(action) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The field starts from the stored hotkey. onChange runs before refreshWarning, so the warning
    // reflects what onChange just stored or bound.
    field_ = new HotkeyCaptureField(services.settings.hotkey(action), services.keyNames,
                                    [this, onChange = std::move(onChange)](const std::optional<settings::KeyCombo>& combo) {
                                        if (onChange) onChange(combo);
                                        refreshWarning();
                                    });
    // Reads each other action's combination from the store at call time, so a combination assigned
    // elsewhere is seen without rebuilding the row.
    field_->setHeldBy([this](const settings::KeyCombo& combo) {
        return otherShortcutWith(action_, combo, [this](settings::HotkeyAction other) { return settings_.hotkey(other); });
    });
    field_->button()->setAccessibleName(title);
    column->addWidget(new PrefRow(title, std::nullopt, std::nullopt, field_, this));
    warning_ = new PrefInlineNote(PrefInlineNote::Kind::warning, QString::fromUtf8(kShortcutInUse), std::nullopt, this);
    column->addWidget(warning_);
    // Installed only after warning_ exists. Any earlier refresh of the field reaches
    // refreshWarning through the guard below.
    field_->setOnRefresh([this] { refreshWarning(); });
    refreshWarning();
}

// The field's own note takes priority. Otherwise, and only while not recording, the stored
// combination is checked in this order: it lacks what a global shortcut needs, it is held by
// another of our actions, or its registration failed.
void HotkeyShortcutRow::refreshWarning() {
    if (!warning_) return;  // the field refreshes while the row is built
    QString text = field_->note();
    if (text.isEmpty() && !field_->isRecording()) {
        if (const std::optional<settings::KeyCombo> stored = settings_.hotkey(action_)) {
            if (!stored->isGlobalShortcut()) {
                text = QString::fromUtf8(kStoredNeedsModifier);
            } else if (const auto holder = hotkeys_.heldBy(action_)) {
                text = QString::fromStdString(storedHeldByOursNote(*holder));
            } else if (hotkeys_.registrationFailed(action_)) {
                text = QString::fromUtf8(kShortcutInUse);
            }
        }
    }
    // An empty text only hides the note and leaves its previous text in place.
    if (!text.isEmpty()) warning_->setText(text);
    warning_->setVisible(!text.isEmpty());
}

// isVisibleTo(this) gives the answer relative to the row, so it holds even when the row itself is
// not on screen.
bool HotkeyShortcutRow::warningShown() const { return warning_->isVisibleTo(this); }

QString HotkeyShortcutRow::warningText() const { return warningShown() ? warning_->text() : QString(); }

HotkeyShortcutRow* makeToggleManualShortcutRow(const SettingsServices& services, QWidget* parent) {
    // The handler holds only a weak_ptr, so the binding does not keep the view model alive. Once
    // the view model is gone, the shortcut does nothing.
    std::weak_ptr<display::DisplayManagerViewModel> viewModel = services.displayManager;
    return new HotkeyShortcutRow(services, settings::HotkeyAction::togglePresetManual, QStringLiteral("Toggle Manual"),
                                 [viewModel] {
                                     if (auto model = viewModel.lock()) model->toggleManualPreset();
                                 },
                                 parent);
}

}  // namespace halvane::ui
