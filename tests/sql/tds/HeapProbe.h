#pragma once

// Watches the heap through the sanitizer's allocation hooks: what the calling thread frees
// while some work runs (is a secret left in a freed block?), the largest block it asks
// for (does a length field alone buy a large allocation?) and the most it held at once
// (does a flood from the server grow the client without bound?). Other threads, such as
// the scripted server's, are not watched. Needs the AddressSanitizer build (make test); without
// it every use fails with a sentence.

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#define TARNWICK_HEAP_HOOKS 1
#endif

namespace HeapProbe {

struct State {
    static constexpr std::size_t MaxPattern = 256;
    std::atomic<bool> armed = false;
    std::thread::id thread;
    unsigned char pattern[MaxPattern] = {};
    std::size_t patternSize = 0;
    std::atomic<int> blocksFreed = 0;
    std::atomic<int> blocksHolding = 0;
    std::atomic<std::size_t> largest = 0;
    // Bytes allocated less bytes freed by the watched thread since arming, and the most
    // that ever was.
    std::atomic<std::int64_t> held = 0;
    std::atomic<std::int64_t> peak = 0;
};

inline State& Shared()
{
    static State state;
    return state;
}

#if TARNWICK_HEAP_HOOKS
inline bool Watched(const State& state)
{
    return state.armed.load(std::memory_order_acquire) && std::this_thread::get_id() == state.thread;
}

inline void OnMalloc(const volatile void*, std::size_t size)
{
    State& state = Shared();
    if (!Watched(state))
        return;
    if (size > state.largest.load())
        state.largest.store(size);
    const std::int64_t held = state.held.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    if (held > state.peak.load())
        state.peak.store(held);
}

inline void OnFree(const volatile void* pointer)
{
    State& state = Shared();
    if (!Watched(state) || !pointer)
        return;
    const std::size_t size = __sanitizer_get_allocated_size(pointer);
    state.held.fetch_sub(static_cast<std::int64_t>(size));
    if (state.patternSize == 0)
        return;
    const auto* block = static_cast<const unsigned char*>(const_cast<const void*>(pointer));
    state.blocksFreed.fetch_add(1);
    for (std::size_t i = 0; i + state.patternSize <= size; ++i) {
        if (block[i] == state.pattern[0] && std::memcmp(block + i, state.pattern, state.patternSize) == 0) {
            state.blocksHolding.fetch_add(1);
            return;
        }
    }
}
#endif

// Runs work with the hooks armed on this thread, looking for pattern (may be empty) in freed blocks.
inline State& Watch(const QByteArray& pattern, const std::function<void()>& work)
{
    State& state = Shared();
#if TARNWICK_HEAP_HOOKS
    static const bool installed = (__sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree), true);
    (void)installed;
    EXPECT_LE(static_cast<std::size_t>(pattern.size()), State::MaxPattern);
    std::memcpy(state.pattern, pattern.constData(), static_cast<std::size_t>(pattern.size()));
    state.patternSize = static_cast<std::size_t>(pattern.size());
    state.thread = std::this_thread::get_id();
    state.blocksFreed = 0;
    state.blocksHolding = 0;
    state.largest = 0;
    state.held = 0;
    state.peak = 0;
    state.armed.store(true, std::memory_order_release);
    work();
    state.armed.store(false, std::memory_order_release);
#else
    ADD_FAILURE() << "The heap probe needs the AddressSanitizer build (make test).";
    work();
#endif
    return state;
}

// The number of blocks freed during work that held the pattern, and how many were freed.
inline std::pair<int, int> FreedBlocksHolding(const QByteArray& pattern, const std::function<void()>& work)
{
    const State& state = Watch(pattern, work);
    return {state.blocksHolding.load(), state.blocksFreed.load()};
}

// The largest single block asked for during work.
inline std::size_t LargestAllocation(const std::function<void()>& work)
{
    return Watch(QByteArray(), work).largest.load();
}

// The most the calling thread held on the heap at once during work, counted from its start.
inline std::int64_t PeakHeld(const std::function<void()>& work)
{
    return Watch(QByteArray(), work).peak.load();
}

} // namespace HeapProbe
