/*
 * Gives the shortcut help list as maps of key text and action text, and the list is re-announced
 * when the screen texts change. It also copies the selected conversation's latest finished reply.
 * The home controller is held through a QPointer, so once that controller is destroyed it reads as
 * null and the copy reports false.
 */
#include "desktop_shortcuts.h"

#include "app_locallizations.h"
#include "copy_to_clipboard.h"
#include "screen_texts.h"

#include <QKeySequence>
#include <QVariantMap>

namespace velmora::app {

using namespace Qt::StringLiterals;

DesktopShortcuts::DesktopShortcuts(QObject* parent) : QObject(parent)
{
    // The action texts come from ScreenTexts, so a text change re-emits the list.
    connect(&ScreenTexts::instance(), &ScreenTexts::changed, this, &DesktopShortcuts::listChanged);
}

void DesktopShortcuts::setHomeController(CommonHomePageController* home)
{
    if (home_ == home)
        return;
    home_ = home;
    emit homeControllerChanged();
}

QVariantList DesktopShortcuts::list() const
{
    const auto keys = [](std::initializer_list<QKeySequence> sequences) {
        QStringList texts;
        for (const QKeySequence& sequence : sequences)
            texts.append(sequence.toString(QKeySequence::NativeText));
        // Sequences whose native text is identical are shown once, so a standard key that prints
        // the same as its explicit fallback is not listed twice.
        texts.removeDuplicates();
        return texts.join(u"  /  "_s);
    };
    const ScreenTexts& texts = ScreenTexts::instance();
    const auto entry = [](const QString& sequences, const QString& action) {
        return QVariantMap{{u"keys"_s, sequences}, {u"action"_s, action}};
    };
    return {
        entry(keys({QKeySequence(QKeySequence::New)}), texts.text(u"shortcutNew"_s)),
        entry(keys({QKeySequence(QKeySequence::NextChild), QKeySequence(u"Ctrl+PgDown"_s)}),
              texts.text(u"shortcutNext"_s)),
        entry(keys({QKeySequence(QKeySequence::PreviousChild), QKeySequence(u"Ctrl+PgUp"_s)}),
              texts.text(u"shortcutPrevious"_s)),
        entry(keys({QKeySequence(u"Ctrl+Shift+C"_s)}), texts.text(u"shortcutCopyReply"_s)),
        entry(keys({QKeySequence(u"Ctrl+,"_s)}), texts.text(u"shortcutSettings"_s)),
        entry(keys({QKeySequence(Qt::Key_F2)}), texts.text(u"shortcutRename"_s)),
        entry(keys({QKeySequence(QKeySequence::Find)}), texts.text(u"shortcutFind"_s)),
        entry(keys({QKeySequence(Qt::Key_Escape)}), texts.text(u"shortcutClearSearch"_s)),
        entry(keys({QKeySequence(QKeySequence::HelpContents)}), texts.text(u"shortcutHelp"_s)),
    };
}

bool DesktopShortcuts::copyLastReply()
{
    // A missing controller, or a null conversation for the current index, ends with false.
    const ConversationPageController* conversation = home_ ? home_->conversationAt(home_->currentIndex.value()) : nullptr;
    if (!conversation)
        return false;
    const QList<Message>& messages = conversation->messages.items();
    // Walks from the newest message backwards and takes the first one that is not the user's, is
    // not loading and has content. For user, reply, user, loading reply it copies the first reply.
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (!message->isUser() && message->status != MessageStatus::loading && message->content) {
            copyToClipboardWithToast(*message->content);
            return true;
        }
    }
    return false;
}

}  // namespace velmora::app
