#pragma once
// The pieces every setup step is laid out with, so a step only chooses pieces and fills in texts:
//
//   StepScaffold    the step's page: its header 36 below the top, then the step's content, 20 apart, 32 in
//                   from the sides, everything pushed to the top
//   StepHeader      the icon tile (58 x 58, a two-colour gradient with a soft shadow of its first colour)
//                   over the title (20, semibold) and the subtitle (12.5, secondary; wraps, never cut)
//   FeatureBullet   one icon-and-text line of a feature list (symbol 15 in its tint, title 13 semibold,
//                   detail 11.5 secondary)
//   StatusCard      whether something the step asks for is in place: a green check and the granted texts,
//                   an orange exclamation and the pending texts, or (where the program cannot tell) a grey
//                   question mark with an "unknown" title and the reason; a tinted rounded card
//   StepButton      the footer's and the steps' push buttons: prominent (accent fill), bordered, plain
//   OnboardingStepView  the base of every step's page (see OnboardingView.hpp for how a step is made)
//
// Texts are shown as given, as plain text. Every piece follows the kit's appearance (ui/Theme) at each
// paint. A status card's accessible name is its title and its accessible description its detail, so a
// screen reader reads both; it changes with the state at once (no animation).
//
// Threads: the Qt main thread.

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace halvane::ui {

class KitText;

// The system green the status pieces use (the kit's Style has no green of its own).
QColor systemGreen();

struct StepHeaderSpec {
    QString systemImage;
    std::vector<QColor> gradient;
    QString title;
    QString subtitle;
};

class StepHeader : public QWidget {
public:
    explicit StepHeader(StepHeaderSpec spec, QWidget* parent = nullptr);
    const StepHeaderSpec& spec() const { return spec_; }

private:
    StepHeaderSpec spec_;
};

class StepScaffold : public QWidget {
public:
    explicit StepScaffold(StepHeaderSpec header, QWidget* parent = nullptr);
    // Appends a piece of the step's content (taken over), below the header and the pieces before it.
    void add(QWidget* content, int topPadding = 0);
    QVBoxLayout* contentLayout() const { return content_; }
    StepHeader* header() const { return header_; }

private:
    StepHeader* header_;
    QVBoxLayout* content_;
};

class FeatureBullet : public QWidget {
public:
    FeatureBullet(const QString& systemImage, QColor tint, const QString& title, const QString& detail,
                  QWidget* parent = nullptr);
};

// checking: the answer has not come yet.
enum class StatusCardState { granted, pending, unknown, checking };

class StatusCard : public QWidget {
public:
    // The granted or pending look; the other pair of texts is kept for setGranted().
    StatusCard(bool granted, QString grantedTitle, QString grantedDetail, QString pendingTitle, QString pendingDetail,
               QWidget* parent = nullptr);
    // A card shown with `title` and `detail` in `state`.
    StatusCard(StatusCardState state, const QString& title, const QString& detail, QWidget* parent = nullptr);

    // Switches between the two text pairs given at construction.
    void setGranted(bool granted);
    // Any state with any texts.
    void setStatus(StatusCardState state, const QString& title, const QString& detail);

    StatusCardState state() const { return state_; }
    QString title() const;
    QString detail() const;
    QColor tint() const;
    QString symbolName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();

    StatusCardState state_ = StatusCardState::pending;
    QString grantedTitle_, grantedDetail_, pendingTitle_, pendingDetail_;
    KitText* title_ = nullptr;
    KitText* detail_ = nullptr;
    QWidget* symbol_ = nullptr;
};

class StepButton : public QPushButton {
public:
    enum class Kind { prominent, bordered, plain };
    enum class Size { small, large };
    StepButton(const QString& text, Kind kind, Size size = Size::large, QWidget* parent = nullptr);
    // A symbol drawn before the text.
    void setSymbol(const QString& systemImage);
    Kind kind() const { return kind_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    Size size_;
    double textSize_;
    QString symbol_;
};

// The base of every step's page. The page is made when its step is shown and destroyed when the walk
// leaves it (each visit makes a new page).
class OnboardingStepView : public QWidget {
public:
    explicit OnboardingStepView(QWidget* parent = nullptr) : QWidget(parent) {}
    // Called once, right after the page is put on screen as the current step.
    virtual void stepAppeared() {}
    // Called once, before the page goes (Back, Continue, Skip setup, Done, the window closing).
    virtual void stepDisappearing() {}
};

}  // namespace halvane::ui
