/*
 * Replaces malloc, calloc, realloc, every global operator new and pthread_mutex_lock in the test
 * binary so each of them bumps a thread-local counter before passing the call on to glibc, while
 * every free and operator delete goes straight to glibc uncounted. Counting happens only while the
 * calling thread's watching flag is set, which a guard's constructor turns on after zeroing both
 * counters and its destructor turns off. Because the flag and counters are thread_local, work done
 * on other threads never shows up in a guard's numbers.
 */
#include "AudioThreadGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

// The glibc entry points under the replaced names; calling these instead of malloc and friends
// keeps the replacements below from calling themselves.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace
{
thread_local bool watching = false;
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

void noteAllocation()
{
    if (watching)
        ++allocationCount;
}

void* allocate(size_t size)
{
    noteAllocation();
    // A zero-byte request becomes one byte so operator new still returns a distinct non-null
    // pointer.
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

AudioThreadGuard::AudioThreadGuard()
{
    allocationCount = 0;
    lockCount = 0;
    watching = true;
}

AudioThreadGuard::~AudioThreadGuard()
{
    watching = false;
}

long AudioThreadGuard::allocations() const
{
    return allocationCount;
}

long AudioThreadGuard::locks() const
{
    return lockCount;
}

extern "C"
{
    void* malloc(size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }
    void* calloc(size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }
    void* realloc(void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc(p, size);
    }
    void free(void* p)
    {
        __libc_free(p);
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        using LockFunction = int (*)(pthread_mutex_t*);
        // Resolved once, on the first lock, to the next definition after this one in lookup order;
        // the count is taken before the real lock, so a lock that blocks is still counted.
        static const auto realLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        if (watching)
            ++lockCount;
        return realLock(mutex);
    }
}

void* operator new(size_t size)
{
    return allocate(size);
}
void* operator new[](size_t size)
{
    return allocate(size);
}
// The nothrow forms count too, but return null instead of throwing when glibc fails.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
