#pragma once

#include <record_store.h>

#include <memory>

namespace velmora::app {

// The opened history store of this process; null until the entry routine has opened it.
std::shared_ptr<store::RecordStore> globalStoreCollection();
// Set exactly once per process; a second call throws std::logic_error.
void setGlobalStoreCollection(std::shared_ptr<store::RecordStore> collection);

}  // namespace velmora::app
