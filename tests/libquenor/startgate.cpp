/*
 * Blocks an element's NULL to READY change on a condition variable until the test's thread calls
 * open. One mutex guards the flags both threads share. The gate begins open, so close must come
 * before the start to be held.
 */
#include "startgate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gst/gst.h>

#include "identitysubclass.h"

namespace qtest::startgate {

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_open = true;
bool g_fail = false;
bool g_waiting = false;
bool g_timedOut = false;

GstElementClass* g_parentClass = nullptr;

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        std::unique_lock<std::mutex> lock(g_mutex);
        // Seen as true by waiting() only once wait_for has released the mutex.
        g_waiting = true;
        g_cv.notify_all();
        // After 20 s the start goes on as if opened, so a forgotten gate cannot hang the test.
        if (!g_cv.wait_for(lock, std::chrono::seconds(20), [] { return g_open; }))
            g_timedOut = true;
        g_waiting = false;
        g_cv.notify_all();
        // One start fails; the next goes through.
        const bool fail = g_fail;
        g_fail = false;
        if (fail)
            return GST_STATE_CHANGE_FAILURE;
    }
    return g_parentClass->change_state(element, transition);
}

void classInit(gpointer klass, gpointer) {
    g_parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    GST_ELEMENT_CLASS(klass)->change_state = changeState;
}

} // namespace

void install() {
    static const bool installed = registerIdentitySubclass("QuenorTestStartGate", "startgate", classInit);
    (void)installed;
}

void close() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open = false;
    g_fail = false;
    g_timedOut = false;
}

// With no start waiting, `fail` stays set for the next one, unless close or another open resets
// it.
void open(bool fail) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open = true;
    g_fail = fail;
    g_cv.notify_all();
}

bool waiting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_waiting;
}

bool timedOut() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_timedOut;
}

} // namespace qtest::startgate
