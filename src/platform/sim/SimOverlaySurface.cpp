/*
 * Simulated overlay surfaces that log every call into a Record. The factory makes each Record,
 * keeps a shared pointer to it and hands it to the surface, so the Record outlives the surface.
 * Every surface call and every getter takes that record's mutex, so a test thread always reads a
 * consistent snapshot. The painting model counts paints in repaints_ only while the surface is
 * shown. setMask may start a repeating timer on the factory's strand that steps crossfadeFrames_
 * until the summed frame intervals reach the cross-fade length; orderOut, a new mask and the
 * destructor stop it.
 */
#include "platform/sim/SimOverlaySurface.hpp"

#include <algorithm>

namespace halvane::platform::sim {

namespace {
double clampUnit(double value) { return value != value ? 0.0 : std::clamp(value, 0.0, 1.0); }
}  // namespace

using Record = SimOverlaySurface::Record;

OverlaySurface::Style Record::style() const {
    std::lock_guard lock(mutex_);
    return style_;
}
Rect Record::createdFrame() const {
    std::lock_guard lock(mutex_);
    return createdFrame_;
}
Rect Record::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}
double Record::alpha() const {
    std::lock_guard lock(mutex_);
    return alpha_;
}
bool Record::visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}
bool Record::destroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}
std::vector<Record::Event> Record::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}
std::vector<Rect> Record::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}
std::vector<double> Record::alphas() const {
    std::lock_guard lock(mutex_);
    return alphas_;
}

std::optional<WindowNumber> Record::belowWindow() const {
    std::lock_guard lock(mutex_);
    return belowWindow_;
}
std::vector<Record::Fade> Record::fades() const {
    std::lock_guard lock(mutex_);
    return fades_;
}
double Record::tintOpacity() const {
    std::lock_guard lock(mutex_);
    return tintOpacity_;
}
std::vector<double> Record::tintOpacities() const {
    std::lock_guard lock(mutex_);
    return tintOpacities_;
}
std::vector<Record::MaskChange> Record::masks() const {
    std::lock_guard lock(mutex_);
    return masks_;
}
// Empty until the first setMask, which matches the header's "whole area tinted".
std::optional<Record::MaskChange> Record::mask() const {
    std::lock_guard lock(mutex_);
    if (masks_.empty()) return std::nullopt;
    return masks_.back();
}
bool Record::blurBehind() const {
    std::lock_guard lock(mutex_);
    return blurBehind_;
}
std::size_t Record::repaints() const {
    std::lock_guard lock(mutex_);
    return repaints_;
}
std::size_t Record::crossfades() const {
    std::lock_guard lock(mutex_);
    return crossfades_;
}
std::size_t Record::crossfadeFrames() const {
    std::lock_guard lock(mutex_);
    return crossfadeFrames_;
}
bool Record::crossfading() const {
    std::lock_guard lock(mutex_);
    return crossfading_;
}
std::size_t Record::count(Event event) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
}

std::unique_ptr<OverlaySurface> SimOverlaySurface::Factory::create(const Style& style, const Rect& frame) {
    std::lock_guard lock(mutex_);
    // A refused create makes no Record, so records() lists only surfaces that were actually made.
    if (refuse_) return nullptr;
    auto record = std::make_shared<Record>();
    records_.push_back(record);
    // The strand and frame interval are copied here, so a later animateOn leaves existing surfaces
    // unchanged.
    return std::make_unique<SimOverlaySurface>(std::move(record), style, frame, strand_, frame_);
}

void SimOverlaySurface::Factory::animateOn(rt::Strand& strand, rt::Duration frame) {
    std::lock_guard lock(mutex_);
    strand_ = &strand;
    frame_ = frame;
}

void SimOverlaySurface::Factory::setRefuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
}

bool SimOverlaySurface::Factory::canShow() const {
    std::lock_guard lock(mutex_);
    return !refuse_;
}

