/*
 * Copies the node's attributes into a map that QML reads as element.attributes; with no node the
 * map is empty.
 */
#include "markdown_element.h"

namespace velmora::markdown {

QVariantMap MarkdownElement::attributes() const
{
    QVariantMap map;
    if (node_) {
        for (auto it = node_->attributes.cbegin(); it != node_->attributes.cend(); ++it)
            map.insert(it.key(), it.value());
    }
    return map;
}

}  // namespace velmora::markdown
