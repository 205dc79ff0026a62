#pragma once
// The popover's hints: they tell, they change nothing.
//  - AmbientHint: the ambient presets have no light sensor to follow ("sun.max.trianglebadge.exclamationmark"
//    and "Ambient sensor not available on this computer." on a pale orange plate).
//  - EmptyDisplaysCard: stands in for the display list when no display was found; spans the column, its
//    texts centred, the longer one wrapping.
//  - StatusBar: the ambient light as a small chip at the leading end ("sun.max.fill" and "312 lux"; "—"
//    for a reading that is not a finite number or does not fit 64 bits); no chip without a reading.
//
// Main thread only.

#include <QWidget>

#include <optional>

namespace halvane::ui {

class TextLine;

class AmbientHint : public QWidget {
public:
    explicit AmbientHint(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class EmptyDisplaysCard : public QWidget {
public:
    explicit EmptyDisplaysCard(QWidget* parent = nullptr);
};

class StatusBar : public QWidget {
public:
    explicit StatusBar(QWidget* parent = nullptr);
    void setReading(bool luxAvailable, std::optional<double> lux);
    // The chip's text; empty when no chip is shown.
    QString luxText() const;

private:
    class Chip;
    Chip* chip_ = nullptr;
};

}  // namespace halvane::ui
