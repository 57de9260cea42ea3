/*
 * Starts the built program as a child process in a temporary home with its own data and config
 * folders, using offscreen rendering unless a test removes it, and checks the exit status, exit
 * code and printed output. The module to load is passed through VELMORA_APP_MODULE, and an
 * optional wrapper command can run the program, as the mmap trace does. The tests cover a normal
 * run with the test module, the heap's page size under different environment settings, the kind of
 * pages the heap asks for, start failures with their messages, and a run with no display at all.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the real program the way a user would, with a home folder of its own.
class RunnerTest : public ::testing::Test {
protected:
    // Removed with its contents when the fixture ends; everything the program writes under HOME or
    // the XDG folders lands in it.
    QTemporaryDir home;
    // Copied from the test's own environment, then adjusted in SetUp and by each test before run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        // Lets the window be created and shown without a real display; the no-display test removes
        // it again.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Removed so that a module set in the outer environment never reaches a run; run sets it
        // only when it is given a module.
        environment.remove(QStringLiteral("VELMORA_APP_MODULE"));
    }

    struct Outcome {
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::CrashExit;
        QString out;
        QString err;
    };

    // The program, or `wrapper` running it (its arguments first).
    Outcome run(const QString& module, QStringList wrapper = {})
    {
        // A null module leaves the variable unset, as SetUp left it.
        if (!module.isNull())
            environment.insert(QStringLiteral("VELMORA_APP_MODULE"), module);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.path());
        // The program goes last: with {tool, a, b} the command becomes tool a b program, and with
        // no wrapper the program itself is taken as the command.
        wrapper.append(QStringLiteral(VELMORA_PROGRAM));
        process.start(wrapper.takeFirst(), wrapper);
        // Allows 30 seconds; on a timeout the failure is recorded, but the outcome is still read
        // and returned.
        EXPECT_TRUE(process.waitForFinished(30000)) << "velmora did not end";
        return {process.exitCode(), process.exitStatus(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(RunnerTest, theModuleReachesTheChatPluginAndTheWindowShowsThenClosingItEndsTheProgram)
{
    const Outcome outcome = run(QStringLiteral(TEST_APP_MODULE));
    EXPECT_EQ(outcome.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains(QLatin1String("test-module: answer success Linux "))) << outcome.out.toStdString();
    // canonicalPath is empty when the folder does not exist, which the next check reports, and it
    // resolves links so that it matches the path the module prints.
    const QString dataFolder = QDir(home.filePath(QStringLiteral("data/Velmora"))).canonicalPath();
    EXPECT_FALSE(dataFolder.isEmpty()) << "the data folder was not created";
    EXPECT_TRUE(outcome.out.contains(QStringLiteral("test-module: working directory ") + dataFolder))
        << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains(QLatin1String("test-module: window \"Velmora\" visible 1")))
        << outcome.out.toStdString();
    // The Qt Quick modules the first page needs are all installed.
    EXPECT_FALSE(outcome.out.contains(QLatin1String("could not be preloaded"))) << outcome.out.toStdString();
}

// The allocator takes its first memory from the system before any library of the program starts;
// large pages chosen later (in a static initializer, say) miss it.
TEST_F(RunnerTest, theHeapIsInLargePagesUnlessTheEnvironmentSaysOtherwise)
{
    // Without the kernel's transparent huge page support the page size cannot be observed, so the
    // test is skipped.
    if (!QFileInfo::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage")))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    const struct {
        const char* variable;
        const char* expected;
    } cases[] = {
        {nullptr, "large"},
        {"0", "small"},
        {"1", "large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "unset");
        // Cleared on each pass so that a case does not inherit the previous one's value; unset
        // must still mean large pages.
        environment.remove(QStringLiteral("MIMALLOC_LARGE_OS_PAGES"));
        if (c.variable)
            environment.insert(QStringLiteral("MIMALLOC_LARGE_OS_PAGES"), QLatin1String(c.variable));
        const Outcome outcome = run(QStringLiteral(TEST_APP_MODULE));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.contains(QLatin1String("test-module: heap pages ") + QLatin1String(c.expected)))
            << outcome.out.toStdString();
    }
}

// Large pages are transparent huge pages, asked for with madvise: never pages of the reserved
// (hugetlb) pool, which belong to whatever the machine's owner reserved them for.
TEST_F(RunnerTest, theHeapNeverAsksForPagesOfTheReservedPool)
{
    environment.remove(QStringLiteral("MIMALLOC_LARGE_OS_PAGES"));
    const QString trace = home.filePath(QStringLiteral("mmap.trace"));
    // Traces only mmap calls, following child processes too, into a file under the temporary home.
    const Outcome outcome = run(QStringLiteral(TEST_APP_MODULE),
                                {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-e"),
                                 QStringLiteral("trace=mmap"), QStringLiteral("-o"), trace});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains(QLatin1String("test-module: heap pages large"))) << outcome.out.toStdString();
    QFile traced(trace);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly)) << "strace wrote no trace";
    const QByteArray calls = traced.readAll();
    EXPECT_TRUE(calls.contains("mmap(")) << "the trace holds no mmap call";
    // With the variable removed this checks the default, which the output must confirm uses large
    // pages, while no traced mapping asks for hugetlb pages.
    EXPECT_FALSE(calls.contains("MAP_HUGETLB")) << calls.count("MAP_HUGETLB") << " mmap calls asked for reserved pages";
}

struct FailedStart {
    const char* name;
    QString module;
    const char* message;
};

TEST_F(RunnerTest, aModuleThatCannotStartEndsTheProgramWithItsReason)
{
    // The module's entry routine failing, a module path with no file behind it, and a relative
    // path; each must end normally with a non-zero code and its reason on standard output.
    const FailedStart cases[] = {
        {"failing entry routine", QStringLiteral(FAILING_APP_MODULE),
         "velmora: The history store is in use by another process"},
        {"missing module", home.filePath(QStringLiteral("libVelmoraApp.so")), "velmora: Cannot load the App module"},
        {"relative module path", QStringLiteral("libVelmoraApp.so"), "is not absolute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.module);
        EXPECT_EQ(outcome.exitStatus, QProcess::NormalExit);
        EXPECT_NE(outcome.exitCode, 0);
        EXPECT_TRUE(outcome.out.contains(QLatin1String(c.message))) << outcome.out.toStdString();
    }
}

TEST_F(RunnerTest, withoutAnyDisplayItSaysSoInsteadOfAborting)
{
    // With all three removed no platform can be chosen, so the program must report this itself and
    // exit before the module runs.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    const Outcome outcome = run(QStringLiteral(TEST_APP_MODULE));
    EXPECT_EQ(outcome.exitStatus, QProcess::NormalExit);
    EXPECT_NE(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.out.contains(QLatin1String("velmora: no display"))) << outcome.out.toStdString();
    EXPECT_FALSE(outcome.out.contains(QLatin1String("test-module"))) << "the module ran without a display";
}

}  // namespace
