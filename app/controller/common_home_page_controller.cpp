#include "common_home_page_controller.h"

#include "app_platform.h"
#include "debug_print.h"
#include "detached_task.h"
#include "global_store_collection.h"
#include "history_store_names.h"
#include "instructions_library.h"
#include "platform_channels.h"
#include "share_preferences_util.h"
#include "store_error.h"
#include "stored_messages.h"
#include "value_codec.h"

#include <velmora_config.h>

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <deque>
#include <exception>
#include <stdexcept>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// The conversation controller type a list of the running layout holds.
template <typename List>
using ConversationOf = typename std::remove_cvref_t<List>::value_type::element_type;

// Conversations read per round trip to the box's thread. Each trip has a fixed cost on every
// thread (a job, a parallel decoding, a resumption here), so trips are few; making one batch's
// conversations here still takes well under a frame.
constexpr qsizetype loadBatchSize = 512;
constexpr size_t batchesReadAhead = 4;
// Work done between two chances for the window to draw while loading.
constexpr qint64 loadSliceMilliseconds = 8;

// A stored conversation as the loader keeps it: its messages (nothing when the value is no
// list), and its "val is" diagnostic line when that is on. Made on the threads that decode the
// store, so the line is printed later, in the conversations' order.
struct StoredConversation {
    std::optional<QList<Message>> messages;
    QString diagnostic;
};

StoredConversation storedConversation(QByteArrayView encoded)
{
    StoredConversation stored;
    if (contentLog().isDebugEnabled())
        stored.diagnostic = u"val is "_s + store::decodeValue(encoded).toDebugString();
    // The app never writes anything but lists of message maps; anything else is damage, skipped.
    stored.messages = decodeStoredMessages(encoded);
    // A placeholder saved while a request was out has no request behind it any more.
    if (stored.messages && !stored.messages->isEmpty() && stored.messages->last().status == MessageStatus::loading)
        stored.messages->removeLast();
    return stored;
}

// Each kept conversation once: the ones already in the list (made while loading) first, at the
// positions they had, then the loaded ones they do not duplicate.
template <typename T>
QList<std::shared_ptr<T>> mergeLoaded(const QList<std::shared_ptr<T>>& present, QList<std::shared_ptr<T>> loaded)
{
    QList<std::shared_ptr<T>> merged = present;
    QSet<QString> known;
    for (const auto& controller : present)
        known.insert(controller->uuid());
    for (auto& controller : loaded) {
        if (!known.contains(controller->uuid()))
            merged.append(std::move(controller));
    }
    return merged;
}

}  // namespace

CommonHomePageController::CommonHomePageController(QObject* contextObject) : context(contextObject)
{
    connect(&currentIndex, &state::ObservableNotifier::changed, this, &CommonHomePageController::currentIndexChanged);
    connect(&apiKey, &state::ObservableNotifier::changed, this, &CommonHomePageController::apiKeyChanged);
    connect(&modelName, &state::ObservableNotifier::changed, this, &CommonHomePageController::modelNameChanged);
    connect(&isRequesting, &state::ObservableNotifier::changed, this, &CommonHomePageController::isRequestingChanged);
    connect(&replyText, &state::ObservableNotifier::changed, this, &CommonHomePageController::replyTextChanged);
    connect(&replyReasoning, &state::ObservableNotifier::changed, this, &CommonHomePageController::replyReasoningChanged);
    connect(&keyTextController, &state::ObservableNotifier::changed, this, qOverload<>(&CommonHomePageController::keyTextChanged));
    connect(&historyProblem, &state::ObservableNotifier::changed, this, &CommonHomePageController::historyProblemChanged);
    connect(&saveProblem, &state::ObservableNotifier::changed, this, &CommonHomePageController::saveProblemChanged);
    saveRetry_.setSingleShot(true);
    connect(&saveRetry_, &QTimer::timeout, this, &CommonHomePageController::retryUnsaved);
}

CommonHomePageController::~CommonHomePageController() = default;

void CommonHomePageController::onInit()
{
    runDetached(getAllConvertsationHistory(), u"loading the stored conversations"_s);
    state::Controller::onInit();
}

