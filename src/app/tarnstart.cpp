// The application library's only export. The shell's start sequence is not
// built yet: until it is, the export brings nothing up and reports failure.
#include <exception>

extern "C" __attribute__((visibility("default"))) int tarnstart()
{
    try {
        return 1;
    } catch (...) {
        return 1;
    }
}
