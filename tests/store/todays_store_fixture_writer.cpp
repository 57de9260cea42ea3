// Writes the store of todays_store_fixture.h into a new folder, with this build's own code and the
// program's key, as the program would: `todays_store_fixture_writer FOLDER`. Its output is
// committed under tests/store/fixtures, for the tests that read it as an older build does.
#include "todays_store_fixture.h"

#include <history_store_names.h>
#include <record_store.h>
#include <task_runner.h>

#include <velmora_config.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <exception>

using namespace velmora;
using namespace velmora::store;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2 || QDir(QString::fromLocal8Bit(argv[1])).exists()) {
        std::fprintf(stderr, "usage: todays_store_fixture_writer NEW-FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    try {
        QDir().mkpath(folder);
        const StoreCipher cipher = StoreCipher::fromKey(QByteArray::fromBase64(QByteArray(config::historyStoreKey)));
        auto store = runToEnd(RecordStore::open(historyCollectionName, {historyBoxName, conversationDetailsBoxName}, cipher, folder));
        auto history = runToEnd(store->box(historyBoxName));
        auto details = runToEnd(store->box(conversationDetailsBoxName));
        for (const auto& conversation : testing::todaysStoreConversations()) {
            ValueList messages;
            for (const Message& message : conversation.messages)
                messages.push_back(message.toJson(true));
            runToEnd(history.write(conversation.uuid, Value(std::move(messages))));
            if (!conversation.details.isEmpty())
                runToEnd(details.write(conversation.uuid, Value(conversation.details.toStored())));
        }
        runToEnd(store->close());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "todays_store_fixture_writer: %s\n", error.what());
        return 1;
    }
    return 0;
}
