// Ordered access to the plain C words that threads share (mailboxes, progress counters, the
// reply slot, hello flags). The words stay plain ints for C and dlopen users; inside this
// project every cross-thread access goes through these helpers so the memory model holds.
#ifndef MERIX_ATOMIC_HPP
#define MERIX_ATOMIC_HPP

#include <atomic>

namespace mx {

template <class T> inline T load(T &word, std::memory_order order = std::memory_order_acquire)
{
    return std::atomic_ref<T>(word).load(order);
}

template <class T, class V>
inline void store(T &word, V value, std::memory_order order = std::memory_order_release)
{
    std::atomic_ref<T>(word).store(static_cast<T>(value), order);
}

template <class T, class V>
inline T exchange(T &word, V value, std::memory_order order = std::memory_order_acq_rel)
{
    return std::atomic_ref<T>(word).exchange(static_cast<T>(value), order);
}

template <class T, class V>
inline T fetch_add(T &word, V delta, std::memory_order order = std::memory_order_acq_rel)
{
    return std::atomic_ref<T>(word).fetch_add(static_cast<T>(delta), order);
}

template <class T, class V> inline T fetch_or(T &word, V bits, std::memory_order order = std::memory_order_acq_rel)
{
    return std::atomic_ref<T>(word).fetch_or(static_cast<T>(bits), order);
}

template <class T, class V>
inline T fetch_and(T &word, V bits, std::memory_order order = std::memory_order_acq_rel)
{
    return std::atomic_ref<T>(word).fetch_and(static_cast<T>(bits), order);
}

template <class T, class V>
inline bool compare_exchange(T &word, T &expected, V desired, std::memory_order order = std::memory_order_acq_rel)
{
    return std::atomic_ref<T>(word).compare_exchange_strong(expected, static_cast<T>(desired), order);
}

}  // namespace mx

#endif
