#pragma once

// Counts heap allocations and mutex locks made by the calling thread while a guard is alive.
// The test binary replaces the global allocation functions and pthread_mutex_lock to do so.
class AudioThreadGuard
{
public:
    AudioThreadGuard();
    ~AudioThreadGuard();
    AudioThreadGuard(const AudioThreadGuard&) = delete;
    AudioThreadGuard& operator=(const AudioThreadGuard&) = delete;

    long allocations() const;
    long locks() const;
};