std::vector<std::shared_ptr<const Record>> SimOverlaySurface::Factory::records() const {
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

std::vector<std::shared_ptr<const Record>> SimOverlaySurface::Factory::live() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<const Record>> out;
    // Holds the factory lock while each record takes its own lock; the order is always factory
    // first, then record.
    for (const auto& record : records_) {
        if (!record->destroyed()) out.push_back(record);
    }
    return out;
}

SimOverlaySurface::SimOverlaySurface(std::shared_ptr<Record> record, const Style& style, const Rect& frame,
                                     rt::Strand* strand, rt::Duration frameInterval)
    : record_(std::move(record)), strand_(strand), frameInterval_(frameInterval) {
    std::lock_guard lock(record_->mutex_);
    record_->style_ = style;
    record_->createdFrame_ = frame;
    // The initial frame is not appended to frames_, so frames() lists only setFrame calls.
    record_->frame_ = frame;
}

SimOverlaySurface::~SimOverlaySurface() {
    // Cancelled before the record lock is taken, because the frame callback captures this and
    // takes that lock itself.
    crossfadeTimer_.cancel();
    std::lock_guard lock(record_->mutex_);
    record_->crossfading_ = false;
    record_->visible_ = false;
    record_->destroyed_ = true;
    record_->events_.push_back(Record::Event::destroyed);
}

void SimOverlaySurface::setFrame(const Rect& frame) {
    std::lock_guard lock(record_->mutex_);
    // Only a size change paints: 100x50 at (0,0) moved to (10,10) paints nothing, resized to
    // 200x50 paints once if shown.
    if (frame.size() != record_->frame_.size()) paintIfShown(*record_);
    record_->frame_ = frame;
    record_->frames_.push_back(frame);
    record_->events_.push_back(Record::Event::setFrame);
}

void SimOverlaySurface::setAlpha(double alpha) {
    std::lock_guard lock(record_->mutex_);
    const double clamped = clampUnit(alpha);
    // painted_ is the tint strength last painted. A new window has 1.0, so setAlpha(0.85) paints
    // once if shown, and a second setAlpha(0.85) does not.
    if (clamped != record_->painted_) paintIfShown(*record_);
    record_->painted_ = clamped;
    record_->alpha_ = clamped;
    record_->alphas_.push_back(clamped);
    record_->events_.push_back(Record::Event::setAlpha);
}

void SimOverlaySurface::orderFront() {
    std::lock_guard lock(record_->mutex_);
    // Counts only the hidden-to-shown step, so two orderFront calls in a row paint once.
    if (!record_->visible_) ++record_->repaints_;
    record_->visible_ = true;
    record_->belowWindow_.reset();
    record_->events_.push_back(Record::Event::orderFront);
}

void SimOverlaySurface::orderOut() {
    crossfadeTimer_.cancel();
    std::lock_guard lock(record_->mutex_);
    record_->crossfading_ = false;  // ends at once; the pixels are painted whole when shown again
    record_->visible_ = false;
    record_->belowWindow_.reset();
    record_->events_.push_back(Record::Event::orderOut);
}

void SimOverlaySurface::orderBelow(WindowNumber window) {
    std::lock_guard lock(record_->mutex_);
    if (!record_->visible_) ++record_->repaints_;
    record_->visible_ = true;
    record_->belowWindow_ = window;
    record_->events_.push_back(Record::Event::orderBelow);
}

void SimOverlaySurface::fadeAlpha(double alpha, double seconds) {
    std::lock_guard lock(record_->mutex_);
    // Paints only when the target is above the painted tint. After setAlpha(0.5), fadeAlpha(0.8)
    // paints and raises painted_ to 1.0; a later fadeAlpha(0.9) or fadeAlpha(0.2) paints nothing.
    if (clampUnit(alpha) > record_->painted_) {
        paintIfShown(*record_);  // the tint painted once at full strength; the opacity does the rest
        record_->painted_ = 1.0;
    }
    record_->alpha_ = clampUnit(alpha);
    record_->fades_.push_back({record_->alpha_, seconds});
    record_->events_.push_back(Record::Event::fadeAlpha);
}

