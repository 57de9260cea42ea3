/*
 * Holds the user texts in English and Chinese as ordered key/text tables and serves them to C++
 * and QML through AppLocalizations. Each instance is fixed to one QLocale. getUseLanguage reduces
 * that locale to "en" or "zh", falling back to "en"; lookup picks that language's table and scans
 * it for the key, and every typed accessor and QML property goes through lookup. Keys whose
 * accessors return std::optional come out as an invalid QVariant when missing, and the rest come
 * out as an empty string. Instances are made only by the delegate, and of returns whichever one
 * the shared LocalizationScope holds now.
 */
#include "app_locallizations.h"

#include "app_locallizations_delegate.h"

#include <velmora_config.h>

#include <QList>
#include <QPair>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

using TextTable = QList<QPair<QString, QString>>;
using LocalizedValues = QList<QPair<QString, TextTable>>;

// Built on first use, read-only afterwards; "en" first, then "zh", keys in the same order.
const LocalizedValues& localizedValues()
{
    // A function-local static: C++ builds it exactly once, on the first call, even when several
    // threads call at the same time, and every later call returns the same object.
    static const LocalizedValues values = [] {
        // The address is read once, when the tables are built, and spliced into both
        // jumpRegisterInfo texts: at the end of the English one and mid-sentence in the Chinese
        // one. fromUtf8 treats the config constant as UTF-8.
        const QString address = QString::fromUtf8(velmora::config::apiKeyPageAddress);
        // tableFor and lookup both scan from the front, so if a language code or a key appeared
        // twice, the first entry would win. A key missing from the "zh" table is not taken from
        // "en"; lookup then returns nullopt for it.
        return LocalizedValues{
            {u"en"_s, TextTable{
            {u"copyBtnTitle"_s, u"Copy"_s},
            {u"conversation"_s, u"Chat"_s},
            {u"sendmessage"_s, u"say something~"_s},
            {u"delete"_s, u"Delete conversation"_s},
            {u"iosDelete"_s, u"Delete"_s},
            {u"create"_s, u"New conversation"_s},
            {u"appname"_s, u"Velmora"_s},
            {u"fullAppName"_s, u"Velmora for ChatGPT"_s},
            {u"jumpRegisterInfo"_s, u"This App is a client powered by ChatGPT. We don't stored any third key in my database. So first step you should generate your api key from "_s + address},
            {u"enterKeyTips"_s, u"Please Enter Open AI API Key~"_s},
            {u"toGenerate"_s, u"Generate"_s},
            {u"confirm"_s, u"Confirm"_s},
            {u"copySuccess"_s, u"The content has been copied to the paste board"_s},
            {u"networking"_s, u"Waiting for CHAT GPT response ,Please try again later～"_s},
            {u"networkErrorTips"_s, u"Connecting server fail，Please ensure connected in a Open Ai available network"_s},
            {u"sendMessage"_s, u"Send Message"_s},
            {u"noConversationTips"_s, u"There is no chat session \n Try add it"_s},
            {u"historyUnavailableTitle"_s, u"Your conversations could not be opened"_s},
            {u"shortcutsTitle"_s, u"Keyboard shortcuts"_s},
            {u"shortcutNew"_s, u"New conversation"_s},
            {u"shortcutNext"_s, u"Next conversation"_s},
            {u"shortcutPrevious"_s, u"Previous conversation"_s},
            {u"shortcutCopyReply"_s, u"Copy the last reply"_s},
            {u"shortcutHelp"_s, u"Show these shortcuts"_s},
            {u"copyAsMarkdown"_s, u"Copy as Markdown"_s},
            {u"exportAsMarkdown"_s, u"Export as Markdown…"_s},
            {u"exportAsJson"_s, u"Export as JSON…"_s},
            {u"exportSpeakerUser"_s, u"User"_s},
            {u"exportSpeakerAssistant"_s, u"Assistant"_s},
            {u"exportSpeakerError"_s, u"%1 (error)"_s},
            {u"exportSaved"_s, u"Saved to %1"_s},
            {u"exportFailed"_s, u"Could not save %1: %2. Nothing was changed."_s},
            {u"exportConversationGone"_s, u"the conversation no longer exists"_s},
            {u"exportNotLocal"_s, u"only files on this computer can be written"_s},
            {u"exportTargetIsLink"_s, u"it is a symbolic link, and an export is never written through one"_s},
            {u"exportReplaceTitle"_s, u"Replace “%1”?"_s},
            {u"exportReplaceMessage"_s, u"A file of that name is already there. Replacing it overwrites what it holds."_s},
            {u"exportReplace"_s, u"Replace"_s},
            {u"save"_s, u"Save"_s},
            {u"cancel"_s, u"Cancel"_s},
            {u"shortcutSettings"_s, u"Open the settings"_s},
            {u"settingsTitle"_s, u"Settings"_s},
            {u"settingsAddress"_s, u"Service address"_s},
            {u"settingsAddressHint"_s, u"An https address, or http for a service on this computer (127.0.0.1, localhost). Empty: the default service."_s},
            {u"settingsAddressRefused"_s, u"This address cannot be used: it must start with https://, or with http:// for this computer (127.0.0.1, localhost), and have no user name, password or query. It was not saved."_s},
            {u"settingsAddressNotSaved"_s, u"The address could not be saved."_s},
            {u"settingsApiKey"_s, u"API key for this address"_s},
            {u"settingsApiKeyHint"_s, u"Kept in the system's credential store. A service on this computer may need none: leave it empty."_s},
            {u"settingsStreamReplies"_s, u"Show replies as they are written"_s},
            {u"settingsSave"_s, u"Save address and key"_s},
            {u"settingsSaved"_s, u"Saved. The next request goes to this service."_s},
            {u"settingsSavedForLater"_s, u"Saved. It takes effect once OPENAI_BASE_URL is unset."_s},
            {u"settingsEnvironmentWins"_s, u"OPENAI_BASE_URL is set, so requests go to %1 with your OpenAI API key (the one you change from the app icon), not with the key below. The address and key here take effect once it is unset."_s},
            {u"settingsEnvironmentRefused"_s, u"OPENAI_BASE_URL is set but cannot be used: it must start with https://, or with http:// for this computer, and have no user name, password or query. No request is sent until it is changed or unset."_s},
            {u"stopReply"_s, u"Stop"_s},
            {u"replyCutOff"_s, u"The connection ended before the reply was complete; the part that came is kept"_s},
            {u"shortcutFind"_s, u"Search the conversations"_s},
            {u"shortcutClearSearch"_s, u"Clear the search"_s},
            {u"searchPlaceholder"_s, u"Search"_s},
            {u"searchNoResults"_s, u"No conversation matches"_s},
            {u"historyUnavailableMessage"_s, u"%1\n\nNothing in that file has been changed. Until it can be opened, new conversations and messages could not be kept, so Velmora does not take them. Quit Velmora, move the file aside or restore it from a backup (velmora-history import), then start Velmora again."_s},
            {u"saveProblemNotice"_s, u"Your conversations cannot be saved right now. %1. Velmora keeps them while it is open and saves them as soon as it can write again (for a full disk, once there is space)."_s},
            {u"renameConversation"_s, u"Rename…"_s},
            {u"renameTitle"_s, u"Rename conversation"_s},
            {u"renameMessage"_s, u"Leave it empty to go back to the usual label."_s},
            {u"rename"_s, u"Rename"_s},
            {u"shortcutRename"_s, u"Rename the conversation"_s},
            {u"shortcutRegenerate"_s, u"Ask for the last reply again"_s},
            {u"shortcutDeleteLast"_s, u"Delete the last message"_s},
            {u"shortcutEditLast"_s, u"Edit your last message (in an empty message field)"_s},
            {u"instructionsTitle"_s, u"Instructions"_s},
            {u"instructionsMessage"_s, u"Sent ahead of this conversation with every message."_s},
            {u"instructionsPlaceholder"_s, u"For example: Answer briefly, in English."_s},
            {u"instructionsPresets"_s, u"Presets"_s},
            {u"settingsDefaultInstructions"_s, u"Instructions for new conversations"_s},
            {u"settingsPresets"_s, u"Instruction presets"_s},
            {u"settingsPresetName"_s, u"Preset name"_s},
            {u"settingsPresetRemove"_s, u"Delete"_s},
            {u"settingsPresetAdd"_s, u"Add preset"_s},
            {u"settingsPresetNew"_s, u"Preset %1"_s},
            {u"reasoningTitle"_s, u"Reasoning"_s},
            {u"tokenUsage"_s, u"%1 prompt tokens · %2 completion tokens"_s},
            {u"settingsShowTokenUsage"_s, u"Show token usage"_s},
            {u"settingsNameConversations"_s, u"Name new conversations automatically"_s},
            {u"messageEdit"_s, u"Edit"_s},
            {u"messageRegenerate"_s, u"Regenerate"_s},
            {u"messageDelete"_s, u"Delete"_s},
            {u"editAndAskAgain"_s, u"Edit and ask again"_s},
            {u"editingMessage"_s, u"Editing a message: the reply and everything after it will be asked for again"_s},
            {u"editConfirmationOne"_s, u"The message after it will be removed."_s},
            {u"editConfirmationMany"_s, u"The %1 messages after it will be removed."_s},
            {u"close"_s, u"Close"_s},
            {u"back"_s, u"Back"_s},
            {u"copyMessage"_s, u"Copy the message"_s},
            {u"copyCode"_s, u"Copy the code"_s},
            {u"replyOnItsWay"_s, u"A reply is on its way"_s},
            {u"replyArrived"_s, u"The reply has arrived"_s},
            {u"replyFailed"_s, u"The reply failed: %1"_s},
            {u"modelField"_s, u"Model"_s},
            {u"conversationList"_s, u"Conversations"_s},
            }},
            {u"zh"_s, TextTable{
            {u"copyBtnTitle"_s, u"复制"_s},
            {u"conversation"_s, u"会话"_s},
            {u"sendmessage"_s, u"说点什么吧~"_s},
            {u"delete"_s, u"删除当前会话"_s},
            {u"iosDelete"_s, u"删除"_s},
            {u"create"_s, u"新建会话"_s},
            {u"appname"_s, u"Velmora"_s},
            {u"fullAppName"_s, u"Velmora for ChatGPT"_s},
            {u"jumpRegisterInfo"_s, u"本应用是由ChatGPT提供支持的客户端。我们没有在我的数据库中存储任何第三方Api Key。所以第一步，你应该从"_s + address + u"生成你的Api密钥"_s},
            {u"enterKeyTips"_s, u"请输入Open AI API Key~"_s},
            {u"toGenerate"_s, u"去生成"_s},
            {u"confirm"_s, u"确定"_s},
            {u"copySuccess"_s, u"已复制内容到粘贴板"_s},
            {u"networking"_s, u"正在等待CHAT GPT响应内容请稍后再试～"_s},
            {u"networkErrorTips"_s, u"连接服务器失败，请确认已连接Open Ai 可用的网络"_s},
            {u"sendMessage"_s, u"发送消息"_s},
            {u"noConversationTips"_s, u"暂无聊天会话\n 去添加"_s},
            {u"historyUnavailableTitle"_s, u"无法打开你的会话记录"_s},
            {u"shortcutsTitle"_s, u"键盘快捷键"_s},
            {u"shortcutNew"_s, u"新建会话"_s},
            {u"shortcutNext"_s, u"下一个会话"_s},
            {u"shortcutPrevious"_s, u"上一个会话"_s},
            {u"shortcutCopyReply"_s, u"复制最后一条回复"_s},
            {u"shortcutHelp"_s, u"显示这些快捷键"_s},
            {u"copyAsMarkdown"_s, u"复制为 Markdown"_s},
            {u"exportAsMarkdown"_s, u"导出为 Markdown…"_s},
            {u"exportAsJson"_s, u"导出为 JSON…"_s},
            {u"exportSpeakerUser"_s, u"用户"_s},
            {u"exportSpeakerAssistant"_s, u"助手"_s},
            {u"exportSpeakerError"_s, u"%1（错误）"_s},
            {u"exportSaved"_s, u"已保存到 %1"_s},
            {u"exportFailed"_s, u"无法保存 %1：%2。没有任何改动。"_s},
            {u"exportConversationGone"_s, u"该会话已不存在"_s},
            {u"exportNotLocal"_s, u"只能写入本机上的文件"_s},
            {u"exportTargetIsLink"_s, u"它是一个符号链接，导出从不经由链接写入"_s},
            {u"exportReplaceTitle"_s, u"替换“%1”？"_s},
            {u"exportReplaceMessage"_s, u"该位置已有同名文件。替换会覆盖其中的内容。"_s},
            {u"exportReplace"_s, u"替换"_s},
            {u"save"_s, u"保存"_s},
            {u"cancel"_s, u"取消"_s},
            {u"shortcutSettings"_s, u"打开设置"_s},
            {u"settingsTitle"_s, u"设置"_s},
            {u"settingsAddress"_s, u"服务地址"_s},
            {u"settingsAddressHint"_s, u"https 地址，或本机服务（127.0.0.1、localhost）的 http 地址。留空：默认服务。"_s},
            {u"settingsAddressRefused"_s, u"无法使用此地址：它必须以 https:// 开头，本机（127.0.0.1、localhost）也可用 http://，且不能带用户名、密码或查询参数。地址未保存。"_s},
            {u"settingsAddressNotSaved"_s, u"无法保存该地址。"_s},
            {u"settingsApiKey"_s, u"此地址的 API Key"_s},
            {u"settingsApiKeyHint"_s, u"保存在系统的凭据存储中。本机服务可能不需要：留空即可。"_s},
            {u"settingsStreamReplies"_s, u"边生成边显示回复"_s},
            {u"settingsSave"_s, u"保存地址和密钥"_s},
            {u"settingsSaved"_s, u"已保存。下一次请求将发往此服务。"_s},
            {u"settingsSavedForLater"_s, u"已保存。取消 OPENAI_BASE_URL 后生效。"_s},
            {u"settingsEnvironmentWins"_s, u"已设置 OPENAI_BASE_URL，请求将发往 %1，并使用你的 OpenAI API Key（点击应用图标即可更改），而不是下方的 Key。此处的地址和 Key 在取消该变量后生效。"_s},
            {u"settingsEnvironmentRefused"_s, u"已设置 OPENAI_BASE_URL，但无法使用：它必须以 https:// 开头，本机也可用 http://，且不能带用户名、密码或查询参数。在修改或取消该变量之前，不会发送任何请求。"_s},
            {u"stopReply"_s, u"停止"_s},
            {u"replyCutOff"_s, u"连接在回复完成前中断，已保留收到的部分"_s},
            {u"shortcutFind"_s, u"搜索会话"_s},
            {u"shortcutClearSearch"_s, u"清除搜索"_s},
            {u"searchPlaceholder"_s, u"搜索"_s},
            {u"searchNoResults"_s, u"没有匹配的会话"_s},
            {u"historyUnavailableMessage"_s, u"%1\n\n该文件没有被改动。在它能够打开之前，新的会话和消息无法保存，因此 Velmora 暂不接受它们。请退出 Velmora，把该文件移到别处或用备份恢复（velmora-history import），然后重新启动 Velmora。"_s},
            {u"saveProblemNotice"_s, u"现在无法保存你的会话。%1。Velmora 在打开期间会保留它们，一旦能够再次写入（磁盘已满时，即有空间后）就会保存。"_s},
            {u"renameConversation"_s, u"重命名…"_s},
            {u"renameTitle"_s, u"重命名会话"_s},
            {u"renameMessage"_s, u"留空即恢复默认标签。"_s},
            {u"rename"_s, u"重命名"_s},
            {u"shortcutRename"_s, u"重命名当前会话"_s},
            {u"shortcutRegenerate"_s, u"重新生成最后一条回复"_s},
            {u"shortcutDeleteLast"_s, u"删除最后一条消息"_s},
            {u"shortcutEditLast"_s, u"编辑你的最后一条消息（消息输入框为空时）"_s},
            {u"instructionsTitle"_s, u"指令"_s},
            {u"instructionsMessage"_s, u"每次发送消息时都会先发送给服务。"_s},
            {u"instructionsPlaceholder"_s, u"例如：请用中文简要回答。"_s},
            {u"instructionsPresets"_s, u"预设"_s},
            {u"settingsDefaultInstructions"_s, u"新会话的指令"_s},
            {u"settingsPresets"_s, u"指令预设"_s},
            {u"settingsPresetName"_s, u"预设名称"_s},
            {u"settingsPresetRemove"_s, u"删除"_s},
            {u"settingsPresetAdd"_s, u"添加预设"_s},
            {u"settingsPresetNew"_s, u"预设 %1"_s},
            {u"reasoningTitle"_s, u"推理过程"_s},
            {u"tokenUsage"_s, u"提示 %1 tokens · 回复 %2 tokens"_s},
            {u"settingsShowTokenUsage"_s, u"显示 token 用量"_s},
            {u"settingsNameConversations"_s, u"自动为新会话命名"_s},
            {u"messageEdit"_s, u"编辑"_s},
            {u"messageRegenerate"_s, u"重新生成"_s},
            {u"messageDelete"_s, u"删除"_s},
            {u"editAndAskAgain"_s, u"编辑并重新提问"_s},
            {u"editingMessage"_s, u"正在编辑一条消息：其后的回复和消息将重新生成"_s},
            {u"editConfirmationOne"_s, u"其后的 1 条消息将被删除。"_s},
            {u"editConfirmationMany"_s, u"其后的 %1 条消息将被删除。"_s},
            {u"close"_s, u"关闭"_s},
            {u"back"_s, u"返回"_s},
            {u"copyMessage"_s, u"复制这条消息"_s},
            {u"copyCode"_s, u"复制代码"_s},
            {u"replyOnItsWay"_s, u"正在等待回复"_s},
            {u"replyArrived"_s, u"回复已到达"_s},
            {u"replyFailed"_s, u"回复失败：%1"_s},
            {u"modelField"_s, u"模型"_s},
            {u"conversationList"_s, u"会话列表"_s},
            }},
        };
    }();
    // tableFor hands out pointers into this object; they stay valid because the static is never
    // rebuilt.
    return values;
}

