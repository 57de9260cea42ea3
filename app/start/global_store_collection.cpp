/*
 * One slot for the process holding the history store; readers get a copy of the shared pointer,
 * null until it is set.
 */
#include "global_store_collection.h"

#include <stdexcept>

namespace velmora::app {

namespace {

std::shared_ptr<store::RecordStore>& collectionSlot()
{
    static std::shared_ptr<store::RecordStore> collection;
    return collection;
}

}  // namespace

std::shared_ptr<store::RecordStore> globalStoreCollection()
{
    return collectionSlot();
}

void setGlobalStoreCollection(std::shared_ptr<store::RecordStore> collection)
{
    // A null pointer leaves the slot empty, so a later call is still accepted.
    if (collectionSlot())
        throw std::logic_error("the history store is already open in this process");
    collectionSlot() = std::move(collection);
}

}  // namespace velmora::app
