#include "platform/named_event.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

extern "C" __attribute__((visibility("default"))) int tarnstart()
{
    platform::NamedEvent ready;
    const bool opened = ready.Open("TarnMobileReadyEvent");
    const bool wasSet = opened && ready.IsSet();
    if (getenv("KELO_FAKE_WAIT") && opened)
        ready.Wait(60000);
    if (const char* report = getenv("KELO_FAKE_REPORT")) {
        if (FILE* f = std::fopen(report, "a")) {
            std::fprintf(f, "called opened=%d set=%d\n", opened ? 1 : 0, wasSet ? 1 : 0);
            std::fclose(f);
        }
    }
    return 5;
}
