#pragma once
// The small controls of a display card's options: a mini switch, a checkbox (with or without its label),
// a small slider and a menu-style choice. They take the keyboard (Space toggles a switch or a checkbox;
// a slider steps by 1 with the arrow keys and goes to its ends with Home and End; a choice moves with the
// Up and Down keys and opens its menu with Space), show a focus ring, and carry an accessible name.
//
// Their owners show stored values with the controls' signals blocked (QSignalBlocker, or a switch's
// showChecked() and a slider's showPosition()): a slider's setValue clamps to its range and would otherwise
// report the clamped value as if the user had moved it. Only the user's input reaches the owners' callbacks.
//
// Every colour is asked for at paint time, so the controls follow the kit's appearance.

#include <QAbstractButton>
#include <QComboBox>
#include <QSlider>
#include <QString>
#include <QStringList>

namespace halvane::ui {

// A divider across a card: one pixel of the secondary label style at 40 %.
class PanelDivider : public QWidget {
public:
    explicit PanelDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A switch, mini size: a capsule track, tinted while on, with a round knob. The user's click or Space flips
// it and emits clicked(bool) and toggled(bool); showChecked() is the program's, with its signals blocked.
class SwitchToggle : public QAbstractButton {
public:
    explicit SwitchToggle(const QString& accessibleName, QWidget* parent = nullptr);
    void showChecked(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A checkbox: a small rounded box with a check mark, and its label after it when it has one (the
// label is plain text).
class CheckControl : public QAbstractButton {
public:
    CheckControl(const QString& label, const QString& accessibleName, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A slider, small size, horizontal: whole positions from `minimum` to `maximum` on a thin track filled up to
// a knob of 14. A press anywhere on it puts the knob there and starts a drag (sliderPressed), moves follow it
// and the release ends it (sliderReleased); the keys are QSlider's (arrows one step, Page Up/Down a page,
// Home/End the ends), as is the wheel. valueChanged reports every position the user gives it.
//
// The program moves it only through showPosition(), with its signals blocked, so a position the program
// shows is never reported as the user's. While the user holds the knob, the program does not move it.
class KitSlider : public QSlider {
public:
    KitSlider(int minimum, int maximum, const QString& accessibleName, QWidget* parent = nullptr);
    void showPosition(int position);
    // Where the pointer stands over `position` (for drags made by tests).
    QPoint pointFor(int position) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr double kKnob = 14.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int positionAt(double x) const;
};

// A menu-style choice, small size: the chosen label and an up-down chevron on a capsule. A choice the user
// makes is reported by QComboBox::activated.
class ChoiceMenu : public QComboBox {
public:
    ChoiceMenu(const QStringList& labels, const QString& accessibleName, int width, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The menu in the kit's appearance.
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int width_;
};

}  // namespace halvane::ui
