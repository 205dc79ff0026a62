/*
 * Builds the settings rows that stand for one application: a 24-pixel icon, the application's name
 * above its identity, optional trailing controls, and a red trash button at the far end.
 * AppRowBase lays out this row and connects the trash button to the caller's remove callback.
 * Subclasses add their own controls through addTrailing, which places each one just before the
 * trash button. AppRuleRow adds a preset menu that reports the chosen preset through onChange;
 * MediaAppRow adds nothing. Name and icon come from the AppChooser's label when there is one, and
 * the identity serves as the name otherwise.
 */
#include "ui/settings/AppRows.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/AppChooser.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

// Paints the application's pixmap stretched over its fixed 24×24 rect, or a dashed placeholder
// symbol when the pixmap is null.
class AppIcon : public QWidget {
public:
    AppIcon(QPixmap icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
        setFixedSize(24, 24);
        // Clicks pass through the icon to the row beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!icon_.isNull()) {
            p.drawPixmap(rect(), icon_);
        } else {
            Symbols::draw(p, QStringLiteral("app.dashed"), QRectF(rect()), 16, labelColor(1));
        }
    }

private:
    QPixmap icon_;
};

// A self-painted 22×22 button; it accepts focus by Tab and by click so it can show its own focus
// ring.
class TrashButton : public QPushButton {
public:
    explicit TrashButton(QWidget* parent) : QPushButton(parent) {
        setFixedSize(22, 22);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The focus ring is drawn only while focused, inset by one pixel so the 1.5-wide pen is
        // not clipped at the edges.
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(system::accent(), 0.8), 1.5));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
        // The destructive role's red.
        const QColor red = isDark() ? QColor(255, 105, 97) : QColor(215, 0, 21);
        // While pressed, the symbol drops to 60 % opacity; this is the only press feedback, since
        // nothing else is painted.
        Symbols::draw(p, QStringLiteral("trash"), QRectF(rect()), 11, isDown() ? withOpacity(red, 0.6) : red);
    }
};

}  // namespace

AppRowBase::AppRowBase(const std::string& identity, const AppChooser* apps, std::function<void()> onRemove,
                       QWidget* parent)
    : QWidget(parent), identity_(identity) {
    // With no AppChooser the label is default-built, and so is an unknown identity's; an empty
    // name then falls back to the identity text.
    AppLabel label = apps ? apps->label(identity) : AppLabel{};
    if (label.name.isEmpty()) label.name = QString::fromStdString(identity);
    name_ = label.name;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    row->addWidget(new AppIcon(label.icon, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* name = new KitText(name_, uiFont(12.5), [] { return labelColor(0); }, false, this);
    // The identity in a readable shade of the tertiary style.
    auto* id = new KitText(QString::fromStdString(identity), uiFont(10), [] { return withOpacity(labelColor(1), 0.85); },
                           false, this);
    name->setMinimumWidth(40);
    // A minimum width of 40 on both texts lets the column shrink under narrow widths without
    // squeezing them to nothing.
    id->setMinimumWidth(40);
    column->addWidget(name);
    column->addWidget(id);
    row->addLayout(column, 1);
    row->addSpacing(8);
    remove_ = new TrashButton(this);
    remove_->setAccessibleName(QStringLiteral("Remove ") + name_);
    remove_->setToolTip(QStringLiteral("Remove"));
    // onRemove is moved into the lambda; a null callback turns the click into a no-op.
    QObject::connect(remove_, &QPushButton::clicked, this, [onRemove = std::move(onRemove)] {
        if (onRemove) onRemove();
    });
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    setAccessibleName(name_);
}

void AppRowBase::addTrailing(QWidget* widget) {
    // The static_cast depends on the constructor having installed a QHBoxLayout. The items are
    // icon, column, spacing and trash, so count() is 4 and inserting at 3 lands just before trash.
    // Later calls also land before trash, so trailing controls keep the order they were added in.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->insertWidget(row->count() - 1, widget, 0, Qt::AlignVCenter);
}

AppRuleRow::AppRuleRow(const std::string& identity, settings::DimmingPreset preset, const AppChooser* apps,
                       std::function<void(settings::DimmingPreset)> onChange, std::function<void()> onRemove,
                       QWidget* parent)
    : AppRowBase(identity, apps, std::move(onRemove), parent) {
    QStringList names;
    // Menu entries follow the order of kAllDimmingPresets, and the initial selection is
    // int(preset). The preset's enum value therefore acts as its index into that list.
    for (settings::DimmingPreset p : settings::kAllDimmingPresets) {
        names << QString::fromUtf8(std::string(settings::displayName(p)).c_str());
    }
    menu_ = new PrefMenuButton(names, int(preset), [onChange = std::move(onChange)](int index) {
        // An index outside the list, such as -1, is dropped and never reaches onChange.
        if (onChange && index >= 0 && index < int(settings::kAllDimmingPresets.size())) {
            onChange(settings::kAllDimmingPresets[std::size_t(index)]);
        }
    }, this);
    menu_->setFixedWidth(140);
    menu_->setAccessibleName(QStringLiteral("Mode for ") + name());
    addTrailing(menu_);
}

// Only moves the menu's shown selection to the preset's index; the stored rule is not touched
// here.
void AppRuleRow::setPreset(settings::DimmingPreset preset) { menu_->setSelection(int(preset)); }

// A media row is the bare base row: icon, name, identity and trash button.
MediaAppRow::MediaAppRow(const std::string& identity, const AppChooser* apps, std::function<void()> onRemove,
                         QWidget* parent)
    : AppRowBase(identity, apps, std::move(onRemove), parent) {}

}  // namespace halvane::ui
