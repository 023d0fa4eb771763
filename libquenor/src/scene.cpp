/*
 * Polls a small text file on the clock of the captured pictures and starts or stops the scroll of
 * the pipeline's videotestsrc elements to match. attach() collects those elements and holds a
 * reference to each until detach(). In between, picture() reads the file and calls apply() only
 * when the answer changes.
 */
#include "scene.h"

#include <cstring>
#include <fstream>

namespace quenor::detail {

namespace {

constexpr int64_t kCheckIntervalNs = 250000000;

bool isTestPicture(GstElement* e)
{
    GstElementFactory* f = gst_element_get_factory(e);
    return f && std::strcmp(GST_OBJECT_NAME(f), "videotestsrc") == 0;
}

} // namespace

SceneFollower::SceneFollower(std::string path, int speed) : m_path(std::move(path)), m_speed(speed) {}

bool SceneFollower::movingText(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return false;
    const auto last = text.find_last_not_of(" \t\r\n");
    // For " moving\n" first is 1 and last is 6, so 6 characters are compared.
    return text.compare(first, last - first + 1, "moving") == 0;
}

void SceneFollower::attach(GstElement* pipeline)
{
    detach();
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        // The reset below drops the iterator's reference, so a kept element needs its own.
        if (isTestPicture(e))
            m_sources.push_back(GST_ELEMENT(gst_object_ref(e)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    // The first picture then reads the file whatever its time: m_nextCheck may still hold an
    // earlier pipeline's.
    m_checked = false;
    // Still until the file has been read: a parked camera must not start
    // with a moving picture.
    apply(false);
}

void SceneFollower::detach()
{
    for (GstElement* e : m_sources)
        gst_object_unref(e);
    m_sources.clear();
}

void SceneFollower::picture(int64_t t)
{
    if (m_sources.empty() || (m_checked && t < m_nextCheck))
        return;
    m_checked = true;
    m_nextCheck = t + kCheckIntervalNs;
    std::ifstream in(m_path);
    // Zero-filled and read one byte short, so the text stays terminated; a missing file leaves it
    // empty.
    char text[64] = {};
    if (in)
        in.read(text, sizeof text - 1);
    const bool moving = movingText(text);
    if (moving != m_moving)
        apply(moving);
}

void SceneFollower::apply(bool moving)
{
    m_moving = moving;
    for (GstElement* e : m_sources)
        g_object_set(e, "horizontal-speed", moving ? m_speed : 0, nullptr);
}

} // namespace quenor::detail
