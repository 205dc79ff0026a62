#pragma once
// SimOverlaySurface and its factory: simulated overlay windows that record what was done to them. Each
// surface shares a Record with the factory, so a test can look at a surface's frames, alphas and
// visibility after the code under test destroyed it.
//
//   SimOverlaySurface::Factory factory;
//   ... code under test creates and drives surfaces ...
//   auto overlays = factory.records();           // every surface ever made, in creation order
//   EXPECT_TRUE(overlays[0]->visible());
//   EXPECT_DOUBLE_EQ(overlays[0]->alpha(), 0.85);
//
// The factory can be told to refuse (create returns null), as a backend without compositor does.
//
// Repaints: a surface counts the paints the Qt backend makes for the same calls. A shown surface paints
// once when it is shown (its pixels were given back while hidden), when its size changes, when the tint
// strength or the painted alpha changes, and when the mask changes; a fade changes the window's opacity
// and paints nothing (unless setAlpha painted a weaker tint than the fade's target); a move, a call that
// changes nothing and anything done while hidden paint nothing. A mask cross-fade of a shown surface is
// blended by the compositing manager: it paints three times as it starts (two small windows over the old
// and the new hole, and the window under the new hole) and once as it ends (under the old hole); between
// them its frames only step the small windows' opacities, once per refresh (1/60 s) on the strand given
// to animateOn() (virtual time in tests), and stop at its end. Without a strand a cross-fade counts its
// four paints at once. A new mask or orderOut during a cross-fade ends it at once.
//
// Thread-safe: records may be read from any thread while the surfaces are driven on the main strand.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/OverlaySurface.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::platform::sim {

class SimOverlaySurface final : public OverlaySurface {
public:
    // One refresh of a 60 Hz screen: the pace of cross-fade frames.
    static constexpr rt::Duration kFrame = std::chrono::microseconds(16667);
    // Paints of one cross-fade: three as it starts, one as it ends.
    static constexpr std::size_t kCrossfadePaints = 4;

    // One surface's history and current state.
    class Record {
    public:
        enum class Event {
            setFrame, setAlpha, orderFront, orderOut, destroyed,
            orderBelow, fadeAlpha, setTintOpacity, setMask, setBlurBehind,
        };
        struct Fade {
            double alpha = 0.0;
            double seconds = 0.0;
            bool operator==(const Fade&) const = default;
        };
        struct MaskChange {
            std::optional<FeatherMask> mask;
            double crossfadeSeconds = 0.0;
            bool operator==(const MaskChange&) const = default;
        };

        Style style() const;
        Rect createdFrame() const;
        Rect frame() const;
        double alpha() const;
        bool visible() const;
        bool destroyed() const;
        // Every call in order, and the values passed to setFrame and setAlpha in order.
        std::vector<Event> events() const;
        std::vector<Rect> frames() const;
        std::vector<double> alphas() const;
        // The window it was last ordered below (none after orderFront or orderOut).
        std::optional<WindowNumber> belowWindow() const;
        // fadeAlpha calls in order; the alpha takes the fade's target at once.
        std::vector<Fade> fades() const;
        double tintOpacity() const;
        std::vector<double> tintOpacities() const;
        // setMask calls in order; the current mask (none before the first call: the whole area tinted).
        std::vector<MaskChange> masks() const;
        std::optional<MaskChange> mask() const;
        bool blurBehind() const;
        std::size_t count(Event event) const;
        // Paints so far (see above), cross-fades started, their frames (opacity steps) so far, and whether
        // a cross-fade still runs.
        std::size_t repaints() const;
        std::size_t crossfades() const;
        std::size_t crossfadeFrames() const;
        bool crossfading() const;

    private:
        friend class SimOverlaySurface;
        mutable std::mutex mutex_;
        Style style_;
        Rect createdFrame_;
        Rect frame_;
        double alpha_ = 0.0;
        bool visible_ = false;
        bool destroyed_ = false;
        std::vector<Event> events_;
        std::vector<Rect> frames_;
        std::vector<double> alphas_;
        std::optional<WindowNumber> belowWindow_;
        std::vector<Fade> fades_;
        double tintOpacity_ = 1.0;
        std::vector<double> tintOpacities_;
        std::vector<MaskChange> masks_;
        bool blurBehind_ = false;
        // The painting model.
        std::size_t repaints_ = 0;
        std::size_t crossfades_ = 0;
        std::size_t crossfadeFrames_ = 0;
        bool crossfading_ = false;
        double painted_ = 1.0;  // a new window: tint painted at full strength, opacity 0
        bool masked_ = false;
        std::optional<FeatherMask> currentMask_;
    };

    class Factory final : public OverlaySurface::Factory {
    public:
        std::unique_ptr<OverlaySurface> create(const Style& style, const Rect& frame) override;

        // Makes create() return null while set.
        void setRefuse(bool refuse);
        bool canShow() const override;
        // Cross-fade frames of the surfaces made from now on run on `strand`, one per `frame`.
        void animateOn(rt::Strand& strand, rt::Duration frame = kFrame);
        // Every surface made, in creation order (destroyed ones included).
        std::vector<std::shared_ptr<const Record>> records() const;
        // The surfaces not yet destroyed.
        std::vector<std::shared_ptr<const Record>> live() const;

    private:
        mutable std::mutex mutex_;
        bool refuse_ = false;
        rt::Strand* strand_ = nullptr;
        rt::Duration frame_ = kFrame;
        std::vector<std::shared_ptr<Record>> records_;
    };

    SimOverlaySurface(std::shared_ptr<Record> record, const Style& style, const Rect& frame,
                      rt::Strand* strand = nullptr, rt::Duration frameInterval = kFrame);
    ~SimOverlaySurface() override;

    void setFrame(const Rect& frame) override;
    void setAlpha(double alpha) override;
    void orderFront() override;
    void orderOut() override;
    void orderBelow(WindowNumber window) override;
    void fadeAlpha(double alpha, double seconds) override;
    void setTintOpacity(double opacity) override;
    void setMask(const std::optional<FeatherMask>& mask, double crossfadeSeconds) override;
    void setBlurBehind(bool on) override;

private:
    void paintIfShown(Record& record);      // record locked
    void endCrossfade(Record& record);      // record locked

    std::shared_ptr<Record> record_;
    rt::Strand* strand_ = nullptr;
    rt::Duration frameInterval_ = kFrame;
    rt::Timer crossfadeTimer_;
};

}  // namespace halvane::platform::sim
