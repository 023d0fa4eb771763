/*
 * Drops a camera's buffers during chosen starts of its pipeline: set() stores the plan in
 * file-wide atomics, changeState counts the starts, and transform judges each buffer by both.
 */
#include "stallcamera.h"

#include <atomic>

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

#include "identitysubclass.h"

namespace qtest::stallcamera {

namespace {

std::atomic<int> g_after{0};
std::atomic<int> g_deadStarts{0};
std::atomic<int> g_starts{0};
std::atomic<int> g_seen{0}; // since the last start

GstElementClass* g_parentClass = nullptr;

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        // Done before the parent's change, so the new start's buffers are counted from zero.
        g_seen = 0;
        ++g_starts;
    }
    return g_parentClass->change_state(element, transition);
}

GstFlowReturn transform(GstBaseTransform*, GstBuffer*) {
    const bool deadStart = g_starts <= g_deadStarts;
    const int passing = g_starts == 1 ? g_after.load() : 0;
    // After set(5, 2), start 1 passes five buffers, start 2 none and start 3 all.
    if (deadStart && g_seen++ >= passing)
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    return GST_FLOW_OK;
}

void classInit(gpointer klass, gpointer) {
    g_parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    GST_ELEMENT_CLASS(klass)->change_state = changeState;
    GST_BASE_TRANSFORM_CLASS(klass)->transform_ip = transform;
}

} // namespace

void install() {
    static const bool installed = registerIdentitySubclass("QuenorTestStallCamera", "stallcamera", classInit);
    (void)installed;
}

void set(int after, int deadStarts) {
    g_after = after;
    g_deadStarts = deadStarts;
    // An element already running now sees start 0, which counts as dead and passes nothing until
    // its next start.
    g_starts = 0;
}

int starts() {
    return g_starts;
}

} // namespace qtest::stallcamera
