#pragma once

#include <global_store_collection.h>
#include <history_store_names.h>
#include <value.h>

#include <QCoroTask>

namespace velmora::testing {

// What the store keeps of a conversation's name and instructions; null when nothing.
inline Value storedDetails(const QString& uuid)
{
    return QCoro::waitFor([](QString key) -> QCoro::Task<Value> {
        store::RecordBox box = co_await app::globalStoreCollection()->box(store::conversationDetailsBoxName);
        co_return co_await box.read(key);
    }(uuid));
}

}  // namespace velmora::testing
