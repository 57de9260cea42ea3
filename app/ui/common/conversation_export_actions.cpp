/*
 * Runs the actions a conversation row offers. The actions and their labels come from one table,
 * looked up in ScreenTexts at call time. They are started from a native context menu
 * (showContextMenu, then offerMenu) or directly (run), and runOn carries each one out. Copying
 * happens at once. Renaming and exporting emit a request map that the view answers with a dialog,
 * and the view then calls rename, save or replace. save and replace share write, which finds the
 * conversation again by uuid, checks the target path and reports the outcome in a toast.
 * Conversations are found through the home controller, which may be unset.
 */
#include "conversation_export_actions.h"

#include "conversation_export.h"
#include "conversation_markdown.h"
#include "copy_to_clipboard.h"
#include "debug_print.h"
#include "detached_task.h"
#include "platform_channels.h"
#include "screen_texts.h"

#include <toast_controller.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// Pairs an action with the ScreenTexts key of its label.
struct ActionText {
    ConversationExportActions::Action action;
    const char16_t* key;
};

// The order here is the order the actions property and the context menu show.
constexpr ActionText actionTexts[] = {
    {ConversationExportActions::CopyMarkdown, u"copyAsMarkdown"},
    {ConversationExportActions::ExportMarkdown, u"exportAsMarkdown"},
    {ConversationExportActions::ExportJson, u"exportAsJson"},
    {ConversationExportActions::Rename, u"renameConversation"},
};

// Looked up on each call, so labels follow a change of language.
QString text(const char16_t* key)
{
    return ScreenTexts::instance().text(QString::fromUtf16(key));
}

// Saves "<conversation> <row + 1>.md" (or .json) in the documents folder, the home folder where
// there is none.
QVariantMap saveRequest(const QString& uuid, int row, int action)
{
    // Falls back to the home folder when the documents location is empty or does not exist.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const bool json = action == ConversationExportActions::ExportJson;
    const QString suffix = json ? u"json"_s : u"md"_s;
    // Rows are zero-based, so the row at index 2 exported as JSON suggests "<conversation word>
    // 3.json".
    const QString name = ScreenTexts::instance().conversation() + u" "_s + QString::number(row + 1) + u"."_s + suffix;
    return {{u"uuid"_s, uuid},
            {u"action"_s, action},
            {u"title"_s, text(json ? u"exportAsJson" : u"exportAsMarkdown")},
            {u"acceptLabel"_s, text(u"save")},
            {u"rejectLabel"_s, text(u"cancel")},
            {u"nameFilters"_s, QStringList{json ? u"JSON (*.json)"_s : u"Markdown (*.md)"_s}},
            {u"defaultSuffix"_s, suffix},
            {u"folder"_s, QUrl::fromLocalFile(folder)},
            {u"file"_s, QUrl::fromLocalFile(QDir(folder).filePath(name))}};
}

}  // namespace

ConversationExportActions::ConversationExportActions(QObject* parent) : QObject(parent)
{
    // Labels come from ScreenTexts, so its change is announced as a change of actions.
    connect(&ScreenTexts::instance(), &ScreenTexts::changed, this, &ConversationExportActions::actionsChanged);
}

void ConversationExportActions::setHomeController(CommonHomePageController* home)
{
    // Setting the same controller again emits nothing.
    if (home_ == home)
        return;
    home_ = home;
    emit homeControllerChanged();
}

QVariantList ConversationExportActions::actions() const
{
    QVariantList list;
    for (const ActionText& entry : actionTexts)
        list.append(QVariantMap{{u"action"_s, int(entry.action)}, {u"label"_s, text(entry.key)}});
    return list;
}

QString ConversationExportActions::markdownOf(const ConversationPageController& conversation)
{
    return history::conversationMarkdown(conversation.messages.items(),
                                         {text(u"exportSpeakerUser"), text(u"exportSpeakerAssistant"),
                                          text(u"exportSpeakerError"), text(u"reasoningTitle"),
                                          text(u"instructionsTitle")},
                                         conversation.details());
}

void ConversationExportActions::showContextMenu(int row, qreal x, qreal y)
{
    // With no home controller, or no conversation at that row, no menu is shown.
    const ConversationPageController* conversation = home_ ? home_->conversationAt(row) : nullptr;
    if (conversation)
        runDetached(offerMenu(conversation->uuid(), row, x, y), u"the conversation's context menu"_s);
}

