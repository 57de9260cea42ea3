/*
 * Backs the settings page: the edited address and key text, three switches, and the texts shown.
 * Switches are written the moment they flip; the address and key wait for save(). load() and
 * save() set busy_ and run coroutines (loadSaved, saveChecked) that hold a QPointer and check
 * after each await that the page still exists before touching it. saveChecked has the plug-in
 * check the address, writes the key under that address's credential name, writes or removes the
 * address, then reloads the home controller's service and resets ModelCatalog.
 */
#include "settings_page_state.h"

#include "common_home_page_controller.h"
#include "debug_print.h"
#include "detached_task.h"
#include "model_catalog.h"
#include "preference_keys.h"
#include "preferences_store.h"
#include "screen_texts.h"
#include "share_preferences_util.h"

#include <corvane.h>
#include <registry.h>

#include <QPointer>

#include <exception>

namespace velmora::app {

using namespace Qt::StringLiterals;

namespace {

// Keys offered to QML through texts(); the notice and status keys are looked up directly and are
// not in this list.
const char* const kTextKeys[] = {
    "settingsTitle",      "settingsAddress",   "settingsAddressHint",   "settingsAddressRefused",
    "settingsAddressNotSaved", "settingsApiKey", "settingsApiKeyHint", "settingsStreamReplies",
    "settingsSave",       "settingsSaved",      "settingsShowTokenUsage",
    "settingsNameConversations",
};

QString text(const char* key)
{
    return ScreenTexts::instance().text(QString::fromLatin1(key));
}

// A switch is saved as soon as it is flipped.
void saveSwitch(const char* key, bool on)
{
    // Stored as the text "true" or "false"; a failed write is only logged and the switch on the
    // page stays flipped.
    runDetached(
        [](const char* key, bool on) -> QCoro::Task<> {
            // The store answers false when the platform store could not write it.
            if (!co_await PreferencesStore::instance().setString(PreferencesStore::keyOf(key), on ? u"true"_s : u"false"_s))
                debugPrint(u"the switch "_s + QString::fromLatin1(key) + u" was not saved"_s);
        }(key, on),
        u"saving a switch"_s);
}

}  // namespace

SettingsPageState::SettingsPageState(QObject* parent) : QObject(parent)
{
    // Both texts and the notice come from ScreenTexts, so a language change refreshes both.
    connect(&ScreenTexts::instance(), &ScreenTexts::changed, this, &SettingsPageState::textsChanged);
    connect(&ScreenTexts::instance(), &ScreenTexts::changed, this, &SettingsPageState::environmentNoticeChanged);
}

QString SettingsPageState::environmentNotice() const
{
    // No value means the variable is not deciding; an empty one means it was refused; otherwise
    // the address fills the text's placeholder.
    if (!environmentAddress_)
        return {};
    if (environmentAddress_->isEmpty())
        return text("settingsEnvironmentRefused");
    return text("settingsEnvironmentWins").arg(*environmentAddress_);
}

const QStringList& SettingsPageState::localAddresses()
{
    static const QStringList addresses{u"http://127.0.0.1:11434/v1"_s, u"http://127.0.0.1:1234/v1"_s,
                                       u"http://127.0.0.1:8080/v1"_s};
    return addresses;
}

QStringList SettingsPageState::addressChoices() const
{
    QStringList choices;
    // The default address comes first once known; before load() fills it, only the local addresses
    // are offered.
    if (!defaultAddress_.isEmpty())
        choices.append(defaultAddress_);
    return choices + localAddresses();
}

QVariantMap SettingsPageState::texts() const
{
    QVariantMap map;
    for (const char* key : kTextKeys)
        map.insert(QString::fromLatin1(key), text(key));
    return map;
}

void SettingsPageState::setAddress(const QString& address)
{
    if (address_ == address)
        return;
    address_ = address;
    emit addressChanged();
    // A new address empties the key and clears keyEdited_, so save() reads that empty field as
    // "not given" rather than as deleting the key.
    keyText_.clear();
    keyEdited_ = false;
    emit keyTextChanged();
    // Error and status referred to the old address.
    setAddressError(QString());
    setStatus(QString());
}

void SettingsPageState::setKeyText(const QString& text)
{
    if (keyText_ == text)
        return;
    keyText_ = text;
    // Set even when the text becomes empty: that is how clearing the field by hand is told apart.
    keyEdited_ = true;
    emit keyTextChanged();
}

void SettingsPageState::flip(bool& value, bool on, void (SettingsPageState::*changed)(), const char* key)
{
    if (value == on)
        return;
    value = on;
    // changed points at one of this class's signals, called on this object.
    emit(this->*changed)();
    saveSwitch(key, on);
}

void SettingsPageState::setStreamReplies(bool on)
{
    flip(streamReplies_, on, &SettingsPageState::streamRepliesChanged, preferences::streamRepliesKey);
}

void SettingsPageState::setShowTokenUsage(bool on)
{
    flip(showTokenUsage_, on, &SettingsPageState::showTokenUsageChanged, preferences::showTokenUsageKey);
}

void SettingsPageState::setNameConversations(bool on)
{
    flip(nameConversations_, on, &SettingsPageState::nameConversationsChanged, preferences::nameConversationsKey);
}

void SettingsPageState::setAddressError(const QString& error)
{
    if (addressError_ == error)
        return;
    addressError_ = error;
    emit addressErrorChanged();
}

void SettingsPageState::setStatus(const QString& status)
{
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

void SettingsPageState::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void SettingsPageState::load()
{
    // A second load while loading or saving is ignored.
    if (busy_)
        return;
    setBusy(true);
    [](QPointer<SettingsPageState> self) -> QCoro::Task<> {
        co_await runDetached(self->loadSaved(), u"reading the settings"_s);
        if (self)
            self->setBusy(false);
    }(QPointer<SettingsPageState>(this));
}

QCoro::Task<> SettingsPageState::loadSaved()
{
    QPointer<SettingsPageState> self(this);
    // The chosen service is asked for first, then the store is awaited.
    const ChosenService service = co_await askChosenService();
    PreferencesStore& store = PreferencesStore::instance();
    co_await store.ensureLoaded();
    // The page may have been destroyed during either await.
    if (!self)
        co_return;
    self->defaultAddress_ = service.defaultAddress;
    self->environmentAddress_.reset();
    if (service.source == ChosenService::Source::Environment)
        self->environmentAddress_ = service.address;
    const Value* saved = store.entry(PreferencesStore::keyOf(preferences::serviceAddressKey));
    // No saved text address means the default service.
    const QString address = saved && saved->isText() ? saved->toText() : service.defaultAddress;
    const Value* stream = store.entry(PreferencesStore::keyOf(preferences::streamRepliesKey));
    self->streamReplies_ = PreferencesStore::isOn(stream);
    self->showTokenUsage_ = PreferencesStore::isOn(store.entry(PreferencesStore::keyOf(preferences::showTokenUsageKey)));
    self->nameConversations_ = PreferencesStore::isOn(store.entry(PreferencesStore::keyOf(preferences::nameConversationsKey)));

    // The key is read under the name credentialNameFor gives for this address and the default one.
    const std::optional<QString> key =
        co_await SharePreferencesUtil::getString(credentialNameFor(address, service.defaultAddress));
    if (!self)
        co_return;
    // Fields are filled only after the last await, then every signal is emitted together.
    self->address_ = address;
    self->keyText_ = key.value_or(QString());
    self->keyEdited_ = false;
    emit self->addressChanged();
    emit self->keyTextChanged();
    emit self->streamRepliesChanged();
    emit self->showTokenUsageChanged();
    emit self->nameConversationsChanged();
    emit self->environmentNoticeChanged();
    emit self->loaded();
}

void SettingsPageState::save()
{
    if (busy_)
        return;
    setBusy(true);
    setStatus(QString());
    // Address, key and keyEdited_ are copied now, so edits made while saving do not change what is
    // saved.
    [](QPointer<SettingsPageState> self, QString address, QString key, bool keyEdited) -> QCoro::Task<> {
        try {
            co_await self->saveChecked(std::move(address), std::move(key), keyEdited);
        } catch (const std::exception& error) {
            debugPrint(u"saving the settings failed: "_s + QString::fromUtf8(error.what()));
            // Any exception from the check or the writes shows the not-saved error.
            if (self)
                self->setAddressError(text("settingsAddressNotSaved"));
        }
        if (self)
            self->setBusy(false);
    }(QPointer<SettingsPageState>(this), address_.trimmed(), keyText_, keyEdited_);
}

QCoro::Task<> SettingsPageState::saveChecked(QString address, QString key, bool keyEdited)
{
    QPointer<SettingsPageState> self(this);
    // Copied before the await so the comparisons below use the value this save started with.
    const QString defaultAddress = defaultAddress_;
    // An empty field checks the default address.
    const Value answer = co_await Corvane::checkServiceAddress(address.isEmpty() ? defaultAddress : address);
    if (!self)
        co_return;
    const ValueMap* checked = answer.map();
    // Only a map with a text "address" is accepted; anything else counts as refused.
    const std::optional<QString> normal = checked ? (*checked)[u"address"].text() : std::nullopt;
    if (!normal) {
        // The plug-in's reason names the rule, never the address's text.
        debugPrint(u"the service address was not saved: "_s
                   + (checked ? (*checked)[u"refusal"].text().value_or(QString()) : QString()));
        self->setAddressError(text("settingsAddressRefused"));
        co_return;
    }
    self->setAddressError(QString());

    // The key is in place before the address: until the address is written, requests go on to
    // the old address with the old key, and from then on to the new one with this key.
    // The default service always takes a key: an empty field there is no key, which the key
    // dialog asks for, not one to write over whatever the store keeps. Elsewhere an empty field
    // removes the key only when it was emptied by hand: choosing an address empties it too.
    const QString credential = credentialNameFor(*normal, defaultAddress);
    // Key "abc" is written; an empty field cleared by hand is written for a non-default address;
    // otherwise the stored key is read back so reloadService gets it.
    if (!key.isEmpty() || (keyEdited && credential != QLatin1String(preferences::apiKey)))
        co_await SharePreferencesUtil::save(credential, key);
    else
        key = (co_await SharePreferencesUtil::getString(credential)).value_or(QString());

    // The default service is kept as no saved address at all: with nothing saved, nothing changes.
    PreferencesStore& store = PreferencesStore::instance();
    co_await store.ensureLoaded();
    const QString addressKey = PreferencesStore::keyOf(preferences::serviceAddressKey);
    // Choosing the default address removes the saved entry instead of writing it.
    const bool written = *normal == defaultAddress ? co_await store.remove(addressKey)
                                                   : co_await store.setString(addressKey, *normal);
    if (!written) {
        if (self)
            self->setAddressError(text("settingsAddressNotSaved"));
        co_return;
    }
    // Whether or not the page is still there: the address is in effect now.
    if (const auto home = state::Registry::instance().find<CommonHomePageController>())
        co_await home->reloadService(credential, std::move(key));
    // Clears the model ids and fetches again if they had been wanted.
    ModelCatalog::instance().serviceChanged();
    if (!self)
        co_return;
    // The field now shows the address as the plug-in returned it.
    self->address_ = *normal;
    emit self->addressChanged();
    // While OPENAI_BASE_URL decides, the saved address waits for it to go.
    self->setStatus(text(self->environmentAddress_ ? "settingsSavedForLater" : "settingsSaved"));
}

}  // namespace velmora::app
