// The one element builder of every document the desktop program writes.
#pragma once
#include <QObject>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
class XMLNode;
}  // namespace tinyxml2

class LiroXmlProfileHelper : public QObject {
    Q_OBJECT
public:
    // A new element `name` appended as the last child of `parent`, with the
    // attribute key when the key is not empty, and `text` as its text, an
    // empty one included: such an element prints with a start tag and an
    // end tag, never as an empty-element tag.
    static tinyxml2::XMLElement* AppendElement(tinyxml2::XMLDocument* document, tinyxml2::XMLNode* parent,
                                               const std::string& name, const std::string& key,
                                               const std::string& text);
};
