#pragma once
// Rows of the Sensors tab that the row kit has no piece for:
//   ToneRow        a read-only row (the kit's static row) whose value is coloured by its meaning: green for
//                  "Connected", orange for "Inattentive", the secondary style otherwise
//   KitPushButton  a small push button with a symbol before its text ("Calibrate", "Re-center"), a
//                  prominent one in the accent colour ("Capture") or a borderless destructive one ("Clear")
//   LiveReadout    the attention card's live readout: its rows, updated in place while their titles stay
//
// Colours follow the kit's appearance at each paint. Every value takes its row's title as its accessible
// name and its text as the accessible description, and is reachable with Tab.
//
// Threads: the Qt main thread.

#include <QPushButton>
#include <QWidget>

#include <vector>

#include "ui/models/SensorsTabModel.hpp"
#include "ui/settings/PrefKit.hpp"

class QVBoxLayout;

namespace halvane::ui {

// The colour of a line of the given tone (on the settings cards).
QColor sensorsToneColor(SensorsTone tone);

class ToneRow : public PrefRowBase {
public:
    explicit ToneRow(const QString& title, const std::optional<QString>& help = std::nullopt,
                     QWidget* parent = nullptr);
    void setLine(const SensorsLine& line);
    QString value() const;
    SensorsTone tone() const { return tone_; }

private:
    KitText* value_;
    SensorsTone tone_ = SensorsTone::ordinary;
};

class KitPushButton : public QPushButton {
public:
    enum class Style { standard, prominent, destructiveBorderless };
    KitPushButton(const QString& text, const QString& symbol, Style style = Style::standard,
                  QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Style style_;
};

class LiveReadout : public QWidget {
public:
    explicit LiveReadout(QWidget* parent = nullptr);
    // Shows `rows`; true when the rows were made anew (their titles changed), false when updated in place.
    bool setRows(const std::vector<ReadoutRow>& rows);
    const std::vector<ReadoutRow>& rows() const { return shown_; }

private:
    QVBoxLayout* layout_;
    std::vector<ReadoutRow> shown_;
    std::vector<ToneRow*> rows_;
    bool built_ = false;
};

}  // namespace halvane::ui
