/*
 * Offers the settings tabs a modal list of applications to choose from and names the ones they
 * have stored. entries() merges applications owning normal on-screen windows with the installed
 * desktop entries through pickerEntries. AppPickerDialog filters that merged list as the search
 * text changes, groups it under headings, and allows only addable entries to be chosen.
 * chooseApplication runs the dialog in a nested loop and guards against the dialog's deletion
 * during that loop. The installed list is cached in mutable members, read fresh each time the
 * picker opens and reused for labels for up to three seconds. iconPixmap loads theme icons, or
 * image files whose declared size is checked before decoding.
 */
#include "ui/settings/AppPicker.hpp"

#include <unistd.h>

#include <QBuffer>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/WindowServer.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

// How long the installed applications read for row labels are used before they are read again.
constexpr std::chrono::seconds kLabelFreshness{3};
// Icon side in the dialog's list, in pixels.
constexpr int kListIconSize = 24;
// The largest picture an icon file may claim.
constexpr int kMaxIconSide = 1024;

// Decodes the std::string as UTF-8 into a QString.
QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- Small pieces ------------------------------------------------------------------------------------------

SymbolBox::SymbolBox(QString name, double pointSize, std::function<QColor()> color, int side, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(pointSize), color_(std::move(color)) {
    setFixedSize(side, side);
    // A purely decorative box: clicks go to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour function is called on each paint, so a change of appearance shows at the next
    // repaint.
    Symbols::draw(p, name_, QRectF(rect()), size_, color_());
}

LinkButton::LinkButton(const QString& label, const QString& symbol, double size, QFont::Weight weight, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size) {
    setText(label);
    setAccessibleName(label);
    setFont(uiFont(size, weight));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics fm(font());
    // The symbol's share is its extent rounded up plus a 4 gap, or nothing when there is no
    // symbol. This must match the x advance in paintEvent.
    const int symbol = symbol_.isEmpty() ? 0 : int(std::ceil(Symbols::extent(size_))) + 4;
    // Padding of 4 on each side, plus 6 of height. For example, text 60 wide with no symbol gives
    // a width of 68.
    return {4 + symbol + fm.horizontalAdvance(text()) + 4, fm.height() + 6};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // While pressed, the accent drops to 70 % so the press is visible.
    const QColor c = isDown() ? withOpacity(system::accent(), 0.7) : system::accent();
    double x = 4;
    if (!symbol_.isEmpty()) {
        const double extent = Symbols::extent(size_);
        // The symbol is centred vertically in a square of its own extent.
        Symbols::draw(p, symbol_, QRectF(x, (height() - extent) / 2, extent, extent), size_, c, QFont::Medium);
        x += extent + 4;
    }
    p.setPen(c);
    p.setFont(font());
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(system::accent(), 0.8), 1.5));
        // The ring is inset by 1 so its stroke is not clipped at the widget's edges.
        p.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5));
    }
}

// ---- The dialog -----------------------------------------------------------------------------------------

