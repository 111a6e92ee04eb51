/*
 * Builds one element and attaches it to its parent; the document allocates it and keeps ownership,
 * so callers never delete the returned pointer.
 */
#include "LiroXmlProfileHelper.h"

#include <tinyxml2.h>

tinyxml2::XMLElement* LiroXmlProfileHelper::AppendElement(tinyxml2::XMLDocument* document,
                                                          tinyxml2::XMLNode* parent, const std::string& name,
                                                          const std::string& key, const std::string& text) {
    tinyxml2::XMLElement* element = document->NewElement(name.c_str());
    if (!key.empty()) element->SetAttribute("key", key.c_str());
    element->SetText(text.c_str());
    // The parent must belong to the same document, or tinyxml2 refuses the insertion.
    parent->InsertEndChild(element);
    return element;
}
