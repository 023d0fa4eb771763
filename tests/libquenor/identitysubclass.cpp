/*
 * Builds a new element type at run time on top of GStreamer's "identity" element and registers it
 * by name, so that pipeline descriptions can use it.
 */
#include "identitysubclass.h"

namespace qtest {

bool registerIdentitySubclass(const char* typeName, const char* element, GClassInitFunc classInit) {
    gst_init(nullptr, nullptr);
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
    // The parent's sizes are known only at run time. The subclass adds no fields, so both sizes
    // are taken over unchanged.
    g_type_query(parent, &query);
    GTypeInfo info{};
    info.class_size = guint16(query.class_size);
    info.class_init = classInit;
    info.instance_size = guint16(query.instance_size);
    const GType type = g_type_register_static(parent, typeName, &info, GTypeFlags(0));
    return gst_element_register(nullptr, element, GST_RANK_NONE, type) == TRUE;
}

} // namespace qtest