QCoro::Task<std::optional<QString>> CommonHomePageController::requestApiKey()
{
    QPointer<CommonHomePageController> self(this);
    const ChosenService service = co_await askChosenService();
    if (!service.refusal.isEmpty())
        debugPrint(service.refusal);
    std::optional<QString> key;
    std::exception_ptr failure;
    try {
        key = co_await SharePreferencesUtil::getString(service.credentialName());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (key) {
        debugPrint(u"apiKey length: "_s + QString::number(key->size()));
        self->useService(service, *key);
    } else if (service.address != self->service_.address) {
        // A key typed in meanwhile was not given for this address.
        self->useService(service, QString());
    } else {
        self->service_ = service;
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return key;
}

void CommonHomePageController::useService(const ChosenService& service, const QString& key)
{
    service_ = service;
    apiKey.set(key);
    keyTextController.set(key);
}

QCoro::Task<std::optional<QString>> CommonHomePageController::requestModelName()
{
    QPointer<CommonHomePageController> self(this);
    std::optional<QString> name = co_await SharePreferencesUtil::getString(QString::fromLatin1(preferences::modelKey),
                                                                           QString::fromLatin1(preferences::defaultModelName));
    if (name && self) {
        debugPrint(*name + u": length: "_s + QString::number(name->size()));
        self->modelName.set(*name);
    }
    co_return name;
}

bool CommonHomePageController::checkHaveApiKey() const
{
    return !apiKey.value().isEmpty() || keyOptional();
}

QCoro::Task<> CommonHomePageController::reloadService(QString knownCredential, QString knownKey)
{
    QPointer<CommonHomePageController> self(this);
    const ChosenService service = co_await askChosenService();
    QString key;
    if (service.credentialName() == knownCredential) {
        key = std::move(knownKey);
    } else {
        try {
            key = (co_await SharePreferencesUtil::getString(service.credentialName())).value_or(QString());
        } catch (const std::exception& error) {
            // The new service without a key, rather than the old service's key with it.
            debugPrint(u"reading the API key failed: "_s + QString::fromUtf8(error.what()));
        }
    }
    if (self)
        self->useService(service, key);
}

void CommonHomePageController::stopRequest()
{
    if (activeRequest)
        activeRequest->stop();
}

void CommonHomePageController::showCheckKeyDialog()
{
    if (appLayout() == AppLayout::Phone) {
        _showIosDialog();
        return;
    }
    emit keyDialogRequested();
}

void CommonHomePageController::_showIosDialog()
{
    emit keyDialogRequested();
}

template <typename Apply>
decltype(auto) CommonHomePageController::withRunningList(Apply&& apply)
{
    if (isDesktopLayout())
        return apply(macOSConversationList);
    return apply(iOSConversationList);
}

template <typename Apply>
decltype(auto) CommonHomePageController::withRunningList(Apply&& apply) const
{
    if (isDesktopLayout())
        return apply(macOSConversationList);
    return apply(iOSConversationList);
}

bool CommonHomePageController::historyUsable()
{
    if (historyProblem.value().isEmpty())
        return true;
    emit historyProblemShown();
    return false;
}

int CommonHomePageController::addConversation()
{
    if (!historyUsable())
        return -1;
    const QString uuid = newConversationUuid();
    const int position = withRunningList([&uuid](auto& list) {
        list.append(std::make_shared<ConversationOf<decltype(list)>>(uuid));
        return int(list.size()) - 1;
    });
    runDetached(saveConversationToDb(uuid, {}), u"storing the new conversation"_s);
    if (const QString& instructions = InstructionsLibrary::instance().defaultInstructions(); !instructions.isEmpty())
        changeDetails(*conversationAt(position), ConversationDetails{{}, instructions});
    return position;
}

void CommonHomePageController::removeCurrentConversation()
{
    const int index = currentIndex.value();
    if (index < 0 || index >= conversationCount())
        return;
    const std::shared_ptr<ConversationPageController> removed =
        withRunningList([index](auto& list) -> std::shared_ptr<ConversationPageController> { return list.takeAt(index); });
    runDetached(removeConversationFromDb(removed->uuid()), u"deleting the conversation"_s);
    if (detailsInUse())
        runDetached(storeDetails(removed->uuid(), {}), u"deleting the conversation's details"_s);
    currentIndex.set(index == 0 ? 0 : index - 1);
    if (!isDesktopLayout())
        removed->onClose();
}

ConversationPageController* CommonHomePageController::conversationAt(int index) const
{
    if (index < 0 || index >= conversationCount())
        return nullptr;
    return withRunningList([index](const auto& list) -> ConversationPageController* { return list.at(index).get(); });
}

int CommonHomePageController::conversationCount() const
{
    return withRunningList([](const auto& list) { return int(list.size()); });
}

ConversationPageController* CommonHomePageController::conversationWithUuid(const QString& uuid) const
{
    for (int row = 0, count = conversationCount(); row < count; ++row) {
        if (ConversationPageController* conversation = conversationAt(row); conversation->uuid() == uuid)
            return conversation;
    }
    return nullptr;
}

state::ObservableListModel* CommonHomePageController::conversationListModel()
{
    return withRunningList([](auto& list) -> state::ObservableListModel* { return &list; });
}

QCoro::Task<store::RecordBox> CommonHomePageController::historyBox()
{
    return keptBox(&CommonHomePageController::historyBox_, store::historyBoxName);
}

QCoro::Task<store::RecordBox> CommonHomePageController::detailsBox()
{
    return keptBox(&CommonHomePageController::detailsBox_, store::conversationDetailsBoxName);
}

QCoro::Task<store::RecordBox> CommonHomePageController::keptBox(std::optional<store::RecordBox> CommonHomePageController::*kept,
                                                                QString name)
{
    if (this->*kept)
        co_return store::RecordBox(*(this->*kept));  // a copy: QCoro moves out of a returned lvalue
    const auto collection = globalStoreCollection();
    if (!collection)
        throw store::StoreError(u"the history store is not open"_s);
    QPointer<CommonHomePageController> self(this);
    store::RecordBox box = co_await collection->box(std::move(name));
    if (self && !(self.data()->*kept))
        self.data()->*kept = box;
    co_return box;
}

bool CommonHomePageController::detailsInUse() const
{
    if (detailsBox_)
        return true;
    const auto collection = globalStoreCollection();
    return collection && QFileInfo::exists(collection->dataFilePath(store::conversationDetailsBoxName));
}

QCoro::Task<QHash<QString, ConversationDetails>> CommonHomePageController::storedDetails()
{
    QHash<QString, ConversationDetails> details;
    if (!detailsInUse())
        co_return details;
    store::RecordBox box = co_await detailsBox();
    const QStringList keys = co_await box.keys();
    const QList<store::ValueRead> reads = co_await box.readMany(keys);
    for (qsizetype i = 0; i < reads.size(); ++i) {
        // Damaged details cost a name, never the conversation.
        if (reads.at(i).error)
            debugPrint(u"skipped the stored details of "_s + keys.at(i) + u": "_s + reads.at(i).error->message());
        else
            details.insert(keys.at(i), ConversationDetails::fromStored(reads.at(i).value));
    }
    co_return details;
}

QCoro::Task<> CommonHomePageController::storeDetails(QString uuid, ConversationDetails details)
{
    QPointer<CommonHomePageController> self(this);
    try {
        store::RecordBox box = co_await detailsBox();
        if (details.isEmpty())
            co_await box.erase(uuid);
        else
            co_await box.write(uuid, Value(details.toStored()));
    } catch (const store::StoreError& error) {
        // A name or instructions are kept like the messages: said, kept and tried again.
        if (self)
            self->noteWrite(uuid, Unsaved::Details, error.message());
        throw;
    }
    if (self)
        self->noteWrite(uuid, Unsaved::Details, std::nullopt);
}

void CommonHomePageController::renameConversation(ConversationPageController& conversation, const QString& name)
{
    ConversationDetails details = conversation.details();
    details.name = name.simplified();
    changeDetails(conversation, std::move(details));
}

void CommonHomePageController::changeDetails(ConversationPageController& conversation, ConversationDetails details)
{
    if (conversation.details() == details)
        return;
    // Clearing what was never stored leaves the store as it is.
    const bool store = !details.isEmpty() || detailsInUse();
    conversation.setDetails(details);
    if (store)
        runDetached(storeDetails(conversation.uuid(), std::move(details)), u"storing the details of "_s + conversation.uuid());
}

void CommonHomePageController::storeConversation(const ConversationPageController& conversation)
{
    runDetached(saveConversationToDb(conversation.uuid(), conversation.toStoredList()),
                u"save db uuid "_s + conversation.uuid());
}

QCoro::Task<> CommonHomePageController::saveConversationToDb(QString uuid, ValueList list)
{
    debugPrint(u"save db uuid "_s + uuid);
    QPointer<CommonHomePageController> self(this);
    store::RecordBox box = co_await historyBox();
    runDetached(writeNoted(self, std::move(box), uuid, std::move(list)), u"save db uuid "_s + uuid);
}

QCoro::Task<> CommonHomePageController::removeConversationFromDb(QString uuid)
{
    debugPrint(u"delete db uuid "_s + uuid);
    QPointer<CommonHomePageController> self(this);
    store::RecordBox box = co_await historyBox();
    runDetached(writeNoted(self, std::move(box), uuid, std::nullopt), u"delete db uuid "_s + uuid);
}

QCoro::Task<> CommonHomePageController::writeNoted(QPointer<CommonHomePageController> self, store::RecordBox box,
                                                   QString uuid, std::optional<ValueList> messages)
{
    const bool erase = !messages;
    try {
        if (erase)
            co_await box.erase(uuid);
        else
            co_await box.write(uuid, Value(std::move(*messages)));
    } catch (const store::StoreError& error) {
        if (self)
            self->noteWrite(uuid, erase ? Unsaved::Erase : Unsaved::Messages, error.message());
        throw;
    }
    if (self)
        self->noteWrite(uuid, erase ? Unsaved::Erase : Unsaved::Messages, std::nullopt);
}

void CommonHomePageController::noteWrite(const QString& uuid, Unsaved write, const std::optional<QString>& failure)
{
    constexpr std::chrono::milliseconds longestRetryDelay{60000};
    if (failure) {
        if (write == Unsaved::Details)
            unsavedDetails_.insert(uuid);
        else
            unsaved_.insert(uuid, write == Unsaved::Erase);
        // Said once: the notice stays as it is until everything is written.
        if (saveProblem.value().isEmpty())
            saveProblem.set(*failure);
        if (!saveRetry_.isActive()) {
            retryDelay_ = retryDelay_.count() == 0 ? saveRetryInterval : std::min(retryDelay_ * 2, longestRetryDelay);
            saveRetry_.start(retryDelay_);
        }
        return;
    }
    if (write == Unsaved::Details)
        unsavedDetails_.remove(uuid);
    else
        unsaved_.remove(uuid);
    if (saveProblem.value().isEmpty())
        return;
    retryDelay_ = std::chrono::milliseconds(0);
    if (unsaved_.isEmpty() && unsavedDetails_.isEmpty()) {
        saveRetry_.stop();
        saveProblem.set(QString());
    } else {
        // The store writes again: the rest need not wait.
        saveRetry_.start(0);
    }
}

void CommonHomePageController::retryUnsaved()
{
    const QHash<QString, bool> pending = unsaved_;
    for (auto entry = pending.cbegin(); entry != pending.cend(); ++entry) {
        if (entry.value()) {
            runDetached(removeConversationFromDb(entry.key()), u"deleting the conversation"_s);
            continue;
        }
        const ConversationPageController* conversation = conversationWithUuid(entry.key());
        // Deleted since: its erase is written on its own.
        if (conversation)
            storeConversation(*conversation);
        else
            unsaved_.remove(entry.key());
    }
    for (const QString& uuid : QSet<QString>(unsavedDetails_)) {
        const ConversationPageController* conversation = conversationWithUuid(uuid);
        // Deleted since: its details go with it.
        runDetached(storeDetails(uuid, conversation ? conversation->details() : ConversationDetails()),
                    u"storing the details of "_s + uuid);
    }
    if (unsaved_.isEmpty() && unsavedDetails_.isEmpty())
        saveProblem.set(QString());
}

QCoro::Task<> CommonHomePageController::getAllConvertsationHistory()
{
    QPointer<CommonHomePageController> self(this);
    store::RecordBox box;
    store::KeyListing listing;
    try {
        box = co_await historyBox();
        listing = co_await box.keysWithFileOrder();
    } catch (const store::StoreError& error) {
        // Whatever is typed from now on could not be kept: say so instead of losing it quietly.
        if (self) {
            self->historyProblem.set(error.message());
            emit self->historyProblemShown();
        }
        throw;
    }
    const QStringList& keys = listing.keys;
    const qsizetype count = keys.size();
    // Read in the order the values lie in the file, so the box's thread reads it front to back in a
    // few large reads; listed newest first, the key at position p of the key order at count - 1 - p.
    // The box's thread reads a few batches ahead, so it never waits for this thread to draw.
    std::deque<QCoro::Task<QList<store::ShapedRead<StoredConversation>>>> reading;
    qsizetype requested = 0;
    const auto readAhead = [&] {
        while (reading.size() < batchesReadAhead && requested < count) {
            QStringList batch;
            for (qsizetype i = requested; i < std::min(requested + loadBatchSize, count); ++i)
                batch.append(keys.at(listing.fileOrder.at(i)));
            reading.push_back(box.readManyShaped<StoredConversation>(std::move(batch), storedConversation));
            requested += loadBatchSize;
        }
    };
    readAhead();
    // After the first reads are asked for: a long line to a slow reader of the output holds this
    // thread up, not the box's.
    {
        // Written as it is made: joined first, the line of 10,000 keys took milliseconds.
        DiagnosticLine line;
        line << u"allHistoryList: [";
        for (qsizetype i = 0; i < count; ++i)
            (i == 0 ? line : line << u", ") << keys.at(i);
        line << u"]";
    }
    // Made as they are read, kept in the listing's order with what each has to say, which is
    // said in that order at the end.
    std::vector<std::shared_ptr<ConversationPageController>> made(static_cast<size_t>(count));
    std::vector<QString> said(static_cast<size_t>(count));
    QElapsedTimer slice;
    slice.start();
    for (qsizetype start = 0; start < count; start += loadBatchSize) {
        // A batch not read yet lets the window draw while it waits.
        if (!reading.front().isReady())
            slice.invalidate();
        QList<store::ShapedRead<StoredConversation>> reads = co_await std::move(reading.front());
        if (!slice.isValid())
            slice.start();
        reading.pop_front();
        readAhead();
        if (!self)
            co_return;
        for (qsizetype i = 0; i < reads.size(); ++i) {
            const qsizetype keyPosition = listing.fileOrder.at(start + i);
            const QString& key = keys.at(keyPosition);
            const size_t listed = size_t(count - 1 - keyPosition);
            if (reads.at(i).error) {
                // One damaged conversation stays in the store untouched; the others still load.
                said[listed] = u"skipped the stored conversation "_s + key + u": "_s + reads.at(i).error->message();
                continue;
            }
            StoredConversation& stored = reads[i].value;
            said[listed] = std::move(stored.diagnostic);
            if (stored.messages)
                made[listed] = self->makeConversation(key, std::move(*stored.messages));
        }
        // Batches that were read while this thread drew are ready at once: between slices the
        // window draws its next frame.
        if (slice.elapsed() >= loadSliceMilliseconds) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self)
                co_return;
            slice.restart();
        }
    }
    QList<std::shared_ptr<ConversationPageController>> loaded;
    loaded.reserve(count);
    for (size_t listed = 0; listed < made.size(); ++listed) {
        if (!said[listed].isEmpty())
            debugPrint(said[listed]);
        if (made[listed])
            loaded.append(std::move(made[listed]));
    }
    // Names and instructions join their conversations before any screen shows them.
    if (!self)
        co_return;
    QHash<QString, ConversationDetails> details;
    try {
        details = co_await self->storedDetails();
    } catch (const store::StoreError& error) {
        debugPrint(u"the conversations' details could not be read: "_s + error.message());
    }
    if (!self)
        co_return;
    for (const auto& conversation : loaded) {
        if (const auto found = details.constFind(conversation->uuid()); found != details.constEnd())
            conversation->setDetails(*found);
    }
    const bool desktop = isDesktopLayout();
    debugPrint(u"cache macos convertsation count "_s + QString::number(desktop ? loaded.size() : 0));
    debugPrint(u"cache iOS convertsation count "_s + QString::number(desktop ? 0 : loaded.size()));
    if (!self)
        co_return;
    self->withRunningList([&loaded](auto& list) {
        using Conversation = ConversationOf<decltype(list)>;
        QList<std::shared_ptr<Conversation>> controllers;
        controllers.reserve(loaded.size());
        for (auto& controller : loaded)
            controllers.append(std::static_pointer_cast<Conversation>(std::move(controller)));
        list.assign(mergeLoaded(list.items(), std::move(controllers)));
    });
}