AppPickerDialog::AppPickerDialog(std::vector<PickerEntry> entries, IconFor iconFor, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)), iconFor_(std::move(iconFor)) {
    setWindowTitle(kTitle);
    setModal(true);
    applyKitPalette(this);
    resize(420, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(10);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Search");
    search_->setAccessibleName("Search applications");
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);

    list_ = new QListWidget(this);
    list_->setAccessibleName("Applications");
    list_->setIconSize(QSize(kListIconSize, kListIconSize));
    list_->setUniformItemSizes(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(kCancel, this);
    cancel_->setAccessibleName(kCancel);
    add_ = new QPushButton(kAdd, this);
    add_->setAccessibleName(kAdd);
    // Add is the default button, so Enter presses it, and it starts disabled until currentChanged
    // finds an addable entry.
    add_->setDefault(true);
    add_->setEnabled(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    setTabOrder(search_, list_);
    setTabOrder(list_, cancel_);
    setTabOrder(cancel_, add_);

    // Each edit of the search rebuilds the whole list.
    connect(search_, &QLineEdit::textChanged, this, [this] { fill(); });
    connect(list_, &QListWidget::currentItemChanged, this, [this] { currentChanged(); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // Activating an addable entry, by double-click or Enter, accepts directly. Other entries
        // and headings do nothing.
        if (const PickerEntry* e = entryOf(item); e && e->canAdd()) accept();
    });
    connect(add_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    fill();
    // Typing starts in the search field as soon as the dialog opens.
    search_->setFocus();
}

const PickerEntry* AppPickerDialog::entryOf(const QListWidgetItem* item) const {
    if (!item) return nullptr;
    // Each entry's UserRole holds its index into shown_. Headings carry no data, so the variant is
    // invalid for them.
    const QVariant index = item->data(Qt::UserRole);
    if (!index.isValid()) return nullptr;  // a heading
    const auto i = static_cast<std::size_t>(index.toULongLong());
    // Guards against an index from a list built over an earlier shown_.
    return i < shown_.size() ? &shown_[i] : nullptr;
}

void AppPickerDialog::fill() {
    // shown_ is replaced before the items are rebuilt, so every stored index refers to the new
    // vector.
    shown_ = filteredPickerEntries(entries_, search_->text().toStdString());
    list_->clear();
    bool runningHeader = false, installedHeader = false;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const PickerEntry& e = shown_[i];
        // Each kind gets its heading once, just before the first entry of that kind in shown_.
        bool& header = e.running ? runningHeader : installedHeader;
        if (!header) {
            header = true;
            auto* h = new QListWidgetItem(e.running ? kRunningHeader : kInstalledHeader, list_);
            // Headings cannot be selected, focused or activated.
            h->setFlags(Qt::NoItemFlags);
            QFont f = h->font();
            f.setBold(true);
            f.setPointSizeF(10.5);
            h->setFont(f);
        }
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(i));
        // The identity follows the name after a dash only when it differs from the name. For
        // example, "Files" with identity "nautilus" reads "Files  —  nautilus".
        item->setText(e.identity && text(*e.identity) != text(e.name) ? text(e.name) + QString("  \u2014  ") + text(*e.identity)
                                                                      : text(e.name));
        QPixmap icon = iconFor_ ? iconFor_(e.icon) : QPixmap();
        if (!icon.isNull()) item->setIcon(QIcon(icon));
        if (e.canAdd()) {
            item->setToolTip(text(*e.identity));
        } else {
            // Entries without a usable identity stay visible, but they cannot be selected.
            item->setFlags(Qt::NoItemFlags);
            item->setToolTip(kNoIdentity);
        }
    }
    // Clearing the list drops the current item, so Add is re-evaluated against the new contents.
    currentChanged();
}

void AppPickerDialog::currentChanged() {
    const PickerEntry* e = entryOf(list_->currentItem());
    add_->setEnabled(e && e->canAdd());
}

bool AppPickerDialog::select(const std::string& identity) {
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        // Headings return null from entryOf and are skipped. The first entry whose identity is
        // equal becomes current.
        if (const PickerEntry* e = entryOf(item); e && e->identity == identity) {
            list_->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

void AppPickerDialog::accept() {
    const PickerEntry* e = entryOf(list_->currentItem());
    // Covers an Enter press and an activation that bypass Add's enabled state.
    if (!e || !e->canAdd()) return;  // Enter with nothing addable chosen does nothing
    chosen_ = e->identity;
    QDialog::accept();
}

// ---- The picker --------------------------------------------------------------------------------------------

AppPicker::AppPicker(platform::WindowServer* windows, platform::DesktopEntries entries)
    : windows_(windows), entries_(std::move(entries)) {}

const std::vector<platform::DesktopApplication>& AppPicker::installed(bool fresh) const {
    const auto now = std::chrono::steady_clock::now();
    // The list is re-read when a fresh read is asked for, when it has never been read, or when it
    // is more than three seconds old. Otherwise the cached vector is returned.
    if (fresh || !readAt_ || now - *readAt_ > kLabelFreshness) {
        installed_ = entries_.applications();
        readAt_ = now;
    }
    return installed_;
}

std::vector<PickerEntry> AppPicker::entries() const {
    std::vector<PickerApplication> running;
    if (windows_) {
        std::set<platform::ProcessID> seen;
        const platform::ProcessID self = ::getpid();
        if (auto list = windows_->onScreenWindows(platform::WindowListDetail::full)) {
            for (const auto& w : *list) {
                // Only windows on the normal layer count, and only those whose owning process is
                // known and is not this program.
                if (w.layer != platform::kNormalWindowLayer || !w.ownerPID || *w.ownerPID == self) continue;
                // One entry per process, however many windows it has on screen.
                if (!seen.insert(*w.ownerPID).second) continue;
                const auto app = windows_->runningApplication(*w.ownerPID);
                if (!app) continue;
                // The name comes from the running application, falling back to the window's owner
                // name and then to an empty string. Running entries carry no icon here.
                running.push_back({app->bundleIdentifier, app->name.value_or(w.ownerName.value_or("")), std::nullopt,
                                   true, false});
            }
        }
    }
    std::vector<PickerApplication> installedApps;
    // Installed applications are always read fresh when the picker's list is built.
    for (const auto& a : installed(true)) installedApps.push_back({a.identity, a.name, a.icon, false, a.noDisplay});
    return pickerEntries(running, installedApps);
}

std::optional<std::string> AppPicker::chooseApplication(QWidget* parent) {
    QPointer<AppPickerDialog> dialog = new AppPickerDialog(
        entries(), [](const std::optional<std::string>& icon) { return iconPixmap(icon, kListIconSize); },
        parent ? parent->window() : nullptr);
    // The dialog must survive closing so that the chosen identity can still be read after exec
    // returns.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    const int result = dialog->exec();
    // The parent may have gone during the loop, and the dialog with it.
    if (!dialog) return std::nullopt;
    // A rejected dialog gives nullopt even if an entry was selected.
    std::optional<std::string> chosen = result == QDialog::Accepted ? dialog->chosenIdentity() : std::nullopt;
    // The dialog is deleted explicitly, since it no longer deletes itself on close.
    delete dialog.data();
    return chosen;
}

AppLabel AppPicker::label(const std::string& identity) const {
    for (const auto& a : installed(false)) {
        // The first installed application with an equal identity wins. The lookup uses the cached
        // list, so rows drawn in a burst do not re-read the entries.
        if (a.identity == identity) return {text(a.name), iconPixmap(a.icon, 24)};
    }
    return {text(identity), QPixmap()};
}

QPixmap AppPicker::iconPixmap(const std::optional<std::string>& icon, int size) {
    // No icon and an empty string both give a null pixmap, and callers draw the placeholder for
    // it.
    if (!icon || icon->empty()) return {};
    if (platform::DesktopEntries::isThemeIconName(*icon)) {
        const QIcon themed = QIcon::fromTheme(text(*icon));
        return themed.isNull() ? QPixmap() : themed.pixmap(size, size);
    }
    // Any name that is not a theme name is treated as a file path.
    const std::filesystem::path path(*icon);
    const auto bytes = platform::DesktopEntries::readIconFile(path);
    if (!bytes) return {};
    // A small file can still claim a huge picture: anything beyond kMaxIconSide is not decoded.
    QByteArray data = QByteArray::fromStdString(*bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // QImageReader::size reads only the header, so the claimed size is checked before any pixels
    // are decoded.
    const QSize claimed = reader.size();
    if (!claimed.isValid() || claimed.width() > kMaxIconSide || claimed.height() > kMaxIconSide) return {};
    // The image is decoded straight to the target size with its aspect kept. For example, a 512 ×
    // 256 file at size 24 becomes 24 × 12.
    reader.setScaledSize(claimed.scaled(size, size, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace halvane::ui
