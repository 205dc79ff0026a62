#pragma once
// Accessibility: whether this process may read other applications' focused windows and raise their
// windows (the platform's accessibility trust), and the system's prompt that asks the user for it.
//
// Trust can change while the program runs (the user grants or revokes it in the system settings);
// callers test it again before each use instead of caching it.
//
// Threads: called on the main strand; both calls answer at once (the prompt, where there is one, is
// shown asynchronously by the system and does not wait for the user).
//
// On an X11 desktop every client may read and raise other clients' windows, so a Linux backend reports
// trusted. Unsupported backends (a desktop that forbids it) report false and show no prompt.

namespace halvane::platform {

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether the process is trusted now, tested without prompting.
    virtual bool isTrusted() const = 0;
    // Asks the system to prompt the user when the process is not trusted yet; returns the trust now
    // (false while the prompt is still open).
    virtual bool requestTrust() = 0;
    // Whether requestTrust() can show the user a prompt at all (a backend without one only answers).
    virtual bool canPrompt() const { return false; }
};

}  // namespace halvane::platform
