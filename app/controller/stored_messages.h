#pragma once

#include "message.h"

#include <QByteArrayView>
#include <QList>

#include <optional>

// A stored conversation's messages made straight from its encoded value, as Message::fromJson
// makes them from each map of the decoded list, without building the value tree in between.
// Nothing when the value is no list; elements that are no maps are skipped. Throws StoreError for
// bytes decodeValue would refuse.
std::optional<QList<Message>> decodeStoredMessages(QByteArrayView encoded);
