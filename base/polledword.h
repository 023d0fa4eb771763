#pragma once

// A flag or number that one thread writes while another polls it (the ADC
// worker and the GUI thread share a few of the settings and state fields):
// read and written whole and unordered, so a stale read only delays a
// reaction by one poll, but never torn and never undefined. Plain accesses
// stay fine on the thread that is the only writer.
template <typename T>
inline T polledRead(const T& word) {
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

template <typename T>
inline void polledWrite(T& word, T value) {
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}