// A linear search over the language codes. It returns a pointer into the static tables, or nullptr
// for a code that has no table, such as "fr".
const TextTable* tableFor(const QString& language)
{
    for (const auto& [code, table] : localizedValues()) {
        if (code == language)
            return &table;
    }
    return nullptr;
}

}  // namespace

// locale_ is const, so an instance answers for one locale for its whole life. Following a locale
// change takes a new instance from the delegate, which LocalizationScope::load does.
AppLocalizations::AppLocalizations(QLocale locale, QObject* parent) : QObject(parent), locale_(std::move(locale)) {}

AppLocalizations* AppLocalizations::of(const QObject* context)
{
    // Every caller therefore gets what the process-wide scope holds at that moment. The answer
    // changes whenever the scope loads a new instance or resets, and it can be null.
    Q_UNUSED(context);  // one localization scope serves the whole window
    return LocalizationScope::instance().texts();
}

// These are the codes that have a table, in the same order as localizedValues. getUseLanguage and
// AppLocalizationsDelegate::isSupported both test membership here, so a language added to the
// tables must be added here too.
const QStringList& AppLocalizations::supportLocalizeList()
{
    static const QStringList list{u"en"_s, u"zh"_s};
    return list;
}

// QLocale already maps the withdrawn codes to their preferred values ("iw" reads as "he"). Neither
// "en" nor "zh" is on either side of any deprecated pair, so a table of our own would change no
// outcome here.
QString AppLocalizations::canonicalLanguageCode(const QLocale& locale)
{
    // Only the language part counts: script and territory are dropped, so zh_TW and zh_CN both
    // give "zh", and en_GB gives "en".
    return QLocale::languageToCode(locale.language());
}

