/*
 * Drops one run of buffers per pipeline start, from a subclass of GStreamer's identity element.
 * Each buffer takes the next number from a shared counter, which the change from READY to PAUSED
 * resets, and is dropped if that number lies in the configured window.
 */
#include "dropframes.h"

#include <atomic>

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

#include "identitysubclass.h"

namespace qtest::dropframes {

namespace {

std::atomic<int> g_after{0};
std::atomic<int> g_count{0};
// Since the last start (one element at a time in the tests): buffers seen.
std::atomic<int> g_seen{0};

GstElementClass* g_parentClass = nullptr;
GstFlowReturn (*g_parentTransform)(GstBaseTransform*, GstBuffer*) = nullptr;

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        g_seen = 0;
    return g_parentClass->change_state(element, transition);
}

GstFlowReturn transform(GstBaseTransform* element, GstBuffer* buffer) {
    const int n = g_seen++;
    // Numbers start at 0: with 5 and 3, buffers 5, 6 and 7 are dropped and 8 passes. A count of 0
    // drops nothing.
    if (n >= g_after && n < g_after + g_count)
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    return g_parentTransform ? g_parentTransform(element, buffer) : GST_FLOW_OK;
}

void classInit(gpointer klass, gpointer) {
    g_parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    GST_ELEMENT_CLASS(klass)->change_state = changeState;
    // Save the inherited function before replacing it, or transform would have nothing to pass
    // buffers on to.
    g_parentTransform = GST_BASE_TRANSFORM_CLASS(klass)->transform_ip;
    GST_BASE_TRANSFORM_CLASS(klass)->transform_ip = transform;
}

} // namespace

void install() {
    static const bool installed = registerIdentitySubclass("QuenorTestDropFrames", "dropframes", classInit);
    (void)installed;
}

void set(int after, int count) {
    g_after = after;
    g_count = count;
}

} // namespace qtest::dropframes
