#pragma once

#include <QString>

// The name a service's answer gives a conversation: its first line that says something, without
// leading thinking, Markdown marks, a "Title:" label or surrounding quotes, cut to a length a list
// row can show. Empty when the answer holds no usable line.
QString conversationTitleFrom(const QString& answer);
