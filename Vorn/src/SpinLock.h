#pragma once
// A lock held for a few instructions (a pool's free-slot bitmap, a kept block): the holder
// spins on an atomic flag while another thread has it.
#include <atomic>

struct SpinLockGuard {
    std::atomic_flag *flag;
    explicit SpinLockGuard(std::atomic_flag *f) : flag(f) {
        while (flag->test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinLockGuard() { flag->clear(std::memory_order_release); }
    SpinLockGuard(const SpinLockGuard &) = delete;
    SpinLockGuard &operator=(const SpinLockGuard &) = delete;
};
