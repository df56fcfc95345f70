#pragma once
// Tells ThreadSanitizer about a hand-off between threads that goes through a library it cannot
// see into (Qt's event queue orders a posted event after everything its poster did, with
// atomics and a mutex of Qt's own, which is not built with the sanitizer). The sender calls
// HandOffRelease(object) once the object and whatever it refers to are written; the receiver
// calls HandOffAcquire(object) before it reads them. Outside a thread-sanitizer build both do
// nothing. The address only names the hand-off: any object both sides know, alive on both.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CAPVANE_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(CAPVANE_TSAN)
#define CAPVANE_TSAN 1
#endif

#ifdef CAPVANE_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace platform {

inline void HandOffRelease([[maybe_unused]] const void* object) {
#ifdef CAPVANE_TSAN
    __tsan_release(const_cast<void*>(object));
#endif
}

inline void HandOffAcquire([[maybe_unused]] const void* object) {
#ifdef CAPVANE_TSAN
    __tsan_acquire(const_cast<void*>(object));
#endif
}

}  // namespace platform