std::shared_ptr<ConversationPageController> CommonHomePageController::makeConversation(QString uuid, QList<Message> messages)
{
    std::shared_ptr<ConversationPageController> made;
    withRunningList([&](auto& list) {
        made = std::make_shared<ConversationOf<decltype(list)>>(std::move(uuid), std::move(messages));
    });
    return made;
}

void CommonHomePageController::updateKeyText(const QString& text)
{
    keyTextController.set(text);
    apiKey.set(text);
    SharePreferencesUtil::saveData(service_.credentialName(), text);
}

void CommonHomePageController::submitKeyText(const QString& text)
{
    updateKeyText(text);
}

QString CommonHomePageController::apiKeyPageAddress() const
{
    return QString::fromUtf8(velmora::config::apiKeyPageAddress);
}

bool CommonHomePageController::openApiKeyPageOnDesktop()
{
    // The address is the one argument of the opener; no shell ever sees it.
    return QProcess::startDetached(urlOpenerCommand, {apiKeyPageAddress()});
}

QCoro::Task<> CommonHomePageController::launchApiKeyPageOnPhone()
{
    QPointer<CommonHomePageController> self(this);
    const QString address = apiKeyPageAddress();
    if (!co_await channels::url_launcher::canLaunch(address))
        throw std::runtime_error((u"Could not launch "_s + address).toStdString());
    debugPrint(u"can launch"_s);
    co_await channels::url_launcher::launch(address);
    if (self)
        emit self->keyDialogCloseRequested();
}

void CommonHomePageController::toGenerate()
{
    if (isDesktopLayout()) {
        if (!openApiKeyPageOnDesktop())
            debugPrint(u"could not start "_s + urlOpenerCommand);
        return;
    }
    [](QPointer<CommonHomePageController> self) -> QCoro::Task<> {
        try {
            co_await self->launchApiKeyPageOnPhone();
        } catch (const std::exception& error) {
            const QString message = QString::fromUtf8(error.what());
            debugPrint(message);
            if (self)
                emit self->apiKeyPageLaunchFailed(message);
        }
    }(QPointer<CommonHomePageController>(this));
}

void CommonHomePageController::requestSettings()
{
    [](QPointer<CommonHomePageController> self) -> QCoro::Task<> {
        try {
            co_await self->requestApiKey();
            // The same decision as Send's: no key, and the chosen service needs one.
            if (self && !self->checkHaveApiKey())
                self->showCheckKeyDialog();
        } catch (const std::exception& error) {
            debugPrint(u"reading the API key failed: "_s + QString::fromUtf8(error.what()));
        }
    }(QPointer<CommonHomePageController>(this));
    runDetached(requestModelName(), u"reading the model name"_s);
    InstructionsLibrary::instance().reload();
}

}  // namespace velmora::app
