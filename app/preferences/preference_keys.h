#pragma once

#include <preference_names.h>

namespace velmora::app::preferences {

// The user's two settings, by the names they are kept under.
inline constexpr const char* apiKey = "K_OpenAI_Api_key";
inline constexpr const char* modelKey = "K_OpenAI_Model_key";
inline constexpr const char* defaultModelName = "gpt-3.5-turbo";

// The settings page's preferences, by their names in the platform store (namespace prefix
// included). Their values are texts: "true" or "false" for the switch, a base address for the
// service, whose name the chat plug-in shares.
inline constexpr const char* streamRepliesKey = "velmora.streamReplies";
using velmora::preferences::serviceAddressKey;
// "Show token usage": asks streamed replies for their counts, and keeps and shows them.
inline constexpr const char* showTokenUsageKey = "velmora.showTokenUsage";
// "Name new conversations automatically": one more request after a conversation's first reply.
inline constexpr const char* nameConversationsKey = "velmora.nameConversations";

// A key for a service other than the default one lives in the credential store under this
// prefix followed by the service's base address.
inline constexpr const char* serviceApiKeyPrefix = "K_OpenAI_Api_key@";

}  // namespace velmora::app::preferences
