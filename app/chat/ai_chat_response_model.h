#pragma once

#include "message.h"

#include <value.h>

#include <QList>
#include <QString>

#include <optional>

namespace velmora::app {

// The service's token counts.
struct Usage {
    std::optional<qint64> promptTokens;
    std::optional<qint64> completionTokens;
    std::optional<qint64> totalTokens;

    static Usage fromJson(const ValueMap& json);
    ValueMap toJson() const;
};

// One choice of an answer.
struct Choices {
    std::optional<Message> message;
    std::optional<QString> finishReason;
    std::optional<qint64> index;

    static Choices fromJson(const ValueMap& json);
    ValueMap toJson() const;
};

// The service's answer to a chat-completions request. Members of the wrong kind stay absent.
struct AiChatResponseModel {
    std::optional<QString> id;
    std::optional<QString> object;
    std::optional<qint64> created;
    std::optional<QString> model;
    std::optional<Usage> usage;
    std::optional<QList<Choices>> choices;

    static AiChatResponseModel fromJson(const ValueMap& json);
    ValueMap toJson() const;
};

}  // namespace velmora::app
