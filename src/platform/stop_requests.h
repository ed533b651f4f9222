#pragma once
// The platform's requests that the program close. On this system they come
// as the signals SIGTERM (logout, shutdown, a service manager, kill),
// SIGINT (Ctrl+C in the terminal that started the program) and SIGHUP (that
// terminal closing), which would otherwise end the process at once.
//
// Once caught, such a signal only writes one byte into a pipe that the
// program reads from its event loop. The handler and both ends of the pipe
// stay for the rest of the process's life: a signal that comes at any later
// moment (during the program's shutdown, or after it) is written into the
// same open pipe and never ends the process. A signal that the process was
// started with ignored (nohup, a background job of a script) stays ignored.
//
// Free of Qt: the launcher holds the requests back before any toolkit exists.
namespace platform {

// Holds the close requests back in the calling thread and in the threads it
// starts from then on: one that comes stays pending, neither ending the
// process nor lost, until the thread catches or releases them.
void HoldStopRequests();

// Lets the calling thread take the close requests again; a held one then
// acts at once: through the pipe when they are caught, else by ending the
// process as it would have.
void ReleaseStopRequests();

// Starts catching the close requests for the rest of the process (the first
// call; later ones answer the same pipe) and releases them in the calling
// thread, so that one held back meanwhile is caught now. Answers the pipe's
// reading end, which becomes readable when a request has come; -1 when no
// pipe can be made (the requests then keep ending the process).
int CatchStopRequests();

// Reads, without waiting, the requests that have come: the signal number of
// the first of them, 0 when there was none.
int TakeStopRequests();

} // namespace platform
