// Prints what the updater recognises as the running AppImage: "none", or
// the path and its identity (device, inode, size, modification seconds and
// nanoseconds) on one line. Tests copy it into an AppImage's usr/bin.
#include "install/appimage.hpp"

#include <cstdio>

int main() {
    const auto appimage = update_kit::detect_appimage();
    if (!appimage) {
        std::puts("none");
        return 0;
    }
    std::printf("%s %llu %llu %lld %lld %lld\n", appimage->path.c_str(),
                static_cast<unsigned long long>(appimage->device),
                static_cast<unsigned long long>(appimage->inode),
                static_cast<long long>(appimage->size),
                static_cast<long long>(appimage->modified_seconds),
                static_cast<long long>(appimage->modified_nanoseconds));
    return 0;
}
