#pragma once
// PreparedUpdate: a downloaded, verified and attached update. It stands for an attached image and a file on
// disk: whoever holds one either hands it to the update helper (which detaches the image after the swap)
// or gives it to UpdatePreparer::cleanup, which detaches it and deletes the file.

#include <filesystem>

#include "update/UpdateManifest.hpp"

namespace halvane::update {

struct PreparedUpdate {
    std::filesystem::path dmgPath;
    std::filesystem::path mountPoint;
    std::filesystem::path mountedAppPath;
    UpdateManifest manifest;

    // The same download: the same image file or the same mount point.
    bool sameDownload(const PreparedUpdate& other) const {
        return dmgPath == other.dmgPath || mountPoint == other.mountPoint;
    }
};

}  // namespace halvane::update
