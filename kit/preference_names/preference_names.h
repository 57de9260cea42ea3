#pragma once

namespace velmora::preferences {

// The preferences that the App writes and a plug-in reads, by their names in the platform store
// (namespace prefix included). The value is a text: the service's base address, which the chat
// plug-in reads itself when it decides where requests go.
inline constexpr const char* serviceAddressKey = "velmora.serviceAddress";

}  // namespace velmora::preferences
