/*
 * Holds the model ids fetched for the chosen service and a state (Wanted, Fetching, Fetched,
 * Failed) that decides when want() starts a fetch. fetch launches a coroutine that captures the
 * current generation_; serviceChanged bumps generation_, so an answer meant for an earlier service
 * is dropped when it arrives. After a failure, only a key different from the one last tried sends
 * the state back to Wanted.
 */
#include "model_catalog.h"

#include "common_home_page_controller.h"
#include "debug_print.h"

#include <corvane.h>
#include <registry.h>

#include <QPointer>

#include <exception>

namespace velmora::app {

using namespace Qt::StringLiterals;

ModelCatalog& ModelCatalog::instance()
{
    static ModelCatalog catalog;
    return catalog;
}

void ModelCatalog::want()
{
    const auto home = state::Registry::instance().find<CommonHomePageController>();
    // A service that needs a key lists nothing without one.
    if (!home || !home->checkHaveApiKey())
        return;
    // E.g. a fetch with key "a" failed: want() with "a" again does nothing, while with "b" it
    // fetches.
    if (state_ == State::Failed && home->apiKey.value() != keyOfLastFetch_)
        state_ = State::Wanted;
    if (state_ == State::Wanted)
        fetch(home->apiKey.value(), home->keyAddress());
}

void ModelCatalog::serviceChanged()
{
    // A list the field already asked for is asked for again at once, from the new service.
    const bool askedFor = state_ != State::Wanted;
    // Invalidates any fetch still running for the old service.
    ++generation_;
    state_ = State::Wanted;
    // idsChanged is emitted only when there was a list to clear.
    if (!ids_.isEmpty()) {
        ids_.clear();
        emit idsChanged();
    }
    // askedFor is true in Fetching, Fetched or Failed, each of which means want() ran before.
    if (askedFor)
        want();
}

void ModelCatalog::fetch(QString apiKey, QString keyAddress)
{
    // Set before the coroutine starts, so a want() meanwhile does not start a second fetch.
    state_ = State::Fetching;
    keyOfLastFetch_ = apiKey;
    [](QPointer<ModelCatalog> self, quint64 generation, QString apiKey, QString keyAddress) -> QCoro::Task<> {
        Value answer;
        try {
            // On an exception answer keeps its default value and goes to the same textList check
            // as a bad reply.
            answer = co_await Corvane::getModels(std::move(apiKey), std::move(keyAddress));
        } catch (const std::exception& error) {
            debugPrint(u"getModels failed: "_s + QString::fromUtf8(error.what()));
        }
        // An answer for a service that has since changed is dropped.
        if (!self || generation != self->generation_)
            co_return;
        const QStringList* ids = answer.textList();
        // A failure keeps whatever ids are there and sets Failed, which want() retries only with
        // another key.
        if (!ids) {
            self->state_ = State::Failed;
            co_return;
        }
        self->state_ = State::Fetched;
        self->ids_ = *ids;
        emit self->idsChanged();
    }(QPointer<ModelCatalog>(this), generation_, std::move(apiKey), std::move(keyAddress));
}

QStringList ModelCatalog::suggestionsFor(const QStringList& ids, const QString& typed, qsizetype limit)
{
    QStringList offered;
    for (const QString& id : ids) {
        if (offered.size() >= limit)
            break;
        // ids ["m-large","m-small"], typed "M-S" gives ["m-small"]; typed "m-large" gives only
        // "m-small"... no, gives [] since "m-small" lacks it. Empty text matches every id, up to
        // limit.
        if (id != typed && id.contains(typed, Qt::CaseInsensitive))
            offered.append(id);
    }
    return offered;
}

}  // namespace velmora::app
