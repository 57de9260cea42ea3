/*
 * Test helpers shared by the store tests. run drives a QCoro task to its end through runToEnd, so
 * tests can call the asynchronous store API as plain calls. StoreFixture gives each test a
 * temporary folder and a cipher, and records every store opened through openStore so that TearDown
 * can close it. The byte-level helpers read and write whole files, split bytes into decoded frames
 * with their offsets, and build frames by hand, so tests can damage or extend a store underneath
 * the code they check.
 */
#pragma once

#include <frame_scan.h>
#include <record_store.h>
#include <task_runner.h>

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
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

// A conversation's key as the app makes them.
inline const QString uuid = QStringLiteral("3f2c8a4e-9b1d-4c7a-8e2f-5a6b7c8d9e0f");

// The text of the StoreError the task fails with.
QString errorOf(auto&& task)
{
    // Only a StoreError is caught and turned into its message. Any other exception passes through
    // to the test, and a task that finishes gives the text "no error".
    try {
        run(std::move(task));
    } catch (const StoreError& error) {
        return error.message();
    }
    return QStringLiteral("no error");
}

inline StoreCipher testCipher(char fill = 'k')
{
    // The key is StoreCipher::keySize bytes, all set to fill, so two different fills give two
    // distinct keys.
    return StoreCipher::fromKey(QByteArray(StoreCipher::keySize, fill));
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty bytes instead of failing the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A fatal assertion here returns only from this void helper, so the calling test goes on after
    // the failure is recorded.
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
    // Frames are decoded with the cipher when one is given and as plain bytes otherwise. Each is
    // kept with its byte offset so that tests can aim damage at a chosen frame.
    scanFrames(QStringLiteral("test bytes"), bytes, cipher ? &*cipher : nullptr, false,
               [&](qint64 offset, DecodedFrame&& frame) { frames.push_back({offset, std::move(frame)}); });
    return frames;
}

// depth lists, each holding the next, around a null: tag 10, count 1, ... tag 0.
inline QByteArray nestedListBytes(int depth)
{
    QByteArray bytes;
    // Each level takes five bytes, plus one byte for the closing null. For depth 3 that is 16
    // bytes.
    bytes.reserve(qsizetype(depth) * 5 + 1);
    for (int i = 0; i < depth; ++i)
        bytes.append("\x0a\x01\x00\x00\x00", 5);
    bytes.append('\0');
    return bytes;
}

// A frame around encoded value bytes, also bytes the encoder would refuse to write.
inline QByteArray frameAround(const QString& key, const QByteArray& encodedValue, const std::optional<StoreCipher>& cipher)
{
    // Layout: four bytes for the length, then a byte 1, then the key length as one byte, then the
    // key in Latin-1, then the value (encrypted to encryptedSize bytes when a cipher is given),
    // and last a four-byte checksum.
    QByteArray frame(4, '\0');
    frame.append(char(1));
    frame.append(char(key.size()));
    frame.append(key.toLatin1());
    if (cipher) {
        QByteArray part(StoreCipher::encryptedSize(encodedValue.size()), '\0');
        cipher->encrypt(encodedValue, part.data());
        frame.append(part);
    } else {
        frame.append(encodedValue);
    }
    // The length counts the four checksum bytes still to come, so it equals the final frame size.
    // The checksum is then computed with the length already filled in.
    qToLittleEndian<quint32>(quint32(frame.size() + 4), frame.data());
    const quint32 checksum = frameChecksum(frame, cipher ? &*cipher : nullptr);
    frame.append(4, '\0');
    qToLittleEndian<quint32>(checksum, frame.data() + frame.size() - 4);
    return frame;
}

inline mode_t modeOf(const QString& path)
{
    struct stat status {};
    // Only the permission bits (07777) are kept, so tests can compare against 0600 directly. A
    // path that cannot be stat'ed gives 0.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A conversation as the app stores it.
inline velmora::Value conversation(std::initializer_list<const char*> texts)
{
    velmora::ValueList messages;
    // Roles alternate, starting with user, and every message gets status 1. An empty list gives an
    // empty conversation.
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

    // Closing every opened store here also releases each store's lock when a test ends early
    // through a failed ASSERT.
    void TearDown() override
    {
        for (const auto& store : opened)
            run(store->close());
    }
};

}  // namespace velmora::store::testing
