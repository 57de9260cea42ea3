#include "common_home_page_controller.h"

#include "app_platform.h"
#include "debug_print.h"
#include "detached_task.h"
#include "global_store_collection.h"
#include "platform_channels.h"
#include "share_preferences_util.h"

#include <velmora_config.h>

#include <QProcess>
#include <QSet>

#include <stdexcept>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

QString keysText(const QStringList& keys)
{
    return u"["_s + keys.join(u", "_s) + u"]"_s;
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
    connect(&keyTextController, &state::ObservableNotifier::changed, this, qOverload<>(&CommonHomePageController::keyTextChanged));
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
    std::optional<QString> key = co_await SharePreferencesUtil::getString(QString::fromLatin1(apiKeyPreference));
    if (key && self) {
        debugPrint(u"apiKey length: "_s + QString::number(key->size()));
        self->apiKey.set(*key);
        self->keyTextController.set(*key);
    }
    co_return key;
}

QCoro::Task<std::optional<QString>> CommonHomePageController::requestModelName()
{
    QPointer<CommonHomePageController> self(this);
    std::optional<QString> name = co_await SharePreferencesUtil::getString(QString::fromLatin1(modelPreference),
                                                                           QString::fromLatin1(defaultModelName));
    if (name && self) {
        debugPrint(*name + u": length: "_s + QString::number(name->size()));
        self->modelName.set(*name);
    }
    co_return name;
}

bool CommonHomePageController::checkHaveApiKey() const
{
    return !apiKey.value().isEmpty();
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

int CommonHomePageController::addConversation()
{
    const QString uuid = newConversationUuid();
    int position = 0;
    if (isDesktopLayout()) {
        macOSConversationList.append(std::make_shared<MacOSConversationPageController>(uuid));
        position = int(macOSConversationList.size()) - 1;
    } else {
        iOSConversationList.append(std::make_shared<IOSConversationPageController>(uuid));
        position = int(iOSConversationList.size()) - 1;
    }
    runDetached(saveConversationToDb(uuid, {}), u"storing the new conversation"_s);
    return position;
}

void CommonHomePageController::removeCurrentConversation()
{
    const int index = currentIndex.value();
    std::shared_ptr<ConversationPageController> removed;
    if (isDesktopLayout()) {
        if (index < 0 || index >= macOSConversationList.size())
            return;
        removed = macOSConversationList.takeAt(index);
    } else {
        if (index < 0 || index >= iOSConversationList.size())
            return;
        removed = iOSConversationList.takeAt(index);
    }
    runDetached(removeConversationFromDb(removed->uuid()), u"deleting the conversation"_s);
    currentIndex.set(index == 0 ? 0 : index - 1);
    if (!isDesktopLayout())
        removed->onClose();
}

ConversationPageController* CommonHomePageController::conversationAt(int index) const
{
    if (index < 0 || index >= conversationCount())
        return nullptr;
    if (isDesktopLayout())
        return macOSConversationList.at(index).get();
    return iOSConversationList.at(index).get();
}

int CommonHomePageController::conversationCount() const
{
    return int(isDesktopLayout() ? macOSConversationList.size() : iOSConversationList.size());
}

state::ObservableListModel* CommonHomePageController::conversationListModel()
{
    if (isDesktopLayout())
        return &macOSConversationList;
    return &iOSConversationList;
}

QCoro::Task<store::RecordBox> CommonHomePageController::historyBox()
{
    if (historyBox_)
        co_return store::RecordBox(*historyBox_);  // a copy: QCoro moves out of a returned lvalue
    const auto collection = globalStoreCollection();
    if (!collection)
        throw store::StoreError(u"the history store is not open"_s);
    QPointer<CommonHomePageController> self(this);
    store::RecordBox box = co_await collection->box(QString::fromLatin1(historyBoxName));
    if (self && !self->historyBox_)
        self->historyBox_ = box;
    co_return box;
}

QCoro::Task<> CommonHomePageController::saveConversationToDb(QString uuid, ValueList list)
{
    debugPrint(u"save db uuid "_s + uuid);
    store::RecordBox box = co_await historyBox();
    runDetached(
        [](store::RecordBox target, QString key, ValueList value) -> QCoro::Task<> {
            co_await target.write(std::move(key), Value(std::move(value)));
        }(std::move(box), uuid, std::move(list)),
        u"save db uuid "_s + uuid);
}

QCoro::Task<> CommonHomePageController::removeConversationFromDb(QString uuid)
{
    debugPrint(u"delete db uuid "_s + uuid);
    store::RecordBox box = co_await historyBox();
    runDetached(
        [](store::RecordBox target, QString key) -> QCoro::Task<> {
            co_await target.erase(std::move(key));
        }(std::move(box), uuid),
        u"delete db uuid "_s + uuid);
}

QCoro::Task<> CommonHomePageController::getAllConvertsationHistory()
{
    QPointer<CommonHomePageController> self(this);
    store::RecordBox box = co_await historyBox();
    const QStringList keys = co_await box.keys();
    QList<std::shared_ptr<MacOSConversationPageController>> desktopList;
    QList<std::shared_ptr<IOSConversationPageController>> phoneList;
    debugPrint(u"allHistoryList: "_s + keysText(keys));
    const bool desktop = isDesktopLayout();
    for (auto key = keys.crbegin(); key != keys.crend(); ++key) {
        const Value value = co_await box.read(*key);
        debugPrint(u"val is "_s + value.toDebugString());
        const ValueList* stored = value.list();
        if (!stored)
            continue;
        QList<Message> messages;
        for (const Value& element : *stored) {
            // The app never writes anything but message maps; anything else is damage, skipped.
            if (const ValueMap* map = element.map())
                messages.append(Message::fromJson(*map));
        }
        if (desktop) {
            if (!messages.isEmpty() && messages.last().status == MessageStatus::loading)
                messages.removeLast();
            desktopList.append(std::make_shared<MacOSConversationPageController>(*key, std::move(messages)));
        } else {
            phoneList.append(std::make_shared<IOSConversationPageController>(*key, std::move(messages)));
        }
    }
    debugPrint(u"cache macos convertsation count "_s + QString::number(desktopList.size()));
    debugPrint(u"cache iOS convertsation count "_s + QString::number(phoneList.size()));
    if (!self)
        co_return;
    if (desktop)
        self->macOSConversationList.assign(mergeLoaded(self->macOSConversationList.items(), std::move(desktopList)));
    else
        self->iOSConversationList.assign(mergeLoaded(self->iOSConversationList.items(), std::move(phoneList)));
}

void CommonHomePageController::updateKeyText(const QString& text)
{
    keyTextController.set(text);
    apiKey.set(text);
    SharePreferencesUtil::saveData(QString::fromLatin1(apiKeyPreference), text);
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
            const std::optional<QString> key = co_await self->requestApiKey();
            if (self && (!key || key->isEmpty()))
                self->showCheckKeyDialog();
        } catch (const std::exception& error) {
            debugPrint(u"reading the API key failed: "_s + QString::fromUtf8(error.what()));
        }
    }(QPointer<CommonHomePageController>(this));
    runDetached(requestModelName(), u"reading the model name"_s);
}

}  // namespace velmora::app