QCoro::Task<> ConversationExportActions::offerMenu(QString uuid, int row, qreal x, qreal y)
{
    // Each item's id is the action's enum value, so the chosen id goes straight to runOn.
    ValueList items;
    for (const ActionText& entry : actionTexts)
        items.push_back(channels::argumentsOf("id", int(entry.action), "label", text(entry.key)));
    // The object may be destroyed while the menu awaits, so it is reached only through this
    // guarded pointer afterwards.
    QPointer<ConversationExportActions> self(this);
    const std::optional<qint64> chosen = co_await channels::context_menu::show(std::move(items), x, y);
    // The page, or the conversation, may have gone while the menu was open.
    if (!self || !chosen)
        co_return;
    // Found again by uuid rather than row, because rows may have shifted while the menu was open;
    // row is used only for the suggested file name.
    if (const ConversationPageController* conversation = self->conversationWithUuid(uuid))
        self->runOn(*conversation, row, int(*chosen));
}

void ConversationExportActions::run(int row, int action)
{
    if (const ConversationPageController* conversation = home_ ? home_->conversationAt(row) : nullptr)
        runOn(*conversation, row, action);
}

void ConversationExportActions::runOn(const ConversationPageController& conversation, int row, int action)
{
    // A value that matches no action falls through and does nothing.
    switch (action) {
    case Rename:
        emit renameRequested({{u"uuid"_s, conversation.uuid()},
                              {u"name"_s, conversation.name()},
                              {u"title"_s, text(u"renameTitle")},
                              {u"message"_s, text(u"renameMessage")},
                              {u"acceptLabel"_s, text(u"rename")},
                              {u"rejectLabel"_s, text(u"cancel")}});
        return;
    case CopyMarkdown:
        copyToClipboardWithToast(markdownOf(conversation));
        return;
    case ExportMarkdown:
    case ExportJson:
        // The view answers with save(), using the uuid and action carried in the request.
        emit saveRequested(saveRequest(conversation.uuid(), row, action));
        return;
    }
}

bool ConversationExportActions::save(const QString& uuid, int action, const QUrl& file)
{
    return write(uuid, action, file, false);
}

bool ConversationExportActions::replace(const QString& uuid, int action, const QUrl& file)
{
    return write(uuid, action, file, true);
}

// Checks run in order: conversation gone, target not local, target a symbolic link, file already
// there (unless replacing); the first that applies decides the outcome.
bool ConversationExportActions::write(const QString& uuid, int action, const QUrl& file, bool replacing)
{
    // The dialog's own implementation answers a typed name as a bare path, without "file:".
    const QString path = file.isLocalFile() ? file.toLocalFile()
                         : file.scheme().isEmpty() && QDir::isAbsolutePath(file.path()) ? file.path()
                                                                                       : QString();
    const ConversationPageController* conversation = conversationWithUuid(uuid);
    // Holds the reason shown in the failure toast; left empty, the write succeeded.
    std::optional<QString> problem;
    if (!conversation) {
        problem = text(u"exportConversationGone");
    } else if (path.isEmpty()) {
        problem = text(u"exportNotLocal");
    } else if (history::isSymbolicLink(path)) {
        problem = text(u"exportTargetIsLink");
    } else if (!replacing && QFileInfo::exists(path)) {
        // No toast here: the view asks the user and, on acceptance, calls replace(), which skips
        // this check.
        emit replaceRequested({{u"uuid"_s, uuid},
                               {u"action"_s, action},
                               {u"file"_s, QUrl::fromLocalFile(path)},
                               {u"title"_s, text(u"exportReplaceTitle").arg(QFileInfo(path).fileName())},
                               {u"message"_s, text(u"exportReplaceMessage")},
                               {u"acceptLabel"_s, text(u"exportReplace")},
                               {u"rejectLabel"_s, text(u"cancel")}});
        return false;
    } else {
        // writePrivateFile yields a problem only on failure; JSON comes from conversationJson,
        // Markdown from markdownOf encoded as UTF-8.
        problem = history::writePrivateFile(path, action == ExportJson
                                                      ? history::conversationJson(uuid, conversation->messages.items(), conversation->details())
                                                      : markdownOf(*conversation).toUtf8());
    }
    // When no local path could be made, the toast names the URL as the user gave it.
    const QString shown = path.isEmpty() ? file.toDisplayString() : path;
    if (problem) {
        debugPrint(u"export of "_s + uuid + u" to "_s + shown + u" failed: "_s + *problem);
        toast::ToastController::instance()->show(text(u"exportFailed").arg(shown, *problem));
        return false;
    }
    toast::ToastController::instance()->show(text(u"exportSaved").arg(shown));
    return true;
}

// Renaming needs a non-const conversation, so it is looked up on home_ directly instead of through
// conversationWithUuid.
void ConversationExportActions::rename(const QString& uuid, const QString& name)
{
    // The conversation may have gone while the dialog was open.
    if (ConversationPageController* conversation = home_ ? home_->conversationWithUuid(uuid) : nullptr)
        home_->renameConversation(*conversation, name);
}

// Null when there is no home controller or no conversation with that uuid.
const ConversationPageController* ConversationExportActions::conversationWithUuid(const QString& uuid) const
{
    return home_ ? home_->conversationWithUuid(uuid) : nullptr;
}

}  // namespace velmora::app