void SimOverlaySurface::setTintOpacity(double opacity) {
    std::lock_guard lock(record_->mutex_);
    if (clampUnit(opacity) != record_->tintOpacity_) paintIfShown(*record_);
    record_->tintOpacity_ = clampUnit(opacity);
    record_->tintOpacities_.push_back(record_->tintOpacity_);
    record_->events_.push_back(Record::Event::setTintOpacity);
}

void SimOverlaySurface::setMask(const std::optional<FeatherMask>& mask, double crossfadeSeconds) {
    std::unique_lock lock(record_->mutex_);
    record_->masks_.push_back({mask, crossfadeSeconds});
    record_->events_.push_back(Record::Event::setMask);
    // The call is logged first, then checked. The first call always goes past this line because
    // masked_ starts false, even when the mask is none.
    if (record_->masked_ && record_->currentMask_ == mask) return;  // nothing changes on screen
    const bool wasMasked = record_->masked_;
    // Only a mask replacing a mask blends. A change from none to a mask, or from a mask to none,
    // falls to the single repaint below.
    const bool blend = wasMasked && record_->currentMask_.has_value() && mask.has_value();
    record_->masked_ = true;
    record_->currentMask_ = mask;
    endCrossfade(*record_);
    if (!record_->visible_) return;
    // The negated test also sends NaN seconds to a plain repaint.
    if (!(crossfadeSeconds > 0.0) || !blend) {
        ++record_->repaints_;
        return;
    }
    ++record_->crossfades_;
    if (!strand_) {
        record_->repaints_ += kCrossfadePaints;
        return;
    }
    // The fourth paint is counted by endCrossfade when the cross-fade ends.
    record_->repaints_ += kCrossfadePaints - 1;  // the small windows and the window under the new hole
    record_->crossfading_ = true;
    const auto length = std::chrono::duration_cast<rt::Duration>(std::chrono::duration<double>(crossfadeSeconds));
    const auto elapsed = std::make_shared<rt::Duration>(rt::Duration::zero());
    std::weak_ptr<Record> weak = record_;
    // The lock is released before scheduling because each frame callback takes the same record
    // mutex.
    lock.unlock();
    crossfadeTimer_ = rt::Scheduler::repeating(*strand_, frameInterval_, [this, weak, elapsed, length] {
        auto record = weak.lock();
        if (!record) return;
        *elapsed += frameInterval_;
        std::lock_guard inner(record->mutex_);
        // Example: 0.1 s at 16667 us per frame. Ticks 1 to 5 reach 83335 us and count five frames;
        // tick 6 reaches 100002 us and ends the cross-fade.
        if (*elapsed >= length) {
            endCrossfade(*record);
        } else {
            ++record->crossfadeFrames_;  // the opacities step
        }
    });
}

// A running cross-fade ends: the window under the old hole is painted and the small windows go.
void SimOverlaySurface::endCrossfade(Record& record) {
    // Always cancels the timer, even with no cross-fade running, so a new mask also stops a
    // pending one.
    crossfadeTimer_.cancel();
    if (!record.crossfading_) return;
    record.crossfading_ = false;
    // The paint under the old hole is counted only if the surface is still shown.
    if (record.visible_) ++record.repaints_;
}

void SimOverlaySurface::paintIfShown(Record& record) {
    if (record.visible_) ++record.repaints_;
}

void SimOverlaySurface::setBlurBehind(bool on) {
    std::lock_guard lock(record_->mutex_);
    // Blur changes are logged but never counted as paints.
    record_->blurBehind_ = on;
    record_->events_.push_back(Record::Event::setBlurBehind);
}

}  // namespace halvane::platform::sim
