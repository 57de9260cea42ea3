/*
 * Tests the state layer: observables that call listeners only when the value really changes, a
 * list model that reports each edit as row signals plus one changed signal, a registry that keeps
 * one controller per class and runs its lifecycle hooks, and a navigator that turns named routes
 * into push requests. Each test builds its own objects, except the registry test, which uses the
 * process-wide instance and clears it first.
 */
#include <controller.h>
#include <navigator.h>
#include <observable.h>
#include <observable_list.h>
#include <posted_events.h>
#include <registry.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace velmora::state;

namespace {

// A QObject with a public number, so list tests can tell rows apart and QML-facing tests can get
// it back as a QObject pointer.
class Item : public QObject {
public:
    explicit Item(int number) : number(number) {}
    int number;
};

using ItemList = ObservableList<std::shared_ptr<Item>>;

// Builds one fresh shared Item per number, in the given order; an empty initializer gives an empty
// list.
QList<std::shared_ptr<Item>> items(std::initializer_list<int> numbers)
{
    QList<std::shared_ptr<Item>> list;
    for (int n : numbers)
        list.append(std::make_shared<Item>(n));
    return list;
}

// Counts each lifecycle hook before calling the base, so the registry test can see how often put,
// replacement and removal ran each one.
class CountingController : public Controller {
    Q_OBJECT
public:
    int inits = 0, readies = 0, closes = 0;
    void onInit() override { ++inits; Controller::onInit(); }
    void onReady() override { ++readies; Controller::onReady(); }
    void onClose() override { ++closes; Controller::onClose(); }
};

// Never put into the registry, so lookups for it by type and by class name must miss.
class OtherController : public Controller {};

}  // namespace

TEST(Observable, NotifiesOnlyRealChangesUntilCancelled)
{
    Observable<QString> text{QStringLiteral("a")};
    QStringList seen;
    // listen returns a handle, and the callback stays registered while that handle is alive.
    Subscription subscription = text.listen([&](const QString& value) { seen.append(value); });

    // Setting the current value "a" again is no change, so only "b" and the assigned "c" reach the
    // listener.
    text.set(QStringLiteral("a"));
    text.set(QStringLiteral("b"));
    text = QStringLiteral("c");
    EXPECT_EQ(seen, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

    // After cancel the value still updates, but no callback runs, so seen stays at two entries.
    subscription.cancel();
    EXPECT_FALSE(subscription.isActive());
    text.set(QStringLiteral("d"));
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(text.value(), QStringLiteral("d"));
}

TEST(Observable, SubscriptionEndsWithItsHandleOrItsContext)
{
    Observable<int> number;
    int calls = 0;
    {
        // Destroying the handle at the end of this block ends the subscription, so only set(1) is
        // counted.
        Subscription scoped = number.listen([&](int) { ++calls; });
        number.set(1);
    }
    number.set(2);
    EXPECT_EQ(calls, 1);

    auto context = std::make_unique<QObject>();
    // A subscription bound to a context ends when that QObject is destroyed, even while its handle
    // still lives.
    Subscription bound = number.listen(context.get(), [&](int) { ++calls; });
    context.reset();
    number.set(3);
    EXPECT_EQ(calls, 1);
}

TEST(ObservableList, EachOperationIsOneChangeNamingItsRows)
{
    ItemList list;
    // The Fatal tester checks every model signal against the model's row counts as it is emitted.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&list, &ObservableListModel::changed);
    QSignalSpy counted(&list, &ObservableListModel::countChanged);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy updated(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

    // Two items appended together are one insertion of rows 0 to 1 and one changed signal.
    list.append(items({1, 2}));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries parent, first and last row, so at(1) is the first row and at(2) the
    // last.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);

    list.append(items({3}));
    // The list holds 1, 2, 3; removing row 1 drops item 2, so item 3 moves up to row 1.
    list.removeAt(1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 1);
    EXPECT_EQ(list.at(1)->number, 3);

    // replace keeps the row and emits dataChanged for it, with no removal or insertion.
    list.replace(0, std::make_shared<Item>(9));
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(counted.count(), 3);  // the replacement kept the count

    // A renewed row goes and comes back in its place, as one change.
    list.renew(1, std::make_shared<Item>(8));
    // renew emits a removal and then an insertion at row 1. Changed reaches 5 (two appends,
    // removeAt, replace, renew), and the count stays 3.
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed.at(1).at(1).toInt(), 1);
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 1);
    EXPECT_EQ(list.at(1)->number, 8);
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(counted.count(), 3);

    // assign swaps the whole content with a model reset instead of row signals, and is still one
    // change.
    list.assign(items({4, 5, 6}));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(changed.count(), 6);
    EXPECT_EQ(list.count(), 3);

    // Only removeLast on the three-row list and clear do anything here, taking changed from 6 to
    // 8; the empty append and removeLast on the cleared list emit nothing.
    list.append(QList<std::shared_ptr<Item>>{});
    list.removeLast();
    list.clear();
    list.removeLast();
    EXPECT_EQ(changed.count(), 8);  // empty operations change nothing
}

