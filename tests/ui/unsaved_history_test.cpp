// Writes of the history that fail, on either layout: VELMORA_TEST_PHONE picks the phone's.
#include "app_harness.h"
#include "app_harness_environment.h"
#include "stored_details.h"

#include <common_home_page_controller.h>
#include <global_store_collection.h>
#include <history_store_names.h>

#include <QCoroTask>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <csignal>
#include <sys/resource.h>

namespace velmora::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

constexpr auto layout = testedLayout;

// No file of this process grows past `bytes` while it lasts: the kernel refuses every write that
// would ("File too large"), as a full disk refuses it ("No space left on device").
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before_);
        // Without this the refusal is a signal that ends the process.
        signalBefore_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signalBefore_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*signalBefore_)(int) = nullptr;
};

Value storedConversation(const QString& uuid)
{
    return QCoro::waitFor([](QString key) -> QCoro::Task<Value> {
        store::RecordBox box = co_await app::globalStoreCollection()->box(store::historyBoxName);
        co_return co_await box.read(key);
    }(uuid));
}

class UnsavedHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset();
        app.home().saveRetryInterval = 200ms;
        // Every write started so far is done: the box runs its operations in order.
        storedConversation(u"none"_s);
    }

    QString notice() const
    {
        const auto notices = app.visibleItems(u"saveProblemNotice"_s);
        return notices.size() == 1 ? notices.first()->property("text").toString() : QString();
    }

    AppHarness& app = AppHarness::instance(layout);
};

// While the history cannot be written the window says so once: where, why, and that nothing is
// lost. What could not be written is written once it can be, and the notice goes.
TEST_F(UnsavedHistory, AFailedWriteIsSaidOnceKeptAndWrittenOnceItCan)
{
    const QString dataFile = app::globalStoreCollection()->dataFilePath(store::historyBoxName);
    std::optional<FileSizeLimit> full(std::in_place, rlim_t(QFileInfo(dataFile).size()));

    app::ConversationPageController* conversation = app.home().conversationAt(app.home().addConversation());
    ASSERT_NE(conversation, nullptr);
    ASSERT_TRUE(EVENTUALLY(!notice().isEmpty()));
    const QString shown = notice();
    EXPECT_TRUE(shown.contains(dataFile + u": File too large"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"keeps them while it is open and saves them as soon as it can write again"_s))
        << shown.toStdString();

    // Later failures, and the tries again meanwhile, say nothing more.
    conversation->messages.append(Message(u"user"_s, u"said while the disk is full"_s));
    app.home().storeConversation(*conversation);
    QTest::qWait(800);
    EXPECT_EQ(app.visibleItems(u"saveProblemBanner"_s).size(), 1);
    EXPECT_EQ(notice(), shown);
    EXPECT_TRUE(storedConversation(conversation->uuid()).isNull());

    full.reset();
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"saveProblemBanner"_s).isEmpty()));
    EXPECT_EQ(storedConversation(conversation->uuid()), Value(conversation->toStoredList()));
}

// A name is kept like the messages: a failed write of it is said, kept and written once it can.
TEST_F(UnsavedHistory, AFailedWriteOfANameIsSaidKeptAndWrittenOnceItCan)
{
    app::ConversationPageController* conversation = app.home().conversationAt(app.home().addConversation());
    ASSERT_NE(conversation, nullptr);
    app.home().renameConversation(*conversation, u"First"_s);
    ASSERT_TRUE(EVENTUALLY(storedDetails(conversation->uuid()) == Value(ValueMap{{u"name"_s, u"First"_s}})));
    const QString detailsFile = app::globalStoreCollection()->dataFilePath(store::conversationDetailsBoxName);
    std::optional<FileSizeLimit> full(std::in_place, rlim_t(QFileInfo(detailsFile).size()));

    app.home().renameConversation(*conversation, u"Second"_s);
    ASSERT_TRUE(EVENTUALLY(!notice().isEmpty()));
    EXPECT_TRUE(notice().contains(detailsFile + u": File too large"_s)) << notice().toStdString();
    QTest::qWait(500);
    EXPECT_EQ(storedDetails(conversation->uuid()), Value(ValueMap{{u"name"_s, u"First"_s}}));

    full.reset();
    EXPECT_TRUE(EVENTUALLY(app.visibleItems(u"saveProblemBanner"_s).isEmpty()));
    EXPECT_EQ(storedDetails(conversation->uuid()), Value(ValueMap{{u"name"_s, u"Second"_s}}));
}

}  // namespace
}  // namespace velmora::testing
