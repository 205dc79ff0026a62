/*
 * Implements the shared helpers of the window-server port: the names of workspace events and the
 * application-identity rule. That rule takes the first usable value of the WM_CLASS class, the
 * WM_CLASS instance and the executable's file name. candidate() trims, checks and lower-cases one
 * value. executableFileName() strips the kernel's deletion mark and the directories from a path.
 */
#include "platform/WindowServer.hpp"

namespace halvane::platform {

const char* toString(WorkspaceEvent event) {
    switch (event) {
        case WorkspaceEvent::applicationActivated:
            return "applicationActivated";
        case WorkspaceEvent::applicationDeactivated:
            return "applicationDeactivated";
        case WorkspaceEvent::activeSpaceChanged:
            return "activeSpaceChanged";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

namespace {

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// One candidate of the identity rule, trimmed and lower-cased; nullopt when it cannot serve.
std::optional<std::string> candidate(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    if (text.empty() || text.size() > kMaxApplicationIdentityLength) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A control byte rejects the whole candidate, so the next source is tried. Bytes 0x80 and
        // above pass, which keeps UTF-8 names.
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

}  // namespace

std::optional<std::string> applicationIdentity(std::string_view wmClassClass,
                                               std::string_view wmClassInstance,
                                               std::string_view executablePath) {
    if (auto id = candidate(wmClassClass)) return id;
    if (auto id = candidate(wmClassInstance)) return id;
    return candidate(executableFileName(executablePath));
}

std::string_view executableFileName(std::string_view path) {
    // The kernel marks a replaced executable " (deleted)"; the name is still the application's.
    constexpr std::string_view deleted = " (deleted)";
    // The strict length test leaves a path consisting only of the mark untouched.
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted) {
        path.remove_suffix(deleted.size());
    }
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return path;
}

}  // namespace halvane::platform
