#include "elementcheck.h"

#include <cctype>
#include <vector>

#include <gst/gst.h>

namespace quenor::detail {

namespace {

// The links of a description, split at the '!' outside quotes.
std::vector<std::string> links(const std::string& description) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : description) {
        if (c == '"')
            quoted = !quoted;
        if (c == '!' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// An element's factory name: letters, digits, '-' and '_' only; caps
// ("video/x-raw,..."), named references ("t.src"), bins and properties are
// something else.
bool isFactoryName(const std::string& word) {
    if (word.empty())
        return false;
    for (char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    return true;
}

} // namespace

std::string missingElement(const std::string& description) {
    for (const std::string& link : links(description)) {
        size_t from = 0;
        while (from < link.size() && std::isspace(static_cast<unsigned char>(link[from])))
            ++from;
        size_t to = from;
        while (to < link.size() && !std::isspace(static_cast<unsigned char>(link[to])))
            ++to;
        const std::string word = link.substr(from, to - from);
        if (!isFactoryName(word))
            continue;
        GstElementFactory* factory = gst_element_factory_find(word.c_str());
        if (!factory)
            return word;
        gst_object_unref(factory);
    }
    return {};
}

std::string missingElementText(const std::string& name) {
    return "no element \"" + name + "\"";
}

} // namespace quenor::detail
