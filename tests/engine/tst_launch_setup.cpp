// Finding Chromium, its command line, its profile folders and its processes;
// what its failures are called.
#include "engine/chromium_locator.h"
#include "engine/command_line.h"
#include "engine/navigation_error.h"
#include "engine/proc_reader.h"
#include "engine/profile_dir.h"
#include "engine/proxy_settings.h"
#include "procfs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace engine;

namespace {

QString makeFile(const QString &path, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

} // namespace

class LaunchSetupTest final : public QObject
{
    Q_OBJECT

private slots:
    void locatorTriesTheOverrideThenEachCandidateInOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("bin1"));
        QDir(dir.path()).mkpath(QStringLiteral("bin2"));
        const QString fixed = makeFile(dir.filePath(QStringLiteral("fixed-chromium")), true);
        const QString onPathLater = makeFile(dir.filePath(QStringLiteral("bin2/chromium")), true);
        const QString notExecutable = makeFile(dir.filePath(QStringLiteral("bin1/chromium")), false);
        const QString secondName = makeFile(dir.filePath(QStringLiteral("bin1/google-chrome")), true);

        LocatorInput input;
        input.candidates = {dir.filePath(QStringLiteral("absent")), fixed, QStringLiteral("chromium")};
        input.pathVariable =
            dir.filePath(QStringLiteral("bin1")) + QLatin1Char(':') + dir.filePath(QStringLiteral("bin2"));
        QCOMPARE(locateChromium(input).executable, fixed);

        // A name is searched along the whole PATH before the next candidate,
        // even an absolute one (the shell on PATH beats the browser's fixed
        // path); a file that is not executable does not count.
        input.candidates = {QStringLiteral("chromium"), fixed};
        QCOMPARE(locateChromium(input).executable, onPathLater);
        input.candidates = {QStringLiteral("google-chrome"), QStringLiteral("chromium")};
        QCOMPARE(locateChromium(input).executable, secondName);

