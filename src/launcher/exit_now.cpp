// The program's own exit(): every call of exit() in the process ends it at
// once, without the exit handlers.
//
// Why. exit() may be called from any thread and at any moment: the toolkit
// calls it from inside its event processing when its display connection
// breaks, a plugin or a library may call it on an error of its own. The
// exit handlers it would run destroy every static object of the process, in
// the reverse order of their making, while the program's threads are still
// at work: the toolkit's pool waits for the jobs that run during the exit
// (a search, a city install), and the map engine's thread goes on loading.
// Those threads use statics that die under them: function-local statics of
// the program, and the toolkit's own, made on first use, such as its image
// readers' registry and its calendars. No handler registered at start-up
// can step in first either: handlers run in the reverse order of their
// registration, so one registered early runs after the destructors of the
// statics made later.
//
// So exit() here flushes the standard streams and ends the process through
// _exit() with the status, none of those statics destroyed. The log loses
// nothing: every record is flushed to its file when it is written. The
// program ends through exit() only when something goes wrong (the messages
// the library's logger sees first, the lost display and a fatal message,
// already end the process this way once they are logged); its normal end,
// the return from main(), still goes through the C library's own exit path
// with its handlers, which this definition does not replace.
//
// The definition is exported from the executable (see CMakeLists.txt), so
// that the calls from the shared libraries, the toolkit's and the
// application library loaded with dlopen(), come here as well.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

extern "C" void exit(int status) noexcept
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}
