// What the end-to-end tests expect where the two platforms differ.  The
// Windows build runs under a runner (Wine) when VAQBUILD_PLATFORM=windows;
// its output streams are in text mode, so their line ends are normalised
// to LF before they are compared, and its system errors have Windows' own
// codes and texts, which end in CR LF and so leave a blank line.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

inline bool OnWindows() {
    const char* platform = std::getenv("VAQBUILD_PLATFORM");
    return platform && std::strcmp(platform, "windows") == 0;
}

// The line ShowSystemError prints for an error of the failed call.
inline std::string SystemErrorLine(unsigned posixCode, const char* posixText, unsigned windowsCode,
                                   const char* windowsText) {
    if (OnWindows()) return "Error is: " + std::to_string(windowsCode) + ": " + windowsText + "\n\n";
    return "Error is: " + std::to_string(posixCode) + ": " + posixText + "\n";
}

inline std::string FileNotFoundLine() { return SystemErrorLine(2, "No such file or directory", 2, "File not found."); }

// The sanitizers reserve terabytes of address space, which an address-space
// limit cannot leave them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
