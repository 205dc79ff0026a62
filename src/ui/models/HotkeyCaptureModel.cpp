#include "ui/models/HotkeyCaptureModel.hpp"

namespace halvane::ui {

HotkeyCaptureModel::Outcome HotkeyCaptureModel::clickClear() {
    if (recording_ || !combo_) return {};
    combo_.reset();
    return {.swallowed = false, .changed = true};
}

HotkeyCaptureModel::Outcome HotkeyCaptureModel::keyPressed(const Key& key) {
    if (!recording_) return {};
    switch (key.kind) {
        case Key::Kind::escape: recording_ = false; return {.swallowed = true, .changed = false};
        case Key::Kind::backspace:
            combo_.reset();
            recording_ = false;
            return {.swallowed = true, .changed = true};
        case Key::Kind::modifierOnly: return {.swallowed = true, .changed = false};
        case Key::Kind::other:
            if (!key.combo) return {.swallowed = true, .changed = false};
            combo_ = key.combo;
            recording_ = false;
            return {.swallowed = true, .changed = true};
    }
    return {.swallowed = true, .changed = false};
}

std::string HotkeyCaptureModel::label(const std::string& comboLabel) const {
    if (recording_) return kRecordingLabel;
    if (!combo_) return kEmptyShortcutLabel;
    return comboLabel;
}

}  // namespace halvane::ui