QString AppLocalizations::getUseLanguage() const
{
    // The code is recomputed from locale_ on every call rather than stored.
    const QString code = canonicalLanguageCode(locale_);
    // Any other language falls back to English: a German locale gives "de", which is not listed,
    // so "en" is used.
    return supportLocalizeList().contains(code) ? code : u"en"_s;
}

// Finds the current language's table, then compares each key exactly and case-sensitively. With a
// Chinese locale, lookup(u"confirm") returns the Chinese text and lookup(u"Confirm") returns
// nullopt.
std::optional<QString> AppLocalizations::lookup(QStringView key) const
{
    const TextTable* table = tableFor(getUseLanguage());
    // This branch is taken only if supportLocalizeList names a code that has no table in
    // localizedValues.
    if (!table)
        return std::nullopt;
    for (const auto& [name, text] : *table) {
        if (name == key)
            return text;
    }
    return std::nullopt;
}

QVariant AppLocalizations::toValue(const std::optional<QString>& text)
{
    // An empty optional becomes an invalid QVariant, which QML reads as undefined. A present text
    // becomes a string variant, even when it is empty.
    return text ? QVariant(*text) : QVariant();
}

// Unlike the typed accessors, this takes its key at run time, so QML can reach any key, "delete"
// included.
QVariant AppLocalizations::text(const QString& key) const
{
    // These are the five keys whose accessors return std::optional. Only they stay undefined when
    // missing, in line with their QVariant properties.
    static const QStringList absentWhenMissing{u"copyBtnTitle"_s, u"conversation"_s, u"sendmessage"_s,
                                               u"delete"_s, u"create"_s};
    const auto found = lookup(key);
    if (found)
        return *found;
    // Any other missing key, including an unknown one such as "nope", comes back as an empty
    // string. text("delete") with an English locale returns "Delete conversation".
    return absentWhenMissing.contains(key) ? QVariant() : QVariant(QString());
}

