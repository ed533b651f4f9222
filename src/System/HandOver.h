#pragma once
// Hand-overs between threads that go through the toolkit's own queues (an
// event posted to another thread, a job given to the thread pool). The
// toolkit is not built with the thread checker, and the lock its queues take
// is one the checker cannot see, so it would take what the receiving thread
// reads for a race with what the giving thread wrote before the hand-over.
// Tell it at the hand-over: HandOver(token) on the giving thread just before
// the item is queued, TakeOver(token) on the receiving thread before it
// touches anything handed over. The token stands for the queue (the pool, the
// receiving object, the event), so everything queued before happens before
// what the receiver does after it, which is what the queue's lock gives.
// Outside the thread-checker build both are empty.
#if defined(__SANITIZE_THREAD__)
#define KELO_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELO_THREAD_CHECKER 1
#endif
#endif

#ifdef KELO_THREAD_CHECKER
#include <sanitizer/tsan_interface.h>
#endif

namespace System {

inline void HandOver(const void* token)
{
#ifdef KELO_THREAD_CHECKER
    __tsan_release(const_cast<void*>(token));
#else
    (void)token;
#endif
}

inline void TakeOver(const void* token)
{
#ifdef KELO_THREAD_CHECKER
    __tsan_acquire(const_cast<void*>(token));
#else
    (void)token;
#endif
}

} // namespace System
