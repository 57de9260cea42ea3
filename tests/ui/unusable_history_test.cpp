#include "app_harness.h"
#include "app_harness_environment.h"

#include <common_home_page_controller.h>
#include <history_store_names.h>
#include <macos_home_page.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;

// A history data file with no frame the store can read (another key wrote it, or it is not a
// store at all), in place before the program starts.
struct UnreadableStore {
    QTemporaryDir folder;
    QString dataFile;
    QByteArray bytes;

    UnreadableStore()
    {
        QDir(folder.path()).mkpath(u".VelmoraEncrypt"_s);
        dataFile = folder.filePath(u".VelmoraEncrypt/velmoraencrypt_history_list.vbox"_s);
        for (int i = 0; i < 64; ++i)
            bytes += QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256);
        QFile file(dataFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("could not write the unreadable store");
        qputenv("VELMORA_HARNESS_DIR", folder.path().toUtf8());
    }

    QByteArray onDisk() const
    {
        QFile file(dataFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

UnreadableStore& unreadableStore()
{
    static UnreadableStore store;
    return store;
}

class UnusableHistory : public ::testing::Test {
protected:
    UnreadableStore& store = unreadableStore();
    AppHarness& app = AppHarness::instance();

    QObject* dialog() const { return app.object(u"historyUnavailableDialog"_s); }
    bool dialogOpen() const { return dialog() && dialog()->property("opened").toBool(); }
    void closeDialog()
    {
        QMetaObject::invokeMethod(dialog(), "close");
        ASSERT_TRUE(EVENTUALLY(!dialog()->property("visible").toBool()));
    }
};

TEST_F(UnusableHistory, TheWindowSaysWhyAndWhereAndTheFileIsLeftAlone)
{
    // The first test of the program also waits for the window to start, which a busy machine slows.
    ASSERT_TRUE(EVENTUALLY_WITHIN(dialogOpen(), 20000));
    const QString message = app.item(u"historyUnavailableMessage"_s)->property("text").toString();
    EXPECT_TRUE(message.contains(u"velmoraencrypt_history_list.vbox"_s)) << message.toStdString();
    EXPECT_TRUE(message.contains(u"velmora-history import"_s)) << message.toStdString();
    EXPECT_FALSE(app.home().historyProblem.value().isEmpty());
    closeDialog();
    EXPECT_EQ(store.onDisk(), store.bytes);
}

TEST_F(UnusableHistory, CreatingIsRefusedWithTheSameMessageAndNothingIsWritten)
{
    ASSERT_TRUE(EVENTUALLY(!app.home().historyProblem.value().isEmpty()));
    if (dialogOpen())
        closeDialog();
    app.reset();  // the key dialog of the first start goes too
    app.click(app.item(u"createButton"_s));
    EXPECT_TRUE(EVENTUALLY(dialogOpen()));
    EXPECT_EQ(app.home().conversationCount(), 0);
    closeDialog();
    QTest::qWait(300);
    EXPECT_EQ(store.onDisk(), store.bytes);
    const QStringList beside = QDir(QFileInfo(store.dataFile).path()).entryList(QDir::Files);
    for (const QString& name : beside)
        EXPECT_FALSE(name.contains(u"damaged"_s)) << name.toStdString();
}

}  // namespace
}  // namespace velmora::testing

