#pragma once

#include <gst/gst.h>

namespace qtest {

// Registers `element` (once per name and process): a subclass of the stock
// pass-through element, with its pads and caps, whose class `classInit`
// changes. GStreamer is initialised here if it is not yet. False when the
// stock element is missing.
bool registerIdentitySubclass(const char* typeName, const char* element, GClassInitFunc classInit);

} // namespace qtest
