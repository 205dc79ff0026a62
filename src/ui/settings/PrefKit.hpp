#pragma once
// The settings row kit: the pieces every settings tab is laid out with, so that a tab only chooses pieces
// and fills in texts, values and callbacks.
//
//   PrefGroup        the tab's one scroll area: its sections stacked 18 apart, 22/18 insets
//   PrefSection      a titled card (the title shown upper-cased) with an optional footer under it
//   PrefRow          label column (title, optional help, optional symbol) and any trailing control
//   PrefSliderRow    label column, value text, and a slider over doubles (range, step, suffix, format)
//   PrefPickerRow    label column and a menu of options
//   PrefStaticRow    label column and a read-only value text
//   PrefDivider      the hairline between rows, indented to the rows' text
//   PrefInlineNote   an info or warning note, optionally with a small action button
//   PrefSwitch       the painted switch (Qt has none) the tabs put in a PrefRow
//
// The kit reads and writes no preference. Rows are made once when a tab is built and then updated in place
// (setValue, setSelection, setOn, setText), so a redraw never rebuilds a control under the pointer; a
// slider row ignores outside values while the user drags it.
//
// Slider commits: onChange is called for every value the slider passes through (snapped to the step);
// onCommit once per ended interaction: at the release of a drag or click, after each keyboard step and each
// wheel notch that changed the value (ui/models/PrefSliderModel). Values set with setValue call nothing.
//
// Every control takes its row's title as its accessible name and is reachable with Tab, in row order.
// Colours follow the kit's appearance (ui/Theme) at each paint.
//
// Threads: the Qt main thread.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/models/PrefSliderModel.hpp"

class QVBoxLayout;
class QHBoxLayout;

namespace halvane::ui {

class GlassCard;

// Plain text (never rich text) in a colour taken from the appearance at each paint.
class KitText : public QLabel {
public:
    using ColorFn = std::function<QColor()>;
    KitText(const QString& text, QFont font, ColorFn color, bool wrap, QWidget* parent = nullptr);

    // One line cut at its end with an ellipsis when it does not fit; the whole text stays the label's text
    // (what assistive technology reads) and its tool tip while it is cut.
    void setElided(bool elided);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();

