/*
 * Subclasses GStreamer's identity element so that its in-place transform drops buffers until a
 * countdown runs out. The configured count and the countdown are separate process-wide atomics:
 * the change from READY to PAUSED copies one into the other, so a new count leaves a running
 * pipeline alone. The element can be named in a pipeline description only after install has run.
 */
#include "dropfirst.h"

#include <atomic>

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

namespace qtest::dropfirst {

namespace {

std::atomic<int> g_count{0};
// Left to drop since the last start (one element at a time in the tests).
std::atomic<int> g_left{0};

GstElementClass* g_parentClass = nullptr;
GstFlowReturn (*g_parentTransform)(GstBaseTransform*, GstBuffer*) = nullptr;

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    // Refilled before the parent handles the change, so the countdown is ready when buffers start
    // to flow.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        g_left = g_count.load();
    return g_parentClass->change_state(element, transition);
}

GstFlowReturn transform(GstBaseTransform* element, GstBuffer* buffer) {
    // fetch_sub returns the value before the subtraction: from 2, the buffers see 2, 1 and 0, so
    // two are dropped and the third passes.
    if (g_left.fetch_sub(1) > 0)
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    return g_parentTransform ? g_parentTransform(element, buffer) : GST_FLOW_OK;
}

void classInit(gpointer klass, gpointer) {
    g_parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    GST_ELEMENT_CLASS(klass)->change_state = changeState;
    // The slot still holds the inherited function here, so it must be saved before it is
    // overwritten.
    g_parentTransform = GST_BASE_TRANSFORM_CLASS(klass)->transform_ip;
    GST_BASE_TRANSFORM_CLASS(klass)->transform_ip = transform;
}

} // namespace

void install() {
    static const bool installed = [] {
        gst_init(nullptr, nullptr);
        // A subclass of the stock pass-through element, with its pads and caps.
        GstElementFactory* identity = gst_element_factory_find("identity");
        if (!identity)
            return false;
        auto* loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(identity)));
        gst_object_unref(identity);
        if (!loaded)
            return false;
        const GType parent = gst_element_factory_get_element_type(loaded);
        gst_object_unref(loaded);
        GTypeQuery query;
        g_type_query(parent, &query);
        GTypeInfo info{};
        // The subclass adds no fields, so the parent's sizes suffice.
        info.class_size = guint16(query.class_size);
        info.class_init = classInit;
        info.instance_size = guint16(query.instance_size);
        const GType type = g_type_register_static(parent, "QuenorTestDropFirst", &info, GTypeFlags(0));
        return gst_element_register(nullptr, "dropfirst", GST_RANK_NONE, type) == TRUE;
    }();
    (void)installed;
}

void setCount(int buffers) {
    g_count = buffers;
}

} // namespace qtest::dropfirst
