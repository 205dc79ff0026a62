#pragma once
// The update banner of the popover: a tinted row that names the offered version and leads to the update
// sheet. "Update available", under it "Halvane <version> is ready to install.", a chevron at the end. The
// version is shown as the manifest writes it, but a control or bidirectional character shows as U+FFFD
// and a version too long for the row is cut with an ellipsis, the whole version in the tooltip.
//
// A click (or Space/Return with focus) runs its action: the popover closes, the settings window opens
// with its activation, then the coordinator presents the sheet. The popover decides when it shows.
//
// Main thread only.

#include <QAbstractButton>

#include <functional>
#include <string>

namespace halvane::ui {

class UpdateBanner : public QAbstractButton {
public:
    explicit UpdateBanner(std::function<void()> onShow, QWidget* parent = nullptr);

    // The manifest's version string, as received.
    void setVersion(const std::string& version);
    // The version as drawn (display-safe, before any cut), and whether it is cut now.
    const QString& shownVersion() const { return version_; }
    bool isVersionElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString elidedVersion() const;
    double versionRoom() const;
    void updateToolTip();

    std::function<void()> onShow_;
    QString version_;
};

}  // namespace halvane::ui
