/*
 * Hands control to the launcher; its result becomes the exit status.
 */
#include "launcher/launcher.h"

int main()
{
    return Launcher::Run();
}
