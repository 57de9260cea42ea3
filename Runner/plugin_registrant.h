#pragma once

namespace velmora::engine {
class PluginRegistry;
}

namespace velmora::runner {

// Registers every plug-in with the registry, each under its own key, in a fixed order.
void registerPlugins(velmora::engine::PluginRegistry* registry);

}  // namespace velmora::runner
