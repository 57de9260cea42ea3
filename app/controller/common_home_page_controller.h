#pragma once

#include "chosen_service.h"
#include "chat_request.h"
#include "conversation_page_controller.h"
#include "preference_keys.h"

#include <controller.h>
#include <observable.h>
#include <observable_list.h>
#include <record_store.h>
#include <value.h>

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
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
    // Why the stored conversations could not be opened; empty while they can.
    Q_PROPERTY(QString historyProblem READ historyProblemValue NOTIFY historyProblemChanged)
    // Why the last write of the history failed (the store's reason, naming its file); empty once
    // everything that failed has been written.
    Q_PROPERTY(QString saveProblem READ saveProblemValue NOTIFY saveProblemChanged)
public:
    // `context` is where the home page sits; the dialogs open over it.
    explicit CommonHomePageController(QObject* context = nullptr);
    ~CommonHomePageController() override;

    state::Observable<int> currentIndex{0};
    ConversationList<MacOSConversationPageController> macOSConversationList;
    ConversationList<IOSConversationPageController> iOSConversationList;
    state::Observable<QString> apiKey;
    state::Observable<QString> modelName{QString::fromLatin1(preferences::defaultModelName)};
    state::Observable<bool> isRequesting{false};
    state::Observable<QString> replyText;
    // A reasoning model's thinking so far, beside replyText.
    state::Observable<QString> replyReasoning;
    // The request out, if any.
    QPointer<ChatRequest> activeRequest;
    QPointer<QObject> context;
    state::Observable<QString> keyTextController;
    // Set when the history box cannot be opened: nothing could be kept, so creating and sending
    // are refused and the screens say why.
    state::Observable<QString> historyProblem;
    // A conversation whose write or erase (of its messages or of its details) failed is kept here
    // and tried again, first after this long, then each time as long again (up to a minute), and
    // at once after any write that succeeds; set when saveProblem is.
    state::Observable<QString> saveProblem;
    std::chrono::milliseconds saveRetryInterval{2000};

    void onInit() override;

    // Both complete with what the preferences hold (absent when nothing) and fail as they fail.
    // The key is the chosen service's, asked for first.
    QCoro::Task<std::optional<QString>> requestApiKey();
    QCoro::Task<std::optional<QString>> requestModelName();

    // A key is there, or the chosen service takes none.
    Q_INVOKABLE bool checkHaveApiKey() const;
    bool keyOptional() const { return service_.keyOptional(); }
    // The service address apiKey was read for; requests carry it, and go nowhere else.
    QString keyAddress() const { return service_.address; }
    // After the settings changed the service: the new service and its key take the old ones'
    // place together. When the new key's credential name is knownCredential, knownKey is used
    // instead of reading it again.
    QCoro::Task<> reloadService(QString knownCredential = {}, QString knownKey = {});
    // Ends the request out at once, if any.
    Q_INVOKABLE void stopRequest();
    // Asks the running layout's screens to open their API-key dialog.
    Q_INVOKABLE void showCheckKeyDialog();

    // The new conversation's position; its empty message list is stored without waiting. -1, and
    // the screens are told why, while the history cannot be kept.
    Q_INVOKABLE int addConversation();
    // False, and the screens are told why, while the history cannot be kept.
    bool historyUsable();
    Q_INVOKABLE void removeCurrentConversation();
    // The conversation at `index` of the running layout's list, or null.
    Q_INVOKABLE velmora::app::ConversationPageController* conversationAt(int index) const;
    int conversationCount() const;
    ConversationPageController* conversationWithUuid(const QString& uuid) const;
    // The running layout's list as a model.
    state::ObservableListModel* conversationListModel();

    // Sets the conversation's name (blanks run together to one space, outer ones dropped) and
    // stores it; the empty name clears it.
    void renameConversation(ConversationPageController& conversation, const QString& name);
    // Sets and stores a conversation's details; stored only when they changed.
    void changeDetails(ConversationPageController& conversation, ConversationDetails details);

    // Writes the conversation's messages as they are now, without waiting for the write.
    void storeConversation(const ConversationPageController& conversation);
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
    void replyTextChanged();
    void replyReasoningChanged();
    void keyTextChanged();
    void historyProblemChanged();
    void saveProblemChanged();
    // The running layout's screens show why the history cannot be kept.
    void historyProblemShown();
    // The running layout's screens open (or close) their API-key dialog over `context`.
    void keyDialogRequested();
    void keyDialogCloseRequested();
    // The phone's "toGenerate" could not open the page; the dialog stays open.
    void apiKeyPageLaunchFailed(const QString& error);

private:
    void _showIosDialog();
    // The service and its key, set as one.
    void useService(const ChosenService& service, const QString& key);
    // Runs `apply` on the running layout's list: the one place that tells the layouts apart.
    template <typename Apply>
    decltype(auto) withRunningList(Apply&& apply);
    template <typename Apply>
    decltype(auto) withRunningList(Apply&& apply) const;
    QCoro::Task<store::RecordBox> historyBox();
    QCoro::Task<store::RecordBox> detailsBox();
    // The handle of a box, kept in `kept` once it has been asked for.
    QCoro::Task<store::RecordBox> keptBox(std::optional<store::RecordBox> CommonHomePageController::*kept, QString name);
    // The details box has been opened, or has files from an earlier run: until then no details
    // were ever kept, and none are read or erased.
    bool detailsInUse() const;
    // Every stored conversation's details, by key; none while the box is not in use.
    QCoro::Task<QHash<QString, ConversationDetails>> storedDetails();
    // Writes `details` under `uuid`, or erases them when empty.
    QCoro::Task<> storeDetails(QString uuid, ConversationDetails details);
    // A conversation of the running layout's kind.
    std::shared_ptr<ConversationPageController> makeConversation(QString uuid, QList<Message> messages);

    int currentIndexValue() const { return currentIndex.value(); }
    void setCurrentIndex(int index) { currentIndex.set(index); }
    QString apiKeyValue() const { return apiKey.value(); }
    QString modelNameValue() const { return modelName.value(); }
    void setModelName(const QString& name) { modelName.set(name); }
    bool isRequestingValue() const { return isRequesting.value(); }
    QString keyTextValue() const { return keyTextController.value(); }
    QString historyProblemValue() const { return historyProblem.value(); }
    state::ObservableListModel* macOSConversationListModel() { return &macOSConversationList; }
    state::ObservableListModel* iOSConversationListModel() { return &iOSConversationList; }

    // Writes `messages` under `uuid` (erases it without), on a box of its own the task keeps,
    // and tells the controller, if it is still there, how that went.
    static QCoro::Task<> writeNoted(QPointer<CommonHomePageController> self, store::RecordBox box, QString uuid,
                                    std::optional<ValueList> messages);
    // What was written under a conversation's key: its messages, their erase, or its details.
    enum class Unsaved { Messages, Erase, Details };
    // What the store said of that write of `uuid`.
    void noteWrite(const QString& uuid, Unsaved write, const std::optional<QString>& failure);
    void retryUnsaved();
    QString saveProblemValue() const { return saveProblem.value(); }

    std::optional<store::RecordBox> historyBox_;
    std::optional<store::RecordBox> detailsBox_;
    // The conversations whose last write failed (false) or whose erase did (true).
    QHash<QString, bool> unsaved_;
    // The conversations whose details' last write or erase failed.
    QSet<QString> unsavedDetails_;
    QTimer saveRetry_;
    std::chrono::milliseconds retryDelay_{0};
    ChosenService service_;
};

}  // namespace velmora::app