    ColorFn color_;
    bool elided_ = false;
};

// The painted switch. A click (or Space with focus) calls onToggle with the asked-for state; the switch
// shows what its owner sets with setOn, so a click changes nothing by itself.
class PrefSwitch : public QAbstractButton {
public:
    using OnToggle = std::function<void(bool)>;
    explicit PrefSwitch(bool on, OnToggle onToggle, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    bool on_;
    OnToggle onToggle_;
};

// The slider of PrefSliderRow: a thin track with the accent fill and a round knob, over whole ticks of its
// row's grid. A press anywhere on it moves the knob there and starts a drag.
class PrefSlider : public QAbstractSlider {
public:
    explicit PrefSlider(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Called once per ended interaction (ui/models/PrefSliderModel's commit rule).
    std::function<void()> onInteractionEnded;
    bool dragging() const { return machine_.dragging(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int valueAt(double x) const;
    SliderCommitMachine machine_;
};

// A menu of options with its row's look; choosing an entry calls onSelect with its index. Assistive
// technology reads its accessible name (the row's label: PrefPickerRow sets it) and the chosen entry as
// its value.
class PrefMenuButton : public QComboBox {
public:
    PrefMenuButton(const QStringList& options, int selected, std::function<void(int)> onSelect,
                   QWidget* parent = nullptr);
    // Shows `index` as chosen, calling nothing.
    void setSelection(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(int)> onSelect_;
    bool quiet_ = false;
};

// The label column and row insets shared by the four row kinds.
class PrefRowBase : public QWidget {
public:
    QString title() const { return title_; }
    void setHelp(const QString& help);
    // The help text on one line, cut at its end when too long (it wraps by default).
    void setHelpOnOneLine();

protected:
    PrefRowBase(const QString& title, const std::optional<QString>& help, QWidget* parent);
    // The label column (title over help), made once.
    QWidget* labelColumn() const { return column_; }

private:
    QString title_;
    QWidget* column_ = nullptr;
    KitText* help_ = nullptr;
};

class PrefRow : public PrefRowBase {
public:
    struct Symbol {
        QString name;
        std::optional<QColor> tint;  // the secondary colour when absent
    };
    // `trailing` is taken over; when it has no accessible name it takes the row's title.
    PrefRow(const QString& title, const std::optional<QString>& help, std::optional<Symbol> symbol, QWidget* trailing,
            QWidget* parent = nullptr);
    QWidget* trailing() const { return trailing_; }

private:
    QWidget* trailing_;
};

class PrefSliderRow : public PrefRowBase {
public:
    struct Range {
        double lower = 0;
        double upper = 1;
        double step = 0.05;
    };
    using Format = std::function<QString(double)>;
    using OnValue = std::function<void(double)>;

    PrefSliderRow(const QString& title, const std::optional<QString>& help, double value, Range range, QString suffix,
                  Format format, OnValue onChange, OnValue onCommit, QWidget* parent = nullptr);

    // The bound value from outside; ignored while the user drags (the drag's value stands).
    void setValue(double value);
    double value() const { return value_; }
    QString valueText() const;
    PrefSlider* slider() const { return slider_; }

private:
    void sliderMoved(int tick);
    void refreshText();

    Range range_;
    QString suffix_;
    Format format_;
    OnValue onChange_;
    OnValue onCommit_;
    double value_;
    bool quiet_ = false;
    KitText* valueLabel_ = nullptr;
    PrefSlider* slider_ = nullptr;
};

class PrefPickerRow : public PrefRowBase {
public:
    PrefPickerRow(const QString& title, const std::optional<QString>& help, const QStringList& options, int selected,
                  std::function<void(int)> onSelect, QWidget* parent = nullptr);
    void setSelection(int index) { menu_->setSelection(index); }
    int selection() const { return menu_->currentIndex(); }
    PrefMenuButton* menu() const { return menu_; }

private:
    PrefMenuButton* menu_;
};

class PrefStaticRow : public PrefRowBase {
public:
    PrefStaticRow(const QString& title, const std::optional<QString>& help, const QString& value,
                  QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;

private:
    QLabel* value_;
};

class PrefDivider : public QWidget {
public:
    explicit PrefDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PrefInlineNote : public QWidget {
public:
    enum class Kind { info, warning };
    struct Action {
        QString label;
        std::function<void()> run;
    };
    PrefInlineNote(Kind kind, const QString& text, std::optional<Action> action = std::nullopt,
                   QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    QString text() const;
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    KitText* text_;
    QWidget* symbol_;
};

class PrefSection : public QWidget {
public:
    // An empty footer still adds the footer element; nullopt adds none.
    PrefSection(const QString& title, const std::optional<QString>& footer, QWidget* parent = nullptr);
    // Appends a row (or note, or any widget) to the card.
    void add(QWidget* widget);
    void addDivider() { add(new PrefDivider); }
    // Inserts a widget at `index` of the card's content.
    void insert(int index, QWidget* widget);
    int count() const;
    QString title() const { return title_; }
    QVBoxLayout* cardLayout() const { return card_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QVBoxLayout* card_;
    GlassCard* glass_ = nullptr;
};

// The tab's content: one scroll area with thin scroll bars; focus moving to a control scrolls it into view.
// The wheel over a slider, menu or time field without focus scrolls the area (ui/PaneWheel).
class PrefGroup : public QScrollArea {
public:
    explicit PrefGroup(QWidget* parent = nullptr);
    ~PrefGroup() override;
    void add(QWidget* sectionOrNote);
    QVBoxLayout* content() const { return layout_; }
    // Tab visits the focusable widgets in the order the layouts place them on screen (rows added or shown
    // later would otherwise come last).
    void orderFocusByLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The content takes the pane's width and the height its wrapped texts need at that width (never less
    // than the pane): a scroll area sizing it itself would take the labels' guessed heights instead.
    void fitContent();

    QVBoxLayout* layout_;
    QMetaObject::Connection focusFollow_;
};

// Colours for the standard Qt controls of a window (check boxes, buttons, menus) from the kit's appearance.
void applyKitPalette(QWidget* window);

}  // namespace halvane::ui
