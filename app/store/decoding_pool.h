#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrentMap>

#include <memory>
#include <vector>

namespace velmora::store {

// The threads that decode batch reads, one per core, shared by every box.
QThreadPool* decodingPool();

// Lowers the calling thread's priority a little below the window's thread, once per thread.
void giveWayToTheWindowsThread();

// Runs work(item) for each item on the decoding pool; the items live until the last is done.
template <typename Item, typename Work>
QFuture<void> decodeEach(std::shared_ptr<std::vector<Item>> items, Work work)
{
    return QtConcurrent::map(decodingPool(), items->begin(), items->end(), [items, work](const Item& item) {
        giveWayToTheWindowsThread();
        work(item);
    });
}

}  // namespace velmora::store
