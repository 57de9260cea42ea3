#pragma once

#include <frame_scan.h>
#include <record_store.h>
#include <task_runner.h>

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora::store::testing {

template <typename T>
T run(QCoro::Task<T> task)
{
    return runToEnd(std::move(task));
}

inline void run(QCoro::Task<void> task)
{
    runToEnd(std::move(task));
}

inline StoreCipher testCipher(char fill = 'k')
{
    return StoreCipher::fromKey(QByteArray(StoreCipher::keySize, fill));
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct FileFrame {
    qint64 offset;
    DecodedFrame frame;
};

inline std::vector<FileFrame> framesOf(const QByteArray& bytes, const std::optional<StoreCipher>& cipher)
{
    std::vector<FileFrame> frames;
    scanFrames(bytes, cipher ? &*cipher : nullptr, false,
               [&](qint64 offset, DecodedFrame&& frame) { frames.push_back({offset, std::move(frame)}); });
    return frames;
}

// A conversation as the app stores it.
inline velmora::Value conversation(std::initializer_list<const char*> texts)
{
    velmora::ValueList messages;
    bool user = true;
    for (const char* text : texts) {
        messages.push_back(velmora::ValueMap{{"role", velmora::Value(user ? "user" : "assistant")},
                                             {"content", velmora::Value(text)},
                                             {"status", velmora::Value(qint64(1))}});
        user = !user;
    }
    return messages;
}

// A history store in a temporary folder, closed again at the end of each test.
class StoreFixture : public ::testing::Test {
protected:
    QTemporaryDir folder;
    std::optional<StoreCipher> cipher = testCipher();
    std::vector<std::shared_ptr<RecordStore>> opened;

    std::shared_ptr<RecordStore> openStore()
    {
        auto store = run(RecordStore::open(QStringLiteral("VelmoraEncrypt"), {QStringLiteral("history_list")},
                                                      cipher, folder.path()));
        opened.push_back(store);
        return store;
    }

    RecordBox historyOf(const std::shared_ptr<RecordStore>& store)
    {
        return run(store->box(QStringLiteral("history_list")));
    }

    void closeStore(const std::shared_ptr<RecordStore>& store) { run(store->close()); }

    QString dataPath() const
    {
        return folder.path() + QStringLiteral("/.VelmoraEncrypt/velmoraencrypt_history_list.vbox");
    }

    qint64 dataSize() const { return QFileInfo(dataPath()).size(); }

    void TearDown() override
    {
        for (const auto& store : opened)
            run(store->close());
    }
};

}  // namespace velmora::store::testing
