#pragma once
// The file name of the application library on this platform (the handheld
// named it "KeloMobile.dll"). Free of Qt.

namespace platform {

inline constexpr char kApplicationLibraryFile[] = "libKeloMobile.so";

} // namespace platform
