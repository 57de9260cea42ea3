#pragma once

namespace velmora::app::preferences {

// The user's two settings, by the names they are kept under.
inline constexpr const char* apiKey = "K_OpenAI_Api_key";
inline constexpr const char* modelKey = "K_OpenAI_Model_key";
inline constexpr const char* defaultModelName = "gpt-3.5-turbo";
inline constexpr const char* streamRepliesKey = "velmora.streamReplies";

}  // namespace velmora::app::preferences