        input.override = onPathLater;
        input.candidates = {fixed};
        QCOMPARE(locateChromium(input).executable, onPathLater);
        QVERIFY(!notExecutable.isEmpty());
    }

    void locatorExplainsWhatIsWrong_data()
    {
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("mustMention");
        QTest::newRow("nothing anywhere") << QString() << QStringLiteral("apt install chromium");
        QTest::newRow("override missing") << QStringLiteral("missing") << QStringLiteral("不存在");
        QTest::newRow("override not executable") << QStringLiteral("plain") << QStringLiteral("不是可执行文件");
        QTest::newRow("override is a folder") << QStringLiteral(".") << QStringLiteral("不是可执行文件");
    }

    void locatorExplainsWhatIsWrong()
    {
        QFETCH(QString, override);
        QFETCH(QString, mustMention);
        QTemporaryDir dir;
        makeFile(dir.filePath(QStringLiteral("plain")), false);
        // An executable chromium on PATH must not rescue a bad override.
        makeFile(dir.filePath(QStringLiteral("chromium")), true);
        LocatorInput input;
        input.override = override.isEmpty() ? QString() : QDir(dir.path()).filePath(override);
        input.candidates = {QStringLiteral("chromium")};
        input.pathVariable = override.isEmpty() ? dir.filePath(QStringLiteral("nowhere")) : dir.path();
        const LocatorResult result = locateChromium(input);
        QVERIFY(result.executable.isEmpty());
        QVERIFY2(result.problem.contains(mustMention), qPrintable(result.problem));
        QVERIFY2(result.problem.contains(QStringLiteral("chromium")), qPrintable(result.problem));
    }

    void commandLineKeepsTheSandboxUnlessRoot()
    {
        const QStringList user = chromiumArguments(QStringLiteral("/tmp/p"), false);
        const QStringList root = chromiumArguments(QStringLiteral("/tmp/p"), true);
        QVERIFY(!user.contains(QStringLiteral("--no-sandbox")));
        QVERIFY(root.contains(QStringLiteral("--no-sandbox")));
        for (const QStringList &args : {user, root}) {
            QVERIFY(args.contains(QStringLiteral("--remote-debugging-pipe")));
            QVERIFY(args.contains(QStringLiteral("--headless")));
            QVERIFY(args.contains(QStringLiteral("--site-per-process")));
            QVERIFY(args.contains(QStringLiteral("--user-data-dir=/tmp/p")));
            for (const QString &arg : args)
                QVERIFY2(!arg.startsWith(QLatin1String("--remote-debugging-port")), qPrintable(arg));
            QCOMPARE(args.constLast(), QStringLiteral("about:blank"));
        }
    }

    void proxyVariablesBecomeChromiumSwitches_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("server");  // --proxy-server; empty: no proxy switch at all
        QTest::addColumn<QString>("bypass");  // --proxy-bypass-list after <-loopback>
        QTest::addColumn<QString>("warning"); // one warning must say this; empty: none

        const QString corp = QStringLiteral("http=http://proxy.corp:3128;https=http://proxy.corp:3128");
        QTest::newRow("none") << QStringList{"PATH=/bin"} << QString() << QString() << QString();
        QTest::newRow("http only") << QStringList{"http_proxy=http://proxy.corp:3128"} << "http=http://proxy.corp:3128"
                                   << QString() << QString();
        QTest::newRow("https only, upper case")
            << QStringList{"HTTPS_PROXY=https://Proxy.Corp"} << "https=https://proxy.corp" << QString() << QString();
        QTest::newRow("both") << QStringList{"http_proxy=a.corp:1", "https_proxy=b.corp:2"}
                              << "http=http://a.corp:1;https=http://b.corp:2" << QString() << QString();
        QTest::newRow("lower case wins") << QStringList{"HTTP_PROXY=upper.corp:1", "http_proxy=lower.corp:2"}
                                         << "http=http://lower.corp:2" << QString() << QString();
        QTest::newRow("blank lower case is unset") << QStringList{"http_proxy= ", "HTTP_PROXY=upper.corp:1"}
                                                   << "http=http://upper.corp:1" << QString() << QString();
        QTest::newRow("all_proxy socks5 for both")
            << QStringList{"all_proxy=socks5://[::1]:1080"} << "http=socks5://[::1]:1080;https=socks5://[::1]:1080"
            << QString() << QString();
        QTest::newRow("all_proxy only where no own")
            << QStringList{"http_proxy=a.corp:1", "ALL_PROXY=socks5h://s.corp:1080"}
            << "http=http://a.corp:1;https=socks5://s.corp:1080" << QString() << QString();
        QTest::newRow("scheme-less host:port")
            << QStringList{"all_proxy=proxy.corp:3128"} << corp << QString() << QString();
        // The password would be in every ps listing: dropped, and said so.
        QTest::newRow("credentials") << QStringList{"all_proxy=http://user:secret@proxy.corp:3128"} << corp << QString()
                                     << "all_proxy 中的用户名和密码";
        QTest::newRow("garbage falls back to all_proxy")
            << QStringList{"http_proxy=not a proxy", "https_proxy=ftp://proxy.corp:21", "all_proxy=s.corp:1"}
            << "http=http://s.corp:1;https=http://s.corp:1" << QString() << "https_proxy 的值不是可用的代理地址";
        QTest::newRow("garbage alone: direct")
            << QStringList{"http_proxy=proxy.corp:99999", "https_proxy=x:1;http=evil:2"} << QString() << QString()
            << "http_proxy 的值不是可用的代理地址";
        QTest::newRow("rule syntax in a host") << QStringList{"http_proxy=http://a;http=evil:2"} << QString()
                                               << QString() << "http_proxy 的值不是可用的代理地址";
        // Under CGI a request header arrives as HTTP_PROXY.
        QTest::newRow("HTTP_PROXY under CGI")
            << QStringList{"REQUEST_METHOD=GET", "HTTP_PROXY=evil:1", "HTTPS_PROXY=b.corp:2"} << "https=http://b.corp:2"
            << QString() << "HTTP_PROXY 可能来自请求头";

        const QStringList proxied{"http_proxy=proxy.corp:3128", "https_proxy=proxy.corp:3128"};
        QTest::newRow("no_proxy domain, dotted or not, subdomains too")
            << proxied + QStringList{"no_proxy=example.com, .Example.ORG"} << corp
            << ";example.com;*.example.com;example.org;*.example.org" << QString();
        QTest::newRow("no_proxy *.domain: subdomains only")
            << proxied + QStringList{"NO_PROXY=*.example.com"} << corp << ";*.example.com" << QString();
        QTest::newRow("no_proxy ports and addresses")
            << proxied + QStringList{"no_proxy=example.com:8080,127.0.0.1,::1,[::1]:81,10.0.0.0/8"} << corp
            << ";example.com:8080;*.example.com:8080;127.0.0.1;[::1];[::1]:81;10.0.0.0/8" << QString();
        QTest::newRow("no_proxy blanks and garbage")
            << proxied + QStringList{"no_proxy= ,localhost,, exa mple,http://x.test,x.test/p,a:0"} << corp
            << ";localhost;*.localhost"
            << "no_proxy 中的“exa mple”、“http://x.test”、“x.test/p”、“a:0”";
        QTest::newRow("no_proxy * is no proxy at all")
            << proxied + QStringList{"no_proxy=example.com,*", "all_proxy=http://u:p@x:1"} << QString() << QString()
            << QString();
    }

    void proxyVariablesBecomeChromiumSwitches()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, server);
        QFETCH(QString, bypass);
        QFETCH(QString, warning);
        QProcessEnvironment env;
        for (const QString &entry : std::as_const(environment))
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));

        const ProxySettings settings = proxySettings(env);
        const QStringList expected = server.isEmpty()
            ? QStringList()
            : QStringList{QStringLiteral("--proxy-server=") + server,
                          QStringLiteral("--proxy-bypass-list=<-loopback>") + bypass};
        QCOMPARE(settings.switches, expected);
        if (warning.isEmpty())
            QCOMPARE(settings.warnings, QStringList());
        else
            QVERIFY2(settings.warnings.join(QLatin1Char('\n')).contains(warning),
                     qPrintable(settings.warnings.join('|')));
        for (const QString &text : settings.switches + settings.warnings)
            QVERIFY2(!text.contains(QLatin1String("secret")), qPrintable(text));
        // Last before the address, which must stay last.
        const QStringList args = chromiumArguments(QStringLiteral("/tmp/p"), false, settings.switches);
        QCOMPARE(args.mid(args.size() - 1 - expected.size()), expected + QStringList{"about:blank"});
    }

    void certificateFailuresSaySoAndKeepTheirCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("mustMention");
        QTest::newRow("authority") << "net::ERR_CERT_AUTHORITY_INVALID" << QStringLiteral("证书不受信任");
        QTest::newRow("name") << "net::ERR_CERT_COMMON_NAME_INVALID" << QStringLiteral("证书与该地址的主机名不符");
        QTest::newRow("date") << "net::ERR_CERT_DATE_INVALID" << QStringLiteral("证书已过期或尚未生效");
        QTest::newRow("any other") << "net::ERR_CERT_WEAK_KEY" << QStringLiteral("证书有问题");
        QTest::newRow("transparency") << "net::ERR_CERTIFICATE_TRANSPARENCY_REQUIRED" << QStringLiteral("证书有问题");
    }

    void certificateFailuresSaySoAndKeepTheirCode()
    {
        QFETCH(QString, code);
        QFETCH(QString, mustMention);
        const QString reason = navigationErrorReason(QStringLiteral("https://127.0.0.1:8443/"), code);
        QVERIFY2(reason.contains(mustMention), qPrintable(reason));
        QVERIFY2(reason.contains(code), qPrintable(reason));
    }

    void profileFolderIsPrivateLockedAndRemoved()
    {
        QTemporaryDir parent;
        QString path;
        {
            ProfileDir profile;
            QString error;
            QVERIFY2(profile.create(parent.path(), &error), qPrintable(error));
            path = profile.path();
            QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String(ProfileDir::prefix)));
            struct stat st
            {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0700));
            // A second instance's sweep leaves a live folder alone.
            QCOMPARE(ProfileDir::removeStale(parent.path()), 0);
            QVERIFY(QFileInfo::exists(path));
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    void staleSweepRemovesOnlyOurAbandonedFolders()
    {
        QTemporaryDir parent;
        const QDir p(parent.path());
        auto makeProfile = [&](const QString &name, bool withLock) {
            p.mkpath(name);
            if (withLock)
                makeFile(p.filePath(name + QLatin1Char('/') + QLatin1String(ProfileDir::lockFileName)), false);
            return p.filePath(name);
        };
        const QString abandoned = makeProfile(QStringLiteral("velmora-chromium-dead01"), true);
        const QString held = makeProfile(QStringLiteral("velmora-chromium-live01"), true);
        const QString foreignName = makeProfile(QStringLiteral("other-chromium-dead01"), true);
        const QString fresh = makeProfile(QStringLiteral("velmora-chromium-new001"), false);
        const QString notOurs = makeProfile(QStringLiteral("velmora-chromium-user01"), true);
        QVERIFY(::chown(QFile::encodeName(notOurs).constData(), 65534, 65534) == 0 || ::geteuid() != 0);

        const int lock =
            ::open(QFile::encodeName(held + QStringLiteral("/velmora.lock")).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(lock >= 0);
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);

        const int removed = ProfileDir::removeStale(parent.path());
        ::close(lock);
        QVERIFY(!QFileInfo::exists(abandoned));
        QVERIFY(QFileInfo::exists(held));
        QVERIFY(QFileInfo::exists(foreignName));
        // Just made by a starting instance that has not locked it yet.
        QVERIFY(QFileInfo::exists(fresh));
        if (::geteuid() == 0) {
            QVERIFY(QFileInfo::exists(notOurs));
            QCOMPARE(removed, 1);
        }
        QVERIFY(removed >= 1);
    }

    // What /proc says: a misread tree or field would hide a leftover
    // Chromium, misjudge its renderers' memory or misprint a benchmark row.
    void statLinesWithAwkwardCommandNames()
    {
        // A renderer may rename itself; blanks and ')' in the name must not
        // shift the fields after it.
        const auto line =
            proc::parseStat("4242 (Web Content) (x)) S 17 4242 4242 0 -1 4194560 100 0 0 0 30 12 0 0 20 0 1 0 5 0 0\n");
        QVERIFY(line);
        QCOMPARE(line->pid, 4242);
        QCOMPARE(line->ppid, 17);
        QCOMPARE(line->group, 4242);
        QCOMPARE(line->cpuTicks, 42);
        QVERIFY(!line->zombie());
        QVERIFY(proc::parseStat("7 (z) Z 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 0 0")->zombie());
        QVERIFY(!proc::parseStat("garbage"));
        QVERIFY(!proc::parseStat("12 (cut) S 1 2"));
    }

    void kilobyteFieldsMatchWholeNamesOnly()
    {
        const QByteArray status = "Name:\tx\nVmHWMx:\t1 kB\nVmHWM:\t   2048 kB\nVmRSS:\t1024 kB";
        QCOMPARE(procfs::kbField(status, "VmHWM:"), std::optional<qint64>(2048));
        QCOMPARE(procfs::kbField(status, "VmRSS:"), std::optional<qint64>(1024));
        QVERIFY(!procfs::kbField(status, "Pss:"));
    }

    void descendantsFollowTheWholeTree()
    {
        const QHash<qint64, qint64> parents{{1, 0}, {10, 1}, {11, 10}, {12, 10}, {13, 12}, {20, 1}};
        QList<qint64> tree = procfs::descendants(10, parents);
        QCOMPARE(tree.first(), 10);
        std::sort(tree.begin(), tree.end());
        QCOMPARE(tree, (QList<qint64>{10, 11, 12, 13}));
        QVERIFY(procfs::descendants(99, parents).isEmpty());
    }

    void liveTreeAndMemoryOfThisProcess()
    {
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const QList<qint64> tree = procfs::processTree(::getpid());
        QCOMPARE(tree.first(), qint64(::getpid()));
        QVERIFY(tree.contains(child.processId()));
        // QProcess runs sleep by its full path.
        QVERIFY(proc::commandLine(child.processId())
                    .endsWith(QByteArray("sleep\0"
                                         "30\0",
                                         9)));
        QVERIFY(procfs::isAlive(child.processId()));
        QVERIFY(procfs::treePss(::getpid()).processes >= 2);
        // Current first: memory may grow between the two readings, and the
        // peak read after it covers whatever the current one saw.
        const std::optional<qint64> rss = procfs::selfRssKb();
        const std::optional<qint64> peak = procfs::selfPeakRssKb();
        QVERIFY(rss && peak);
        QVERIFY2(*peak >= *rss, qPrintable(QStringLiteral("peak %1 kB, current %2 kB").arg(*peak).arg(*rss)));
        const qint64 pid = child.processId();
        child.kill();
        child.waitForFinished();
        QVERIFY(!procfs::isAlive(pid));
        QVERIFY(proc::commandLine(pid).isEmpty());
    }
};

QTEST_GUILESS_MAIN(LaunchSetupTest)
#include "tst_launch_setup.moc"
