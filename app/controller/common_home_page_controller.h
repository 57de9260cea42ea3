#pragma once

#include "conversation_page_controller.h"

#include <controller.h>
#include <observable.h>
#include <observable_list.h>
#include <record_store.h>
#include <value.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace velmora::app {

template <typename T>
using ConversationList = state::ObservableList<std::shared_ptr<T>>;

// The one central state holder: the running layout's conversations and the selection, the API
// key, the model name and the chat client's busy flag. Registered once by the home page; every
// other screen and the chat client find it in the state registry.
class CommonHomePageController : public state::Controller {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the home page creates and registers the home controller")
    Q_PROPERTY(int currentIndex READ currentIndexValue WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(velmora::state::ObservableListModel* macOSConversationList READ macOSConversationListModel CONSTANT)
    Q_PROPERTY(velmora::state::ObservableListModel* iOSConversationList READ iOSConversationListModel CONSTANT)
    // The running layout's list.
    Q_PROPERTY(velmora::state::ObservableListModel* conversationList READ conversationListModel CONSTANT)
    Q_PROPERTY(QString apiKey READ apiKeyValue NOTIFY apiKeyChanged)
    Q_PROPERTY(QString modelName READ modelNameValue WRITE setModelName NOTIFY modelNameChanged)
    Q_PROPERTY(bool isRequesting READ isRequestingValue NOTIFY isRequestingChanged)
    // The API-key field's text (keyTextController).
    Q_PROPERTY(QString keyText READ keyTextValue NOTIFY keyTextChanged)
    Q_PROPERTY(QString apiKeyPageAddress READ apiKeyPageAddress CONSTANT)
public:
    static constexpr const char* apiKeyPreference = "K_OpenAI_Api_key";
    static constexpr const char* modelPreference = "K_OpenAI_Model_key";
    static constexpr const char* defaultModelName = "gpt-3.5-turbo";
    static constexpr const char* historyBoxName = "history_list";

    // `context` is where the home page sits; the dialogs open over it.
    explicit CommonHomePageController(QObject* context = nullptr);
    ~CommonHomePageController() override;

    state::Observable<int> currentIndex{0};
    ConversationList<MacOSConversationPageController> macOSConversationList;
    ConversationList<IOSConversationPageController> iOSConversationList;
    state::Observable<QString> apiKey;
    state::Observable<QString> modelName{QString::fromLatin1(defaultModelName)};
    state::Observable<bool> isRequesting{false};
    QPointer<QObject> context;
    state::Observable<QString> keyTextController;

    void onInit() override;

    // Both complete with what the preferences hold (absent when nothing) and fail as they fail.
    QCoro::Task<std::optional<QString>> requestApiKey();
    QCoro::Task<std::optional<QString>> requestModelName();

    Q_INVOKABLE bool checkHaveApiKey() const;
    // Asks the running layout's screens to open their API-key dialog.
    Q_INVOKABLE void showCheckKeyDialog();

    // The new conversation's position; its empty message list is stored without waiting.
    Q_INVOKABLE int addConversation();
    Q_INVOKABLE void removeCurrentConversation();
    // The conversation at `index` of the running layout's list, or null.
    Q_INVOKABLE velmora::app::ConversationPageController* conversationAt(int index) const;
    int conversationCount() const;
    // The running layout's list as a model.
    state::ObservableListModel* conversationListModel();

    // Complete once the write or erase has been started, not once it is done.
    QCoro::Task<> saveConversationToDb(QString uuid, ValueList list);
    QCoro::Task<> removeConversationFromDb(QString uuid);
    // Loads the stored conversations into the running layout's list, last key first. Conversations
    // made while it ran stay, in front of the loaded ones.
    QCoro::Task<> getAllConvertsationHistory();

    // The API-key field: every change and a submit set the key and save it.
    Q_INVOKABLE void updateKeyText(const QString& text);
    Q_INVOKABLE void submitKeyText(const QString& text);
    // The dialogs' "toGenerate" action: the desktop opens the page in the browser (the dialog
    // stays); the phone asks the URL opener and closes its dialog once the page is open.
    Q_INVOKABLE void toGenerate();
    QCoro::Task<> launchApiKeyPageOnPhone();
    bool openApiKeyPageOnDesktop();

    // The home page's start: asks for the key (opening the dialog when none is stored) and the
    // model name, waiting for neither.
    Q_INVOKABLE void requestSettings();

    QString apiKeyPageAddress() const;
    // The desktop URL opener; tests replace it.
    QString urlOpenerCommand = QStringLiteral("xdg-open");

signals:
    void currentIndexChanged();
    void apiKeyChanged();
    void modelNameChanged();
    void isRequestingChanged();
    void keyTextChanged();
    // The running layout's screens open (or close) their API-key dialog over `context`.
    void keyDialogRequested();
    void keyDialogCloseRequested();
    // The phone's "toGenerate" could not open the page; the dialog stays open.
    void apiKeyPageLaunchFailed(const QString& error);

private:
    void _showIosDialog();
    QCoro::Task<store::RecordBox> historyBox();

    int currentIndexValue() const { return currentIndex.value(); }
    void setCurrentIndex(int index) { currentIndex.set(index); }
    QString apiKeyValue() const { return apiKey.value(); }
    QString modelNameValue() const { return modelName.value(); }
    void setModelName(const QString& name) { modelName.set(name); }
    bool isRequestingValue() const { return isRequesting.value(); }
    QString keyTextValue() const { return keyTextController.value(); }
    state::ObservableListModel* macOSConversationListModel() { return &macOSConversationList; }
    state::ObservableListModel* iOSConversationListModel() { return &iOSConversationList; }

    std::optional<store::RecordBox> historyBox_;
};

}  // namespace velmora::app