// These five return std::optional so a missing text stays distinct from an empty one. The
// copyBtnTitle, conversation, sendmessage, deleteText and create properties pass them through
// toValue.
std::optional<QString> AppLocalizations::copyBtnTitle() const { return lookup(u"copyBtnTitle"); }
std::optional<QString> AppLocalizations::conversation() const { return lookup(u"conversation"); }
std::optional<QString> AppLocalizations::sendmessage() const { return lookup(u"sendmessage"); }
std::optional<QString> AppLocalizations::delete_() const { return lookup(u"delete"); }
// From here on, lookupOrEmpty turns a missing text into an empty QString, so callers cannot tell
// an absent text from an empty one.
QString AppLocalizations::iosDelete() const { return lookupOrEmpty(u"iosDelete"); }
std::optional<QString> AppLocalizations::create() const { return lookup(u"create"); }
// In both tables the app name is the same text, so it does not change with the language.
QString AppLocalizations::appname() const { return lookupOrEmpty(u"appname"); }
QString AppLocalizations::historyUnavailableTitle() const { return lookupOrEmpty(u"historyUnavailableTitle"); }
QString AppLocalizations::historyUnavailableMessage() const { return lookupOrEmpty(u"historyUnavailableMessage"); }
QString AppLocalizations::fullAppName() const { return lookupOrEmpty(u"fullAppName"); }
// The text already holds the config address from the moment the tables were built. It has no %1,
// so no .arg() call is needed.
QString AppLocalizations::jumpRegisterInfo() const { return lookupOrEmpty(u"jumpRegisterInfo"); }
QString AppLocalizations::enterKeyTips() const { return lookupOrEmpty(u"enterKeyTips"); }
QString AppLocalizations::toGenerate() const { return lookupOrEmpty(u"toGenerate"); }
QString AppLocalizations::confirm() const { return lookupOrEmpty(u"confirm"); }
QString AppLocalizations::copySuccess() const { return lookupOrEmpty(u"copySuccess"); }
// Unlike exportSaved or replyFailed, this text has no placeholder.
QString AppLocalizations::networking() const { return lookupOrEmpty(u"networking"); }
QString AppLocalizations::networkErrorTips() const { return lookupOrEmpty(u"networkErrorTips"); }
QString AppLocalizations::sendMessage() const { return lookupOrEmpty(u"sendMessage"); }
// The text contains a newline, so it shows on two lines wherever line breaks are rendered.
QString AppLocalizations::noConversationTips() const { return lookupOrEmpty(u"noConversationTips"); }

}  // namespace velmora::app
