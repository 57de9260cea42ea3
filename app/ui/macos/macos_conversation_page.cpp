/*
 * Desktop conversation page state. It seeds the model field from the home controller and turns
 * Return in the message field into a submit. It writes the conversation to the store on every
 * change of its messages until dispose cancels that. Suggestions are filtered by the typed text
 * only after an edit; focusing the field switches back to the unfiltered list.
 */
#include "macos_conversation_page.h"

#include "debug_print.h"
#include "model_catalog.h"
#include "preference_keys.h"
#include "share_preferences_util.h"

namespace velmora::app {

using namespace Qt::StringLiterals;

MacOSConversationPageState::MacOSConversationPageState(std::shared_ptr<MacOSConversationPageController> controller,
                                                       std::shared_ptr<CommonHomePageController> home,
                                                       bool madeInBackground, QObject* parent)
    : ConversationPageState(std::move(controller), std::move(home), parent), madeInBackground_(madeInBackground)
{
    // Without a home controller the model field starts empty.
    if (this->home())
        modelText_ = this->home()->modelName.value();
    // Until dispose cancels it, every change of the messages calls saveConversation.
    subscription_ = conversation()->messages.listen(this, [this] { saveConversation(); });
    connect(&ModelCatalog::instance(), &ModelCatalog::idsChanged, this, &MacOSConversationPageState::modelSuggestionsChanged);
}

MacOSConversationPageState::~MacOSConversationPageState()
{
    dispose();
}

void MacOSConversationPageState::dispose()
{
    // attached_ lets dispose run only once, whether the home page calls it or the destructor does.
    if (!attached_)
        return;
    attached_ = false;
    debugPrint(u"MacOSConversationPage dispose "_s + uuid());
    subscription_.cancel();
    // The controller's own listeners go with the page; its messages stay as they are.
    QObject::disconnect(conversation().get(), nullptr, nullptr, nullptr);
}

void MacOSConversationPageState::setModelText(const QString& text)
{
    if (modelText_ == text)
        return;
    modelText_ = text;
    // Any edit switches the suggestions to filtered; wantModelSuggestions switches them back.
    filterSuggestions_ = true;
    emit modelTextChanged();
    emit modelSuggestionsChanged();
    if (home())
        home()->modelName.set(text);
    SharePreferencesUtil::saveData(QString::fromLatin1(preferences::modelKey), text);
}

QStringList MacOSConversationPageState::modelSuggestions() const
{
    return ModelCatalog::suggestionsFor(ModelCatalog::instance().ids(), filterSuggestions_ ? modelText_ : QString());
}

void MacOSConversationPageState::wantModelSuggestions()
{
    filterSuggestions_ = false;
    emit modelSuggestionsChanged();
    ModelCatalog::instance().want();
}

bool MacOSConversationPageState::isSubmitKey(int key)
{
    return key == Qt::Key_Return;
}

bool MacOSConversationPageState::handleKeyPress(int key)
{
    if (!isSubmitKey(key))
        return false;
    submitMessage();
    return true;
}

void MacOSConversationPageState::saveConversation()
{
    debugPrint(u"textList change handle"_s);
    // Without a home controller nothing is stored.
    if (home())
        home()->storeConversation(*conversation());
}

}  // namespace velmora::app