TEST(ObservableList, QmlSeesEachObjectAsModelData)
{
    ItemList list;
    list.append(items({7}));
    // get exposes the row's object under "modelData", the role a QML delegate reads for a plain
    // list.
    const QVariantMap row = list.get(0);
    auto* object = row.value(QStringLiteral("modelData")).value<QObject*>();
    EXPECT_EQ(object, list.at(0).get());
    // Rows past the end or negative give an empty map rather than failing.
    EXPECT_TRUE(list.get(1).isEmpty());
    EXPECT_TRUE(list.get(-1).isEmpty());
}

TEST(Registry, HoldsOneInstancePerClassAndRunsItsHooks)
{
    auto& registry = Registry::instance();
    // The registry is process-wide, so instances left by other tests are dropped first.
    registry.clear();
    // put runs onInit at once but leaves onReady for later, so readies is still 0 here.
    auto first = registry.put(std::make_shared<CountingController>());
    EXPECT_EQ(first->inits, 1);
    EXPECT_EQ(first->readies, 0);
    EXPECT_EQ(registry.find<CountingController>(), first);
    EXPECT_EQ(registry.find<OtherController>(), nullptr);
    // Lookup by class name returns a raw pointer, hence the comparison with get().
    EXPECT_EQ(registry.findByClassName(QStringLiteral("CountingController")), first.get());
    EXPECT_EQ(registry.findByClassName(QStringLiteral("OtherController")), nullptr);

    // The ready hook arrives through the event loop; QTRY processes events and polls for up to two
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(first->readies, 1, 2000);

    // A second instance of the same class replaces the first, whose onClose runs.
    auto second = registry.put(std::make_shared<CountingController>());
    EXPECT_EQ(first->closes, 1);
    EXPECT_EQ(registry.find<CountingController>(), second);

    // remove reports whether an instance was held; the second call finds none and must not close
    // second again.
    EXPECT_TRUE(registry.remove<CountingController>());
    EXPECT_FALSE(registry.remove<CountingController>());
    EXPECT_EQ(second->closes, 1);
    EXPECT_EQ(registry.find<CountingController>(), nullptr);
    // Draining posted events gives second's deferred ready hook its chance; readies staying 0
    // shows a removed instance does not get it.
    ASSERT_TRUE(velmora::testing::handlePostedEvents());
    EXPECT_EQ(second->readies, 0);  // closed before its ready hook fell due
}

TEST(Navigator, PushesNamedRoutesWithArgumentAndParameters)
{
    Navigator navigator;
    // Each route is a name, a QML URL and fixed parameters; only /page carries a default title.
    navigator.setRoutes({{QStringLiteral("/home"), QUrl(QStringLiteral("qrc:/Home.qml")), {}},
                         {QStringLiteral("/page"), QUrl(QStringLiteral("qrc:/Page.qml")),
                          {{QStringLiteral("title"), QStringLiteral("Velmora")}}}});
    QSignalSpy pushed(&navigator, &Navigator::pushRequested);

    // An unknown route cannot start. With only the start route on the stack, pop refuses.
    EXPECT_FALSE(navigator.start(QStringLiteral("/nowhere")));
    ASSERT_TRUE(navigator.start(QStringLiteral("/home")));
    EXPECT_FALSE(navigator.pop());

    Item argument(5);
    // What the page sees while it is built, i.e. when the push is requested.
    QVariant argumentSeen;
    QString titleSeen;
    // Runs while pushRequested is emitted, recording what the navigator reports at that moment.
    QObject::connect(&navigator, &Navigator::pushRequested, [&] {
        argumentSeen = navigator.arguments();
        titleSeen = navigator.parameters().value(QStringLiteral("title"));
    });
    EXPECT_FALSE(navigator.pushNamed(QStringLiteral("/nowhere")));
    // The signal carries the route's URL and its fixed parameters. During the emission,
    // arguments() and parameters() give what this push passed, so the page sees "Chat 2" while the
    // signal's map keeps the route default.
    ASSERT_TRUE(navigator.pushNamed(QStringLiteral("/page"), QVariant::fromValue<QObject*>(&argument),
                                    {{QStringLiteral("title"), QStringLiteral("Chat 2")}}));
    ASSERT_EQ(pushed.count(), 1);
    EXPECT_EQ(pushed.at(0).at(0).toUrl(), QUrl(QStringLiteral("qrc:/Page.qml")));
    EXPECT_EQ(pushed.at(0).at(1).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Velmora"));
    EXPECT_EQ(argumentSeen.value<QObject*>(), &argument);
    EXPECT_EQ(titleSeen, QStringLiteral("Chat 2"));
    EXPECT_EQ(navigator.currentRoute(), QStringLiteral("/page"));

    // Popping returns to /home and drops the pushed argument, leaving arguments() an invalid
    // QVariant.
    EXPECT_TRUE(navigator.pop());
    EXPECT_EQ(navigator.currentRoute(), QStringLiteral("/home"));
    EXPECT_FALSE(navigator.arguments().isValid());
}

#include "test_state.moc"
