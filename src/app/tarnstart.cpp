// The application library's only export: the launcher calls it on its main
// thread, which becomes the application's GUI thread; it returns when the
// application has ended.
#include "shell/StartApplication.h"

extern "C" __attribute__((visibility("default"))) int tarnstart()
{
    try {
        return Shell::StartApplication();
    } catch (...) {
        return -1;
    }
}
