#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

// An object handed from one thread to another through a library that is not
// built with ThreadSanitizer (a Qt posted event or queued call) crosses under
// that library's own locks, which TSan cannot see. These mark the hand-over of `object` so the sending
// thread's writes are ordered before the receiving thread's reads; they are
// empty in every other build.
inline void HandOverFrom([[maybe_unused]] const void* object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(object));
#endif
}

inline void HandOverTo([[maybe_unused]] const void* object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(object));
#endif
}

} // namespace platform
