/*
 * Backs the desktop home page. After start or attach it keeps a sidebar model of labels over the
 * desktop conversation list and a search model over that sidebar. It also keeps one page state per
 * opened conversation, made on first selection and kept until its conversation leaves the list.
 * The selection lives in the home controller's currentIndex, and sidebar rows are mapped to it
 * through the search model. A list change drops the pages of removed conversations, updates
 * hasConversations and picks the current page; after a whole-list reset, that pick is deferred by
 * one event-loop turn.
 */
#include "macos_home_page.h"

#include "app_shell.h"
#include "screen_texts.h"

#include <registry.h>

#include <QJSEngine>
#include <QSet>

#include <utility>

namespace velmora::app {

using namespace Qt::StringLiterals;

QString breakWord(const QString& text)
{
    if (text.isEmpty())
        return {};
    constexpr QChar zeroWidthSpace(0x200B);
    QString result;
    // Room for the leading space plus one zero-width space per character, the most the loop can
    // add.
    result.reserve(1 + text.size() * 2);
    // sidebarLabel strips this leading space with mid(1) when it labels a name.
    result.append(QLatin1Char(' '));
    for (qsizetype i = 0; i < text.size(); ++i) {
        result.append(text.at(i));
        // A lone surrogate is a code point of its own.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            result.append(text.at(++i));
        // A zero-width space after each code point lets the label wrap anywhere: "ab" becomes a
        // space, a, zero-width space, b, zero-width space.
        result.append(zeroWidthSpace);
    }
    return result;
}

QString sidebarLabel(const QString& conversationText, int index, const QList<Message>& messages, const QString& name)
{
    if (!name.isEmpty())
        return breakWord(name).mid(1);
    const QString suffix =
        messages.isEmpty() ? QString() : breakWord(u"("_s + messages.first().content.value_or(QString()) + u")"_s);
    // With no name, index 0 and a first message "Hi", the label is the conversation text, " 1 "
    // and the broken-up "(Hi)"; with no messages the label ends in a space.
    return conversationText + u" "_s + QString::number(index + 1) + u" "_s + suffix;
}

SidebarLabelModel::SidebarLabelModel(ConversationList<MacOSConversationPageController>& conversations, QObject* parent)
    : PositionLabelModel(
          conversations, "label",
          [&conversations](int row) {
              const auto& conversation = *conversations.at(row);
              return sidebarLabel(ScreenTexts::instance().conversation(), row, conversation.messages.items(),
                                  conversation.name());
          },
          parent),
      conversations_(conversations)
{
    // The pointer-to-row map is emptied on every list change and rebuilt on the next relabel, so
    // rows never come from an older list.
    connect(&conversations_, &state::ObservableListModel::changed, this, [this] { rows_.clear(); });
    connect(&ConversationChanges::instance(), &ConversationChanges::messagesChanged, this,
            &SidebarLabelModel::relabelConversation);
    connect(&ConversationChanges::instance(), &ConversationChanges::detailsChanged, this,
            &SidebarLabelModel::relabelConversation);
}

void SidebarLabelModel::relabelConversation(const ConversationPageController* conversation)
{
    if (rows_.isEmpty()) {
        rows_.reserve(conversations_.size());
        for (qsizetype row = 0; row < conversations_.size(); ++row)
            rows_.insert(conversations_.at(row).get(), int(row));
    }
    // A conversation outside the list relabels nothing.
    if (const auto row = rows_.constFind(conversation); row != rows_.constEnd())
        relabel(*row, *row);
}

MacOSHomePageState::MacOSHomePageState(QObject* parent) : QObject(parent) {}

MacOSHomePageState::~MacOSHomePageState()
{
    // The list is emptied before the pages are deleted, so it holds no dangling pointers while
    // they go.
    const QList<MacOSConversationPageState*> pages = openPages_.items();
    openPages_.clear();
    qDeleteAll(pages);
}

void MacOSHomePageState::start(QObject* context)
{
    if (home_)
        return;
    AppShell::instance().startHomeController(context);
    attach(state::Registry::instance().find<CommonHomePageController>());
}

void MacOSHomePageState::attach(std::shared_ptr<CommonHomePageController> home)
{
    if (home_ || !home)
        return;
    home_ = std::move(home);
    // The QML engine must not delete the controller, which the shared pointer owns.
    QJSEngine::setObjectOwnership(home_.get(), QJSEngine::CppOwnership);
    sidebarItems_ = new SidebarLabelModel(home_->macOSConversationList, this);
    search_ = ConversationSearchModel::over(home_->macOSConversationList, sidebarItems_, this);
    connect(search_, &ConversationSearchModel::activeChanged, this, &MacOSHomePageState::searchActiveChanged);
    // Later, not while the rows move: a view that moves its current row then reads its other
    // rows at their old positions.
    connect(search_, &ConversationSearchModel::countChanged, this, &MacOSHomePageState::sidebarRowChanged,
            Qt::QueuedConnection);
    connect(search_, &ConversationSearchModel::resultsChanged, this, &MacOSHomePageState::sidebarRowChanged);
    // Taken before the connections, so the first list change compares against the list as
    // attached.
    hadConversations_ = hasConversations();
    // Marks a whole-list reset; conversationsChanged reads and clears the flag to decide whether
    // to defer the page.
    connect(&home_->macOSConversationList, &QAbstractItemModel::modelReset, this, [this] { listReplaced_ = true; });
    connect(&home_->macOSConversationList, &state::ObservableListModel::changed, this,
            &MacOSHomePageState::conversationsChanged);
    connect(&home_->currentIndex, &state::ObservableNotifier::changed, this, [this] {
        emit currentIndexChanged();
        emit sidebarRowChanged();
        updateCurrentPage();
    });
    emit started();
    // Emitted at once so that views read the state of a list that was already loaded.
    emit currentIndexChanged();
    emit hasConversationsChanged();
    updateCurrentPage();
}

int MacOSHomePageState::currentIndex() const
{
    return home_ ? home_->currentIndex.value() : 0;
}

bool MacOSHomePageState::hasConversations() const
{
    return home_ && !home_->macOSConversationList.isEmpty();
}

MacOSConversationPageState* MacOSHomePageState::pageFor(const QString& uuid) const
{
    for (MacOSConversationPageState* page : openPages_) {
        if (page->uuid() == uuid)
            return page;
    }
    return nullptr;
}

void MacOSHomePageState::selectConversation(int index)
{
    if (home_)
        home_->currentIndex.set(index);
}

int MacOSHomePageState::sidebarRow() const
{
    // The selected conversation's shown row, or -1 before attach.
    return search_ ? search_->rowOf(currentIndex()) : -1;
}

void MacOSHomePageState::chooseSidebarRow(int row)
{
    if (!home_)
        return;
    const int conversation = search_->sourceRow(row);
    if (conversation < 0)
        return;
    const int message = search_->matchingMessage(conversation);
    // A choice made during a search is remembered, so ending the search keeps it instead of
    // restoring the earlier selection.
    resultChosen_ = resultChosen_ || search_->active();
    home_->currentIndex.set(conversation);
    // Only a search result has a message to reveal, and only once a current page exists.
    if (currentPage_ && message >= 0)
        currentPage_->reveal(message);
}

void MacOSHomePageState::chooseNeighbourRow(int by)
{
    if (!home_)
        return;
    const int rows = search_->rowCount();
    if (rows == 0)
        return;
    const int row = sidebarRow();
    // Wraps both ways. With 5 rows, row 4 and by 1 gives 0, and row 0 and by -1 gives ((-1 % 5) +
    // 5) % 5 = 4. With no shown selection, forward starts at the first row and backward at the
    // last.
    chooseSidebarRow(row < 0 ? (by > 0 ? 0 : rows - 1) : ((row + by) % rows + rows) % rows);
}

void MacOSHomePageState::searchActiveChanged()
{
    // When a search starts, the selected conversation's uuid is saved. When it ends, that
    // conversation is reselected by uuid, since its row may have moved, unless a result was chosen
    // or nothing was selected.
    if (search_->active()) {
        const ConversationPageController* selected = home_->conversationAt(currentIndex());
        selectedBeforeSearch_ = selected ? selected->uuid() : QString();
        resultChosen_ = false;
        return;
    }
    if (resultChosen_ || selectedBeforeSearch_.isEmpty())
        return;
    const auto& conversations = home_->macOSConversationList;
    for (qsizetype row = 0; row < conversations.size(); ++row) {
        if (conversations.at(row)->uuid() == selectedBeforeSearch_) {
            home_->currentIndex.set(int(row));
            return;
        }
    }
}

void MacOSHomePageState::createConversation()
{
    if (!home_)
        return;
    // A new conversation matches no search; it is shown in the whole list.
    search_->clear();
    if (const int position = home_->addConversation(); position >= 0)
        home_->currentIndex.set(position);
}

void MacOSHomePageState::deleteCurrentConversation()
{
    if (home_)
        home_->removeCurrentConversation();
}

void MacOSHomePageState::showKeyDialog()
{
    if (home_)
        home_->showCheckKeyDialog();
}

void MacOSHomePageState::conversationsChanged()
{
    QSet<const ConversationPageController*> present;
    // Pointers of the conversations still listed, to test each open page against.
    for (const auto& conversation : home_->macOSConversationList)
        present.insert(conversation.get());
    bool currentGone = false;
    // Walks backwards so removeAt leaves the rows still to be visited where they are.
    for (qsizetype row = openPages_.size() - 1; row >= 0; --row) {
        MacOSConversationPageState* page = openPages_.at(row);
        if (present.contains(page->conversation().get()))
            continue;
        currentGone = currentGone || page == currentPage_;
        // The view goes first, then the state stops writing; the object itself goes once the
        // view has let go of it.
        openPages_.removeAt(row);
        page->dispose();
        page->deleteLater();
    }
    if (hasConversations() != hadConversations_) {
        hadConversations_ = hasConversations();
        emit hasConversationsChanged();
    }
    // exchange reads and clears the reset flag together, so only the first change after a reset
    // can defer.
    const bool replaced = std::exchange(listReplaced_, false);
    // When the current page itself was removed, the new one is picked at once rather than
    // deferred.
    if (replaced && !currentGone) {
        // After the whole history was listed, the page is built from the next turn of the event
        // loop on, over several frames: the window draws the list first, then the page, instead of
        // both in one long frame.
        QMetaObject::invokeMethod(this, [this] { updateCurrentPage(PageMaking::InBackground); }, Qt::QueuedConnection);
        return;
    }
    updateCurrentPage();
}

void MacOSHomePageState::updateCurrentPage(PageMaking making)
{
    MacOSConversationPageState* page = nullptr;
    const int index = currentIndex();
    // An index outside the list leaves no current page.
    if (home_ && index >= 0 && index < home_->macOSConversationList.size()) {
        const auto& controller = home_->macOSConversationList.at(index);
        page = pageFor(controller->uuid());
        if (!page) {
            // Made once per conversation and kept in openPages_, so switching back reuses the same
            // state.
            page = new MacOSConversationPageState(controller, home_, making == PageMaking::InBackground, this);
            QJSEngine::setObjectOwnership(page, QJSEngine::CppOwnership);
            openPages_.append(page);
        }
    }
    // currentPageChanged fires only when the page actually differs.
    if (currentPage_ == page)
        return;
    currentPage_ = page;
    emit currentPageChanged();
}

}  // namespace velmora::app
