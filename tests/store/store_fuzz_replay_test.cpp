/*
 * Runs each fuzz target's saved inputs as ordinary tests: replay walks the corpus and crashers
 * folders for a target under VELMORA_STORE_FUZZ_DIR and passes each file's bytes to that target's
 * entry function.
 */
#include <store_fuzz_targets.h>

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Entry = int (*)(const uint8_t*, size_t);

// Feeds every file of the target's corpus and crashers through its entry function; a finding aborts.
int replay(const QString& target, Entry entry)
{
    int files = 0;
    for (const char* kind : {"corpus", "crashers"}) {
        QDirIterator it(QStringLiteral(VELMORA_STORE_FUZZ_DIR "/%1/%2").arg(QLatin1String(kind), target), QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QByteArray bytes = file.readAll();
            SCOPED_TRACE(file.fileName().toStdString());
            entry(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
            ++files;
        }
    }
    return files;
}

}  // namespace

TEST(StoreFuzzReplayTest, FrameScanAndRecoverySeedsAndCrashers)
{
    // A count above zero shows the folders were found; a wrong path would otherwise pass with no
    // input fed in.
    EXPECT_GT(replay(QStringLiteral("frame_scan"), velmora::store::fuzz::frameScanAndRecovery), 0);
}

TEST(StoreFuzzReplayTest, ValueDecoderSeedsAndCrashers)
{
    EXPECT_GT(replay(QStringLiteral("value_decoder"), velmora::store::fuzz::valueDecoder), 0);
}
