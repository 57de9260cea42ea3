#pragma once

#include "box_files.h"
#include "box_index.h"
#include "store_cipher.h"

#include <QString>

#include <optional>

namespace velmora::store {

struct OpenBoxSettings {
    QString identifier;
    BoxPaths paths;
    std::optional<StoreCipher> cipher;
    bool valuesInMemory = false;
    bool readOnly = false;

    const StoreCipher* cipherOrNull() const { return cipher ? &*cipher : nullptr; }
};

// The lock on a box's files, which keeps another process from opening the box meanwhile.
class BoxLock {
public:
    BoxLock() = default;
    // Throws StoreError, with Reason::Locked when another process holds the lock.
    static BoxLock take(const QString& path);
    // Deletes the lock file and lets the lock go. A lock only dropped leaves its file on disk, as
    // after a process ends.
    void release();

private:
    BoxLock(QString path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    QString path_;
    UniqueFd fd_;
};

// A box's files as opening leaves them: locked (unless read-only), recovered from a crash or
// damage, and indexed.
struct OpenedBoxFiles {
    BoxLock lock;
    UniqueFd data;  // none for a read-only box without a data file
    BoxIndex index;
    qint64 writeOffset = 0;
};

// Throws StoreError, holding no file and no lock then.
OpenedBoxFiles openBoxFiles(const OpenBoxSettings& settings);

}  // namespace velmora::store
