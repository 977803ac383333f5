// ChromiumBrowser against real Chromium and a local page server. Runs once
// per harvest path (VELMORA_TEST_HARVEST).
#include "core/harvest.h"
#include "devtools_call.h"
#include "engine/chromium_browser.h"
#include "engine/chromium_locator.h"
#include "engine/devtools_connection.h"
#include "engine/memory_watch.h"
#include "engine_recorder.h"
#include "forward_proxy.h"
#include "page_server.h"
#include "procfs.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace engine;

namespace {
constexpr int loadTimeout = 20000;
// The load deadline of the browser the deadline rows run on.
constexpr int shortDeadlineMs = 2000;

// 1x1 transparent PNG.
const QByteArray tinyPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
} // namespace

class ChromiumBrowserTest final : public QObject
{
    Q_OBJECT

private:
    PageServer m_site;  // 127.0.0.1
    PageServer m_other; // reached as "localhost": another site, so its frames run out of process
    std::unique_ptr<ChromiumBrowser> m_browser;
    std::unique_ptr<EngineRecorder> m_rec;
    std::unique_ptr<ChromiumBrowser> m_deadlined; // made for the first row that needs it
    std::unique_ptr<EngineRecorder> m_deadlinedRec;

    QString site(const QString &path) const { return m_site.url(path); }
    QString other(const QString &path) const { return m_other.url(path, QStringLiteral("localhost")); }

    // Loads url and waits for its top-level harvest.
    static EngineRecorder::Event harvestOn(ChromiumBrowser &browser, EngineRecorder &rec, const QString &url)
    {
        rec.clear();
        browser.navigate(url);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!rec.topLevel().isEmpty() || !rec.lastReason().isEmpty(), loadTimeout); }();
        if (rec.topLevel().isEmpty())
            return {EngineRecorder::NavigateError, false, url, {}, rec.lastReason(), {}};
        return rec.topLevel().constFirst();
    }
    EngineRecorder::Event harvest(const QString &url) { return harvestOn(*m_browser, *m_rec, url); }

    // A stand-in executable that writes the environment it was started with
    // to dir/environ and its arguments to dir/arguments, then execs chromium
    // with extra arguments first. exec keeps process and environment: what it
    // writes is what Chromium gets. (Chromium's own /proc/PID/environ is
    // overwritten by its process titles.)
    static QString chromiumWrapper(const QTemporaryDir &dir, const QString &chromium, const QString &extraArgument)
    {
        const QString path = dir.filePath(QStringLiteral("chromium"));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write("#!/bin/sh\ncat /proc/$$/environ > '" + QFile::encodeName(dir.filePath(QStringLiteral("environ")))
                     + "'\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(dir.filePath(QStringLiteral("arguments")))
                     + "'\nexec '" + QFile::encodeName(chromium) + "' "
                     + (extraArgument.isEmpty() ? QByteArray() : "'" + extraArgument.toUtf8() + "' ") + "\"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Runs a harvest of url on a Chromium of its own, started through the
    // wrapper (empty: the usual one) from environment (unset: this process's).
    static EngineRecorder::Event harvestThrough(const QString &wrapper, const QString &url, QString *profile = nullptr,
                                                const std::optional<QProcessEnvironment> &environment = {})
    {
        ChromiumOptions options;
        options.executable = wrapper;
        options.environment = environment;
        options.harvestPath = harvestPathUnderTest();
        ChromiumBrowser browser(options);
        EngineRecorder rec(&browser);
        const auto event = harvestOn(browser, rec, url);
        if (profile)
            *profile = browser.profilePath();
        return event;
    }

    // Loads a page known to complete: once it has, everything the previous
    // navigation was going to report has been reported.
    void settleOn(ChromiumBrowser &browser, EngineRecorder &rec)
    {
        const int before = int(rec.topLevel().size());
        browser.navigate(site(QStringLiteral("/sentinel")));
        QTRY_VERIFY_WITH_TIMEOUT(rec.topLevel().size() > before
                                     && rec.topLevel().constLast().url == site(QStringLiteral("/sentinel")),
                                 loadTimeout);
    }
    void settle() { settleOn(*m_browser, *m_rec); }

    // The test's browser, or one whose load deadline is shortDeadlineMs.
    std::pair<ChromiumBrowser *, EngineRecorder *> browserWithDeadline(bool shortDeadline)
    {
        if (!shortDeadline)
            return {m_browser.get(), m_rec.get()};
        if (!m_deadlined) {
            ChromiumOptions options;
            options.harvestPath = harvestPathUnderTest();
            options.loadDeadlineMs = shortDeadlineMs;
            m_deadlined = std::make_unique<ChromiumBrowser>(options);
            m_deadlinedRec = std::make_unique<EngineRecorder>(m_deadlined.get());
        }
        return {m_deadlined.get(), m_deadlinedRec.get()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.listen());
        QVERIFY(m_other.listen());

        ChromiumOptions options;
        options.harvestPath = harvestPathUnderTest();
        m_browser = std::make_unique<ChromiumBrowser>(options);
        m_rec = std::make_unique<EngineRecorder>(m_browser.get());
        QSignalSpy ready(m_browser.get(), &ChromiumBrowser::ready);
        m_browser->start();
        QVERIFY2(ready.wait(loadTimeout), qPrintable(m_rec->lastReason()));
    }

    void addressesComeBackAbsoluteAndInDocumentOrder()
    {
        m_site.route(
            QStringLiteral("/resolve/page"),
            "<html><head><base href=\"/base/dir/\"></head><body>\n"
            "<a href=\"rel\">relative</a>\n"
            "<a href=\"//example.test/pr\">protocol-relative</a>\n"
            "<a name=\"only-a-name\">no href</a>\n"
            "<a href=\"mailto:someone@example.test\">mail</a>\n"
            "<a href=\"javascript:void(0)\">js</a>\n"
            "<a href=\"/dup\">one</a><a href=\"/dup\">two</a>\n"
            "<script>\n"
            "  var a = document.createElement('a'); a.href = 'by-script'; document.body.appendChild(a);\n"
            "  window.addEventListener('load', function () {\n"
            "    var b = document.createElement('a'); b.href = 'by-load-handler'; document.body.appendChild(b);\n"
            "  });\n"
            "</script>\n"
            "<svg><a href=\"/svg-anchor\"><text>svg</text></a></svg>\n"
            "</body></html>\n");
        const auto page = harvest(site(QStringLiteral("/resolve/page")));
        QCOMPARE(page.kind, EngineRecorder::Complete);
        QCOMPARE(page.url, site(QStringLiteral("/resolve/page")));
        const QStringList expected{
            site(QStringLiteral("/base/dir/rel")),
            QStringLiteral("http://example.test/pr"),
            QString(), // the anchor without href: reported empty, dropped by the harvest rule
            QStringLiteral("mailto:someone@example.test"),
            QStringLiteral("javascript:void(0)"),
            site(QStringLiteral("/dup")),
            site(QStringLiteral("/dup")),
            site(QStringLiteral("/base/dir/by-script")),
            site(QStringLiteral("/base/dir/by-load-handler")),
        };
        QCOMPARE(page.anchors, expected);
        QCOMPARE(harvest::keptAnchors(page.anchors, {}).size(), expected.size() - 1);
    }

    void readsTheAnchorsOfTheDocumentItsUserSees_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected"); // paths on the site
        // When the read may come, in milliseconds after the navigation (0: any time).
        QTest::addColumn<int>("readAfter");
        QTest::addColumn<int>("readBefore");
        QTest::addColumn<QString>("document"); // the path of the document read; empty: the page's own
        // Run with a load deadline of shortDeadlineMs, and read at it.
        QTest::addColumn<bool>("atDeadline");

        // Well before the settle bound of 2 s: a page with nothing of its own
        // in flight at its load event is read at once.
        const int atLoad = 1500;
        const QByteArray html("text/html; charset=utf-8");

        // Element names are case-sensitive in XML: an A there is no anchor,
        // and a getElementsByTagName('A') found only it.
        QTest::newRow("XHTML") << QByteArray("application/xhtml+xml")
                               << QByteArray(
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<html xmlns=\"http://www.w3.org/1999/xhtml\""
                                      " xmlns:h=\"http://www.w3.org/1999/xhtml\""
                                      " xmlns:svg=\"http://www.w3.org/2000/svg\"><head><title>x</title></head><body>\n"
                                      "<a href=\"/ns/one\">one</a>\n"
                                      "<A href=\"/ns/upper\">not an anchor</A>\n"
                                      "<h:a href=\"/ns/prefixed\">prefixed</h:a>\n"
                                      "<svg:svg><svg:a href=\"/ns/svg\"><svg:text>s</svg:text></svg:a></svg:svg>\n"
                                      "<script>//<![CDATA[\n"
                                      "var a = document.createElementNS('http://www.w3.org/1999/xhtml', 'a');"
                                      " a.href = '/ns/by-script'; document.body.appendChild(a);\n"
                                      "//]]></script></body></html>\n")
                               << QStringList{"/ns/one", "/ns/prefixed", "/ns/by-script"} << 0 << atLoad << QString()
                               << false;
        // In HTML, the same call also matched foreign elements named A, whose
        // href came back as the text "undefined".
        QTest::newRow("foreign A elements in HTML")
            << QByteArray("text/html; charset=utf-8")
            << QByteArray(
                   "<a href=\"/ns/one\">one</a><script>"
                   "document.body.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'A'));"
                   "document.body.appendChild(document.createElementNS('http://example.test/ns', 'A'));"
                   "var b = document.createElement('A'); b.href = '/ns/created-upper'; document.body.appendChild(b);"
                   "</script><A HREF=\"/ns/upper-tag\">upper</A>")
            << QStringList{"/ns/one", "/ns/created-upper", "/ns/upper-tag"} << 0 << atLoad << QString() << false;
        // No load event follows a stop: what was parsed is the document.
        QTest::newRow("stopped by its own script")
            << QByteArray("text/html; charset=utf-8")
            << QByteArray("<a href=\"/ns/one\">one</a><script>window.stop();</script><a href=\"/ns/unparsed\">u</a>")
            << QStringList{"/ns/one"} << 0 << atLoad << QString() << false;

        // document.open() takes every listener off the window, the harvest
        // script's too; the document written is the one read, once.
        const QByteArray write("document.open(); document.write('<a href=\"/ns/written\">w</a>'); document.close();");
        QTest::newRow("document.write in window.onload")
            << html
            << QByteArray("<a href=\"/ns/one\">one</a><script>window.onload = function () {"
                          " document.write('<a href=\"/ns/written\">w</a>'); };</script>")
            << QStringList{"/ns/written"} << 0 << 0 << QString() << false;
        QTest::newRow("document.open in a load listener")
            << html
            << "<a href=\"/ns/one\">one</a><script>addEventListener('load', function () {" + write + "});</script>"
            << QStringList{"/ns/written"} << 0 << 0 << QString() << false;
        PageServer::Response slowImage;
        slowImage.contentType = "image/png";
        slowImage.body = tinyPng;
        slowImage.delayMs = 800;
        m_site.route(QStringLiteral("/ns/slow.png"), slowImage);
        QTest::newRow("document.open from a timer while loading")
            << html
            << "<a href=\"/ns/one\">one</a><img src=\"/ns/slow.png\"><script>setTimeout(function () {" + write
                + "}, 50);</script>"
            << QStringList{"/ns/written"} << 0 << 0 << QString() << false;
        // Its load waits for the frame for ever: read as parsed at the deadline.
        PageServer::Response endlessFrame;
        endlessFrame.body = "<a href=\"/ns/in-frame\">f</a>";
        endlessFrame.neverEnds = true;
        m_site.route(QStringLiteral("/ns/endless-frame"), endlessFrame);
        QTest::newRow("a frame that never ends: read at the load deadline")
            << html
            << QByteArray("<a href=\"/ns/one\">one</a><iframe src=\"/ns/endless-frame\"></iframe>"
                          "<a href=\"/ns/after\">a</a>")
            << QStringList{"/ns/one", "/ns/after"} << shortDeadlineMs << 0 << QString() << true;

        // Links that the page's own requests bring after its load event.
        const QByteArray addLink(
            "<a href=\"/ns/one\">one</a><script>"
            "function add(path) {"
            " var a = document.createElement('a'); a.href = path; document.body.appendChild(a); }");
        PageServer::Response slow;
        slow.contentType = "text/plain";
        slow.delayMs = 800;
        slow.body = "/ns/from-xhr";
        m_site.route(QStringLiteral("/ns/xhr-800"), slow);
        slow.delayMs = 300;
        slow.body = "/ns/from-fetch";
        m_site.route(QStringLiteral("/ns/fetch-300"), slow);
        QTest::newRow("an XHR answered late, then a fetch it starts") << html
                                                                      << addLink
                + "var x = new XMLHttpRequest(); x.open('GET', '/ns/xhr-800');"
                  "x.onload = function () { add(x.responseText);"
                  " fetch('/ns/fetch-300').then(function (r) { return r.text(); }).then(add); };"
                  "x.send();</script>" << QStringList{"/ns/one", "/ns/from-xhr", "/ns/from-fetch"}
                                                                      << 1100 << 0 << QString() << false;
        PageServer::Response endless;
        endless.contentType = "text/plain";
        endless.neverEnds = true;
        m_site.route(QStringLiteral("/ns/never"), endless);
        QTest::newRow("a request that never ends: read at the bound")
            << html << addLink + "fetch('/ns/never').then(function () { add('/ns/headers-only'); });</script>"
            << QStringList{"/ns/one", "/ns/headers-only"} << 2000 << 0 << QString() << false;
        endless.contentType = "text/event-stream";
        endless.body = "retry: 60000\n\n";
        m_site.route(QStringLiteral("/ns/events"), endless);
        QTest::newRow("an EventSource and a beacon never hold the read")
            << html << addLink + "new EventSource('/ns/events'); navigator.sendBeacon('/ns/never', 'x');</script>"
            << QStringList{"/ns/one"} << 0 << atLoad << QString() << false;
        m_site.route(QStringLiteral("/ns/next-document"), "<a href=\"/ns/next-link\">n</a>");
        QTest::newRow("a page that moves on while it settles: the next document, once")
            << html
            << addLink
                + "fetch('/ns/never');"
                  "addEventListener('load', function () {"
                  " setTimeout(function () { location.href = '/ns/next-document'; }, 300); });</script>"
            << QStringList{"/ns/next-link"} << 0 << 0 << QStringLiteral("/ns/next-document") << false;
    }

    void readsTheAnchorsOfTheDocumentItsUserSees()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        QFETCH(int, readAfter);
        QFETCH(int, readBefore);
        QFETCH(QString, document);
        QFETCH(bool, atDeadline);
        PageServer::Response page;
        page.contentType = contentType;
        page.body = body;
        const QString path = QStringLiteral("/ns/") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        m_site.route(path, page);
        const auto [browser, rec] = browserWithDeadline(atDeadline);
        QElapsedTimer clock;
        clock.start();
        const auto harvested = harvestOn(*browser, *rec, site(path));
        const qint64 readAt = clock.elapsed();
        QCOMPARE(harvested.kind, EngineRecorder::Complete);
        QCOMPARE(harvested.url, site(document.isEmpty() ? path : document));
        if (readAfter > 0)
            QVERIFY2(readAt >= readAfter, qPrintable(QString::number(readAt)));
        if (readBefore > 0)
            QVERIFY2(readAt < readBefore, qPrintable(QString::number(readAt)));
        QStringList absolute;
        for (const QString &p : std::as_const(expected))
            absolute.append(site(p));
        QCOMPARE(harvested.anchors, absolute);
        // Said just before the read, of a page read at its deadline only.
        QCOMPARE(rec->count(EngineRecorder::Notice), atDeadline ? 1 : 0);
        if (atDeadline) {
            QCOMPARE(rec->events.constFirst().kind, EngineRecorder::Notice);
            QCOMPARE(rec->events.constFirst().notice, PageNotice::ReadAtDeadline);
            QCOMPARE(rec->events.constFirst().url, site(path));
        }
        settleOn(*browser, *rec);
        QCOMPARE(rec->count(EngineRecorder::Complete), 2); // the page once, then the sentinel
    }

    // Every link of a page in each scope, where it came from, in document
    // order; and pages that lie to the read. A row's "?" entries may be
    // missing (the read gave up on them in time), the others must all be
    // there, in that order, and nothing else.
    void readsEveryLinkInScope_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("scope"); // words: frames shadow areas text
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("readBefore"); // ms after the navigation

        m_site.route(QStringLiteral("/scope/same"), "<a href=\"/scope/in-same\">s</a>");
        // A closed shadow tree in a cross-site frame.
        m_other.route(QStringLiteral("/scope/cross"),
                      "<a href=\"/scope/in-cross\">c</a><p id=\"h\"></p><script>"
                      "document.getElementById('h').attachShadow({mode: 'closed'}).innerHTML ="
                      " '<a href=\"/scope/cross-closed\">x</a>';</script>");
        m_site.route(QStringLiteral("/scope/page"),
                     "<a href=\"/scope/top\">top\n   link</a><iframe src=\"/scope/same\"></iframe>"
                     "<div id=\"open\"></div><div id=\"closed\"></div><iframe src=\""
                         + other(QStringLiteral("/scope/cross")).toUtf8()
                         + "\"></iframe>"
                           "<img usemap=\"#m\" alt=\"\"><map name=\"m\"><area href=\"/scope/area\" alt=\"a\">"
                           "<area alt=\"no href\"></map>"
                           "<x-declared><template shadowrootmode=\"closed\"><a href=\"/scope/declared\">d</a>"
                           "</template></x-declared>"
                           "<a href=\"/scope/last\">last</a><script>"
                           "document.getElementById('open').attachShadow({mode: 'open'}).innerHTML ="
                           " '<a href=\"/scope/open\">o</a>';"
                           "var root = document.getElementById('closed').attachShadow({mode: 'closed'});"
                           "root.innerHTML = '<a href=\"/scope/closed\">c</a><span></span>';"
                           "root.querySelector('span').attachShadow({mode: 'closed'}).innerHTML ="
                           " '<a href=\"/scope/nested\">n</a>';</script>");
        const QString top = QStringLiteral("/scope/top"), last = QStringLiteral("/scope/last");
        const int atLoad = 5000;
        QTest::newRow("no scope: the window's read") << "/scope/page"
                                                     << "" << QStringList{top, last} << atLoad;
        QTest::newRow("frames") << "/scope/page"
                                << "frames"
                                << QStringList{top, "/scope/in-same in /scope/same",
                                               "localhost/scope/in-cross in localhost/scope/cross", last}
                                << atLoad;
        QTest::newRow("shadow trees") << "/scope/page"
                                      << "shadow" << QStringList{top,
                                                                 "/scope/open shadow",
                                                                 "/scope/closed shadow",
                                                                 "/scope/nested shadow",
                                                                 "/scope/declared shadow",
                                                                 last}
                                      << atLoad;
        QTest::newRow("areas") << "/scope/page"
                               << "areas" << QStringList{top, "/scope/area area", last} << atLoad;
        QTest::newRow("all") << "/scope/page"
                             << "frames shadow areas"
                             << QStringList{top,
                                            "/scope/in-same in /scope/same",
                                            "/scope/open shadow",
                                            "/scope/closed shadow",
                                            "/scope/nested shadow",
                                            "localhost/scope/in-cross in localhost/scope/cross",
                                            "localhost/scope/cross-closed in localhost/scope/cross shadow",
                                            "/scope/area area",
                                            "/scope/declared shadow",
                                            last}
                             << atLoad;
        QTest::newRow("all, with text (--json)")
            << "/scope/page"
            << "frames shadow areas text"
            << QStringList{"/scope/top \"top link\"",
                           "/scope/in-same in /scope/same \"s\"",
                           "/scope/open shadow \"o\"",
                           "/scope/closed shadow \"c\"",
                           "/scope/nested shadow \"n\"",
                           "localhost/scope/in-cross in localhost/scope/cross \"c\"",
                           "localhost/scope/cross-closed in localhost/scope/cross shadow \"x\"",
                           "/scope/area area \"\"",
                           "/scope/declared shadow \"d\"",
                           "/scope/last \"last\""}
            << atLoad;

        // Its load waits for the frame for ever.
        PageServer::Response silent;
        silent.delayMs = 600000;
        m_site.route(QStringLiteral("/scope/silent"), silent);
        m_site.route(
            QStringLiteral("/scope/stuck"),
            "<a href=\"/scope/top\">t</a><iframe src=\"/scope/silent\"></iframe><a href=\"/scope/last\">l</a>");
        QTest::newRow("a frame that never loads: read without it at the bound")
            << "/scope/stuck"
            << "frames" << QStringList{top, last} << 2000 + atLoad;
        m_site.route(QStringLiteral("/scope/moving"),
                     "<a href=\"/scope/moving-link\">m</a><script>setTimeout(function () { location.reload(); }, 1)"
                     "</script>");
        m_site.route(
            QStringLiteral("/scope/moving-parent"),
            "<a href=\"/scope/top\">t</a><iframe src=\"/scope/moving\"></iframe><a href=\"/scope/last\">l</a>");
        QTest::newRow("a frame that navigates while it is read")
            << "/scope/moving-parent"
            << "frames" << QStringList{top, "?/scope/moving-link in /scope/moving", last} << atLoad;
        m_site.route(QStringLiteral("/scope/late"),
                     "<a href=\"/scope/top\">t</a><div id=\"late\"></div><a href=\"/scope/last\">l</a><script>"
                     "addEventListener('load', function () { setTimeout(function () {"
                     " document.getElementById('late').attachShadow({mode: 'closed'}).innerHTML ="
                     " '<a href=\"/scope/late-link\">late</a>'; }, 1000); });</script>");
        QTest::newRow("a shadow root attached after the read") << "/scope/late"
                                                               << "shadow" << QStringList{top, last} << atLoad;
        m_site.route(QStringLiteral("/scope/nest"),
                     "<script>var depth = Number(location.search.slice(7));"
                     "document.write('<a href=\"/scope/n' + depth + '\">n</a>');"
                     "if (depth < 499) document.write('<iframe src=\"/scope/nest?depth=' + (depth + 1) + '\">"
                     "</iframe>');</script>");
        QStringList nested{"/scope/n0"};
        for (int depth = 1; depth < 500; ++depth)
            nested.append(QStringLiteral("?/scope/n%1 in /scope/nest?depth=%1").arg(depth));
        QTest::newRow("500 nested frames") << "/scope/nest?depth=0"
                                           << "frames" << nested << 60000;
        m_site.route(QStringLiteral("/scope/roots"),
                     "<a href=\"/scope/top\">t</a><script>"
                     "for (var i = 0; i < 10000; ++i) {"
                     " var host = document.createElement('div');"
                     " host.attachShadow({mode: 'closed'}).innerHTML = '<a href=\"/scope/r' + i + '\">r</a>';"
                     " document.body.appendChild(host); }</script><a href=\"/scope/last\">l</a>");
        QStringList roots{top};
        for (int i = 0; i < 5000; ++i) // at most 5,000 closed roots a page
            roots.append(QStringLiteral("?/scope/r%1 shadow").arg(i));
        roots.append(last);
        QTest::newRow("10,000 closed shadow roots") << "/scope/roots"
                                                    << "shadow" << roots << 30000;
    }

    void readsEveryLinkInScope()
    {
        QFETCH(QString, page);
        QFETCH(QString, scope);
        QFETCH(QStringList, expected);
        QFETCH(int, readBefore);
        const QStringList words = scope.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        LinkScope linkScope;
        linkScope.frames = words.contains(QLatin1String("frames"));
        linkScope.shadowTrees = words.contains(QLatin1String("shadow"));
        linkScope.areas = words.contains(QLatin1String("areas"));
        linkScope.text = words.contains(QLatin1String("text"));
        m_browser->setLinkScope(linkScope);
        const auto plainAgain = qScopeGuard([this] { m_browser->setLinkScope({}); });

        // A link as the rows write it: its path (the other site's prefixed
        // with localhost), then where it came from.
        const auto local = [this](const QString &url) {
            const QString here = site({}), there = other({});
            return url.startsWith(here) ? url.mid(here.size())
                : url.startsWith(there) ? QLatin1String("localhost") + url.mid(there.size())
                                        : url;
        };
        QElapsedTimer clock;
        clock.start();
        const auto read = harvest(site(page));
        const qint64 readAt = clock.elapsed();
        QCOMPARE(read.kind, EngineRecorder::Complete);
        QVERIFY2(readAt < readBefore, qPrintable(QString::number(readAt)));
        QCOMPARE(read.links.size(), linkScope.isPlain() ? 0 : read.anchors.size());
        QStringList actual;
        for (qsizetype i = 0; i < read.anchors.size(); ++i) {
            if (linkScope.isPlain()) {
                actual.append(local(read.anchors.at(i)));
                continue;
            }
            const Link &link = read.links.at(i);
            QString described = local(link.href);
            if (!link.frame.isEmpty())
                described += QLatin1String(" in ") + local(link.frame);
            if (link.inShadowTree)
                described += QLatin1String(" shadow");
            if (link.element == Link::Element::Area)
                described += QLatin1String(" area");
            if (linkScope.text)
                described += QLatin1String(" \"") + link.text + QLatin1Char('"');
            actual.append(described);
        }
        qsizetype at = 0;
        for (const QString &entry : std::as_const(expected)) {
            const bool optional = entry.startsWith(QLatin1Char('?'));
            if (at < actual.size() && actual.at(at) == (optional ? entry.mid(1) : entry))
                ++at;
            else
                QVERIFY2(optional,
                         qPrintable(QStringLiteral("missing %1 at %2 of: %3")
                                        .arg(entry)
                                        .arg(at)
                                        .arg(actual.mid(0, 12).join(QLatin1String(", ")))));
        }
        QVERIFY2(at == actual.size(), qPrintable(QStringLiteral("unexpected %1").arg(actual.value(at))));
        settle();
        QCOMPARE(m_rec->topLevel().size(), 2); // the page once, then the sentinel
        // Nothing of the read is left waiting on Chromium.
        QTRY_COMPARE_WITH_TIMEOUT(m_browser->connection()->pendingCalls(), 0, loadTimeout);
    }

    void filterIsExactAndCaseSensitive()
    {
        m_site.route(QStringLiteral("/filter"),
                     "<a href=\"http://x.test/ABC\">upper</a><a href=\"http://x.test/abc\">lower</a>"
                     "<a href=\"http://x.test/aBc\">mixed</a>");
        const auto page = harvest(site(QStringLiteral("/filter")));
        QCOMPARE(page.anchors.size(), 3);
        QCOMPARE(harvest::keptAnchors(page.anchors, QStringLiteral("abc")), QStringList{"http://x.test/abc"});
    }

    void bigHarvestsArriveWholeInOneReport()
    {
        // Far more text than one report part holds, with one address longer
        // than a part by itself and characters JSON must escape: every link
        // arrives, in order, in a single completion.
        QByteArray html = "<body>";
        QStringList expected;
        for (int i = 0; i < 3000; ++i) {
            const QString path = QStringLiteral("/p%1/").arg(i) + QString(400, QLatin1Char('x'))
                + (i % 7 == 0 ? QStringLiteral("?q=(a)\\%E4%B8%AD") : QString());
            if (i == 1500) {
                const QString huge = QStringLiteral("/huge/") + QString(700 * 1024, QLatin1Char('y'));
                html += "<a href=\"" + huge.toUtf8() + "\">h</a>";
                expected.append(site(huge));
            }
            html += "<a href=\"" + path.toHtmlEscaped().toUtf8() + "\">" + QByteArray::number(i) + "</a>\n";
            expected.append(site(path));
        }
        m_site.route(QStringLiteral("/big"), html);
        const auto page = harvest(site(QStringLiteral("/big")));
        QCOMPARE(page.kind, EngineRecorder::Complete);
        QCOMPARE(page.anchors.size(), expected.size());
        QCOMPARE(page.anchors.first(), expected.first());
        QCOMPARE(page.anchors.at(1500).size(), expected.at(1500).size());
        QCOMPARE(page.anchors, expected);
        settle();
        QCOMPARE(m_rec->count(EngineRecorder::Complete), 2); // the page once, then the sentinel
    }

    void onlyTheTopLevelDocumentIsHarvested_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("same-site and cross-site iframes") << "/frames/iframes" << QStringList{"/frames/top-link"};
        QTest::newRow("frameset") << "/frames/frameset" << QStringList{};
    }

    void onlyTheTopLevelDocumentIsHarvested()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        const QByteArray frame = "<a href=\"/frames/in-frame\">in frame</a>";
        m_site.route(QStringLiteral("/frames/same"), frame);
        m_other.route(QStringLiteral("/frames/cross"), frame);
        m_site.route(QStringLiteral("/frames/iframes"),
                     "<a href=\"/frames/top-link\">top</a><iframe src=\"/frames/same\"></iframe><iframe src=\""
                         + other(QStringLiteral("/frames/cross")).toUtf8() + "\"></iframe>");
        m_site.route(QStringLiteral("/frames/frameset"),
                     "<html><frameset cols=\"50%,50%\"><frame src=\"/frames/same\"><frame src=\""
                         + other(QStringLiteral("/frames/cross")).toUtf8() + "\"></frameset></html>");

        const auto page = harvest(site(path));
        QCOMPARE(page.kind, EngineRecorder::Complete);
        QStringList absolute;
        for (const QString &p : expected)
            absolute.append(site(p));
        QCOMPARE(page.anchors, absolute);
        // Site isolation: Chromium lists a frame as a target of its own only
        // when it runs in a renderer of its own.
        const DevToolsReply targets =
            callAndWait(m_browser->connection(), QStringLiteral("Target.getTargets"), {}, {}, loadTimeout);
        QVERIFY2(targets.done && !targets.error.isError(), qPrintable(targets.error.message));
        int crossSiteFrames = 0;
        for (const auto &info : targets.result.value(QLatin1String("targetInfos")).toArray())
            if (info.toObject().value(QLatin1String("type")).toString() == QLatin1String("iframe")
                && info.toObject().value(QLatin1String("url")).toString() == other(QStringLiteral("/frames/cross")))
                ++crossSiteFrames;
        QCOMPARE(crossSiteFrames, 1);
        settle();
        // One top-level report for the page, then the sentinel's; frames report
        // as frames and carry no anchors.
        QCOMPARE(m_rec->topLevel().size(), 2);
        QVERIFY(!m_rec->frames().isEmpty());
        for (const auto &f : m_rec->frames())
            QVERIFY(f.anchors.isEmpty());
    }

    void dialogsNeverStopTheLoad()
    {
        // Frames in two processes asking at the same time: a real dialog from
        // each left one of them unanswerable, and the page never loaded.
        const QByteArray dialogs = "<script>for (var i = 0; i < 40; ++i) { alert('a'); confirm('c'); prompt('p'); }"
                                   "</script><a href=\"/d\">d</a>";
        m_site.route(QStringLiteral("/dialogs/frame"), dialogs);
        m_other.route(QStringLiteral("/dialogs/frame"), dialogs);
        m_site.route(QStringLiteral("/dialogs/page"),
                     "<script>"
                     "alert('first');"
                     "var answer = confirm('second');"
                     "var typed = prompt('third', 'x');"
                     "document.write('<a href=\"/after-alert\">after</a>');"
                     "if (answer === false) document.write('<a href=\"/confirm-said-no\">no</a>');"
                     "if (typed === null) document.write('<a href=\"/prompt-dismissed\">dismissed</a>');"
                     "if (typeof showModalDialog === 'function' && showModalDialog('/x') === undefined)"
                     "  document.write('<a href=\"/modal-undefined\">modal</a>');"
                     "</script>"
                     "<iframe src=\"/dialogs/frame\"></iframe>"
                     "<iframe src=\""
                         + other(QStringLiteral("/dialogs/frame")).toUtf8() + "\"></iframe>");
        const auto page = harvest(site(QStringLiteral("/dialogs/page")));
        QCOMPARE(page.kind, EngineRecorder::Complete);
        // Harmless stand-ins, not null: the script went on after each call.
        QCOMPARE(page.anchors,
                 (QStringList{site(QStringLiteral("/after-alert")), site(QStringLiteral("/confirm-said-no")),
                              site(QStringLiteral("/prompt-dismissed")), site(QStringLiteral("/modal-undefined"))}));
    }

    void beforeUnloadDoesNotHoldThePage()
    {
        m_site.route(QStringLiteral("/leave/first"),
                     "<a href=\"/one\">1</a><script>"
                     "window.onbeforeunload = function (e) { e.returnValue = 'stay'; return 'stay'; };"
                     "window.addEventListener('load', function () {"
                     "  setTimeout(function () { location.href = '/leave/second'; }, 100); });"
                     "</script>");
        m_site.route(QStringLiteral("/leave/second"), "<a href=\"/two\">2</a>");
        m_rec->clear();
        m_browser->navigate(site(QStringLiteral("/leave/first")));
        QTRY_COMPARE_WITH_TIMEOUT(m_rec->topLevel().size(), 2, loadTimeout);
        QCOMPARE(m_rec->topLevel().at(0).anchors, QStringList{site(QStringLiteral("/one"))});
        QCOMPARE(m_rec->topLevel().at(1).anchors, QStringList{site(QStringLiteral("/two"))});
    }

    void pagesThatMoveOnAreHarvestedAgainInOrder()
    {
        m_site.route(QStringLiteral("/refresh/1"),
                     "<meta http-equiv=\"refresh\" content=\"1;url=/refresh/2\"><a href=\"/first\">1</a>");
        m_site.route(QStringLiteral("/refresh/2"), "<a href=\"/second\">2</a>");
        m_rec->clear();
        m_browser->navigate(site(QStringLiteral("/refresh/1")));
        QTRY_COMPARE_WITH_TIMEOUT(m_rec->topLevel().size(), 2, loadTimeout);
        QCOMPARE(m_rec->topLevel().at(0).url, site(QStringLiteral("/refresh/1")));
        QCOMPARE(m_rec->topLevel().at(0).anchors, QStringList{site(QStringLiteral("/first"))});
        QCOMPARE(m_rec->topLevel().at(1).url, site(QStringLiteral("/refresh/2")));
        QCOMPARE(m_rec->topLevel().at(1).anchors, QStringList{site(QStringLiteral("/second"))});
    }

    void redirectsErrorPagesAndNonHtml()
    {
        PageServer::Response redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", "/redirect/target"}};
        m_site.route(QStringLiteral("/redirect/from"), redirect);
        m_site.route(QStringLiteral("/redirect/target"), "<a href=\"/landed\">x</a>");
        auto page = harvest(site(QStringLiteral("/redirect/from")));
        QCOMPARE(page.url, site(QStringLiteral("/redirect/target")));
        QCOMPARE(page.anchors, QStringList{site(QStringLiteral("/landed"))});

        PageServer::Response notFound;
        notFound.status = 404;
        notFound.body = "<h1>gone</h1><a href=\"/from-404\">home</a>";
        m_site.route(QStringLiteral("/missing"), notFound);
        page = harvest(site(QStringLiteral("/missing")));
        QCOMPARE(page.kind, EngineRecorder::Complete);
        QCOMPARE(page.anchors, QStringList{site(QStringLiteral("/from-404"))});

        PageServer::Response text;
        text.contentType = "text/plain";
        text.body = "<a href=\"/not-a-link\">plain text</a>";
        m_site.route(QStringLiteral("/plain.txt"), text);
        page = harvest(site(QStringLiteral("/plain.txt")));
        QCOMPARE(page.kind, EngineRecorder::Complete);
        QVERIFY(page.anchors.isEmpty());

        PageServer::Response image;
        image.contentType = "image/png";
        image.body = tinyPng;
        m_site.route(QStringLiteral("/image.png"), image);
        page = harvest(site(QStringLiteral("/image.png")));
        QCOMPARE(page.kind, EngineRecorder::Complete);
        QVERIFY(page.anchors.isEmpty());
    }

    void failedNavigationsNameTheirCauseAndHarvestNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("mustMention");
        QTest::addColumn<bool>("shortDeadline"); // on a browser whose load deadline is shortDeadlineMs

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 refused = closed.serverPort();
        closed.close();
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(refused)
                                 << QStringLiteral("net::ERR_CONNECTION_REFUSED") << false;
        QTest::newRow("unresolvable host")
            << QStringLiteral("http://no-such-host.invalid/") << QStringLiteral("net::ERR_NAME_NOT_RESOLVED") << false;
        QTest::newRow("unsafe port") << QStringLiteral("http://127.0.0.1:6000/")
                                     << QStringLiteral("net::ERR_UNSAFE_PORT") << false;
        QTest::newRow("download") << QStringLiteral("/file.bin") << QStringLiteral("下载文件") << false;
        const QString deadline = QStringLiteral("在 %1 秒内没有加载完成，未能读取").arg(shortDeadlineMs / 1000);
        QTest::newRow("nothing of it by the deadline") << QStringLiteral("/silent") << deadline << true;
        // Its renderer never answers the read at the deadline.
        QTest::newRow("too busy to be read at the deadline") << QStringLiteral("/busy") << deadline << true;
    }

    void failedNavigationsNameTheirCauseAndHarvestNothing()
    {
        QFETCH(QString, url);
        QFETCH(QString, mustMention);
        QFETCH(bool, shortDeadline);
        PageServer::Response download;
        download.contentType = "application/octet-stream";
        download.headers = {{"Content-Disposition", "attachment; filename=\"velmora-download-test.bin\""}};
        download.body = QByteArray(4096, 'x');
        m_site.route(QStringLiteral("/file.bin"), download);
        PageServer::Response silent;
        silent.delayMs = 600000;
        m_site.route(QStringLiteral("/silent"), silent);
        m_site.route(QStringLiteral("/busy"), "<a href=\"/busy-link\">b</a><script>for (;;) {}</script>");
        if (url.startsWith(QLatin1Char('/')))
            url = site(url);

        const auto [browser, rec] = browserWithDeadline(shortDeadline);
        rec->clear();
        browser->navigate(url);
        QTRY_VERIFY_WITH_TIMEOUT(rec->count(EngineRecorder::NavigateError) == 1, loadTimeout);
        const auto error = rec->events.constFirst();
        QCOMPARE(error.kind, EngineRecorder::NavigateError);
        QCOMPARE(error.url, url);
        QVERIFY2(error.reason.contains(mustMention), qPrintable(error.reason));
        QVERIFY2(error.reason.contains(url), qPrintable(error.reason));
        settleOn(*browser, *rec);
        // Chromium's error page was not harvested: only the sentinel reported.
        QCOMPARE(rec->topLevel().size(), 1);
        QCOMPARE(rec->count(EngineRecorder::EngineError), 0);
        // Downloads are denied, never written.
        const QString profile = browser->profilePath();
        QVERIFY(!QFileInfo::exists(profile + QStringLiteral("/Downloads/velmora-download-test.bin")));
    }

    void aStalledLoadNeverBlocksTheNextOne_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("response never ends") << "/stall/page";
        QTest::newRow("subresource never ends") << "/stall/with-image";
    }

    void aStalledLoadNeverBlocksTheNextOne()
    {
        QFETCH(QString, path);
        PageServer::Response neverEnds;
        neverEnds.neverEnds = true;
        neverEnds.body = "<html><body><a href=\"/partial\">partial</a>";
        m_site.route(QStringLiteral("/stall/page"), neverEnds);
        PageServer::Response image = neverEnds;
        image.contentType = "image/png";
        image.body = tinyPng.left(10);
        m_site.route(QStringLiteral("/stall/image"), image);
        m_site.route(QStringLiteral("/stall/with-image"), "<a href=\"/x\">x</a><img src=\"/stall/image\">");

        m_rec->clear();
        QSignalSpy requested(&m_site, &PageServer::requested);
        m_browser->navigate(site(path));
        QTRY_VERIFY_WITH_TIMEOUT(
            requested.count() > 0 && requested.constLast().constFirst().toString().startsWith("/stall/"), loadTimeout);
        if (path.endsWith(QLatin1String("with-image")))
            QTRY_VERIFY_WITH_TIMEOUT(m_site.requests().contains(QStringLiteral("/stall/image")), loadTimeout);
        settle();
        // The stalled page never completed, and nothing went wrong.
        QCOMPARE(m_rec->topLevel().size(), 1);
        QCOMPARE(m_rec->events.size() - m_rec->frames().size(), 1);
    }

    void lanesLoadAtOnceEachOnlyItsOwnPage_data()
    {
        QTest::addColumn<QString>("path"); // the page loading beside one that waits for it
        QTest::addColumn<bool>("onFirst"); // on the browser itself, the waiting one on the added lane
        QTest::addColumn<QStringList>("anchors");
        QTest::addColumn<QString>("mustMention"); // empty: read, else the failure it reports
        QTest::newRow("a fast page") << "/lanes/fast" << false << QStringList{"/lanes/fast-link"} << QString();
        // With two pages loading, the watch cannot tell whose renderer holds
        // what: the waiting page must not pay for the other, on either lane.
        const QString overrun = QStringLiteral("占用的内存超过了上限（1.0 GB）");
        QTest::newRow("a page past the memory bound") << "/lanes/hog" << false << QStringList() << overrun;
        QTest::newRow("a page past the memory bound, on the first lane")
            << "/lanes/hog" << true << QStringList() << overrun;
    }

    void lanesLoadAtOnceEachOnlyItsOwnPage()
    {
        QFETCH(QString, path);
        QFETCH(bool, onFirst);
        QFETCH(QStringList, anchors);
        QFETCH(QString, mustMention);
        // Loads until /lanes/go answers, which it does once the other page
        // has been reported: the other lane cannot have waited for it.
        PageServer::Response waiting;
        waiting.body = "<a href=\"/lanes/slow-link\">s</a><script>var poll = setInterval(function () {"
                       " fetch('/lanes/go').then(function (r) {"
                       " if (r.ok) { clearInterval(poll); window.stop(); } }); }, 50);</script>";
        waiting.neverEnds = true;
        m_site.route(QStringLiteral("/lanes/slow"), waiting);
        PageServer::Response notYet;
        notYet.status = 404;
        m_site.route(QStringLiteral("/lanes/go"), notYet);
        m_site.route(QStringLiteral("/lanes/fast"), "<a href=\"/lanes/fast-link\">f</a>");
        PageServer::Response hog;
        hog.body = "<a href=\"/lanes/lost\">l</a><script>var hog = []; setInterval(function () {"
                   " if (hog.length < 64) hog.push(new Uint8Array(64 << 20).fill(1)); }, 20);</script>";
        hog.neverEnds = true;
        m_site.route(QStringLiteral("/lanes/hog"), hog);

        ChromiumOptions options;
        options.harvestPath = harvestPathUnderTest();
        options.memoryLimit = qint64(1) << 30;
        ChromiumBrowser browser(options);
        Browser *added = browser.addLane();
        QVERIFY(added);
        Browser *pageLane = onFirst ? static_cast<Browser *>(&browser) : added;
        Browser *slowLane = onFirst ? added : static_cast<Browser *>(&browser);
        EngineRecorder pageRec(pageLane);
        EngineRecorder slowRec(slowLane);
        QStringList order; // the lane of each report, in turn
        for (Browser *lane : {pageLane, slowLane}) {
            const QString name = lane == slowLane ? QStringLiteral("slow") : QStringLiteral("page");
            connect(lane, &Browser::documentComplete, &pageRec, [&order, name](bool top) {
                if (top)
                    order.append(name);
            });
            connect(lane, &Browser::navigateError, &pageRec, [&order, name] { order.append(name); });
            connect(lane, &Browser::engineError, &pageRec, [&order, name] { order.append(name); });
        }
        // Asked before Chromium runs: the added lane starts it, and each page
        // waits for its own lane's tab.
        added->navigate(site(onFirst ? QStringLiteral("/lanes/slow") : path));
        browser.navigate(site(onFirst ? path : QStringLiteral("/lanes/slow")));
        QTRY_COMPARE_WITH_TIMEOUT(order, QStringList{"page"}, loadTimeout);
        m_site.route(QStringLiteral("/lanes/go"), QByteArray("go"));
        QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{"page", "slow"}), loadTimeout);

        QCOMPARE(slowRec.events.size(), 1);
        QCOMPARE(slowRec.events[0].kind, EngineRecorder::Complete);
        QCOMPARE(slowRec.events[0].url, site(QStringLiteral("/lanes/slow")));
        QCOMPARE(slowRec.events[0].anchors, QStringList{site(QStringLiteral("/lanes/slow-link"))});
        QCOMPARE(pageRec.events.size(), 1);
        const auto &report = pageRec.events[0];
        QCOMPARE(report.url, site(path));
        if (mustMention.isEmpty()) {
            QCOMPARE(report.kind, EngineRecorder::Complete);
            QStringList absolute;
            for (const QString &anchor : std::as_const(anchors))
                absolute.append(site(anchor));
            QCOMPARE(report.anchors, absolute);
        } else {
            QCOMPARE(report.kind, EngineRecorder::NavigateError);
            QVERIFY2(report.reason.contains(mustMention), qPrintable(report.reason));
        }
        QTRY_VERIFY_WITH_TIMEOUT(chromiumUse(browser.processId()).bytes < options.memoryLimit, loadTimeout);
    }

    void aReadPageIsLeftOnlyOnceItsSuccessorIsRead()
    {
        // Unloading a big page costs as much as loading one: a page already
        // read is closed after the next one has been read, never while it
        // loads. Chromium says when a tab is gone.
        m_site.route(QStringLiteral("/park/read"), "<a href=\"/r\">r</a>");
        PageServer::Response slow;
        slow.body = "<a href=\"/n\">n</a>";
        slow.delayMs = 1500;
        m_site.route(QStringLiteral("/park/next"), slow);
        QCOMPARE(harvest(site(QStringLiteral("/park/read"))).kind, EngineRecorder::Complete);
        // The tab showing it, among the tabs Chromium holds.
        const DevToolsReply targets =
            callAndWait(m_browser->connection(), QStringLiteral("Target.getTargets"), {}, {}, loadTimeout);
        QString readTab;
        for (const auto &info : targets.result.value(QLatin1String("targetInfos")).toArray())
            if (info.toObject().value(QLatin1String("url")).toString().endsWith(QLatin1String("/park/read")))
                readTab = info.toObject().value(QLatin1String("targetId")).toString();
        QVERIFY2(!readTab.isEmpty(), qPrintable(targets.error.message));

        QStringList order;
        QObject context;
        connect(m_browser->connection(), &DevToolsConnection::eventReceived, &context,
                [&](const QString &, const QString &method, const QJsonObject &params) {
                    if (method == QLatin1String("Target.targetDestroyed")
                        && params.value(QLatin1String("targetId")).toString() == readTab)
                        order.append(QStringLiteral("closed"));
                });
        connect(m_browser.get(), &Browser::documentComplete, &context,
                [&](bool topLevel, const QString &url, const QStringList &) {
                    if (topLevel)
                        order.append(QUrl(url).path());
                });
        QCOMPARE(harvest(site(QStringLiteral("/park/next"))).kind, EngineRecorder::Complete);
        QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("closed")), 3 * loadTimeout);
        QCOMPARE(order, (QStringList{"/park/next", "closed"}));
    }

    // No port for other programs, and the sandbox every desktop user gets:
    // Chromium refuses it only to root, and make test runs this once more
    // as an ordinary account so that both ways are seen.
    void chromiumIsConfined()
    {
        harvest(site(QStringLiteral("/sentinel")));
        const QList<qint64> pids = procfs::groupAndDescendants(m_browser->processId());
        QVERIFY(pids.contains(m_browser->processId()));
        QVERIFY(pids.size() > 1); // the renderers and helpers are found too
        const QSet<quint64> ours = procfs::socketInodesOf(pids);
        QVERIFY(!ours.intersects(procfs::listeningTcpInodes()));

        const bool root = ::geteuid() == 0;
        QCOMPARE(proc::commandLine(m_browser->processId()).contains("--no-sandbox"), root);
        int renderers = 0;
        for (const qint64 pid : pids) {
            const QByteArray arguments = proc::commandLine(pid);
            QVERIFY2(root || !arguments.contains("--no-sandbox"), arguments.constData());
            if (!arguments.contains("--type=renderer"))
                continue;
            ++renderers;
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            QVERIFY(status.open(QIODevice::ReadOnly));
            // 2: a seccomp-bpf filter; 0: none.
            const QByteArray seccomp = root ? "\nSeccomp:\t0\n" : "\nSeccomp:\t2\n";
            QVERIFY2(status.readAll().contains(seccomp), qPrintable(QString::number(pid)));
        }
        QVERIFY(renderers > 0);
    }

    void chromiumGetsNoneOfTheDesktopSession()
    {
        // What a desktop session holds: with it, Chromium started the
        // accessibility bus and asked UPower on the user's bus.
        const QList<std::pair<const char *, QByteArray>> desktop{
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-bus"},
            {"DISPLAY", ":97"},
            {"WAYLAND_DISPLAY", "wayland-97"},
            {"XAUTHORITY", "/nonexistent/velmora-xauthority"},
            {"XDG_RUNTIME_DIR", "/nonexistent/velmora-runtime"},
            {"LANG", "C.UTF-8"},
            {"LC_MESSAGES", "C"}};
        QList<std::pair<const char *, QByteArray>> saved;
        for (const auto &[name, value] : desktop) {
            saved.append({name, qgetenv(name)});
            qputenv(name, value);
        }
        const auto restore = qScopeGuard([&saved] {
            for (const auto &[name, value] : std::as_const(saved))
                value.isNull() ? qunsetenv(name) : qputenv(name, value);
        });

        QTemporaryDir dir;
        const QString chromium = locateChromium(LocatorInput::systemInputs()).executable;
        QVERIFY(!chromium.isEmpty());
        const QString wrapper = chromiumWrapper(dir, chromium, {});
        QString profile;
        const auto page = harvestThrough(wrapper, site(QStringLiteral("/sentinel")), &profile);
        QCOMPARE(page.anchors, QStringList{site(QStringLiteral("/s"))});

        QFile file(dir.filePath(QStringLiteral("environ")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QHash<QString, QString> env;
        for (const QByteArray &entry : file.readAll().split('\0')) {
            const QString text = QString::fromLocal8Bit(entry);
            if (!text.isEmpty())
                env.insert(text.section(QLatin1Char('='), 0, 0), text.section(QLatin1Char('='), 1));
        }
        for (auto it = env.cbegin(); it != env.cend(); ++it) {
            const bool allowed = it.key() == QLatin1String("PATH") || it.key() == QLatin1String("HOME")
                || it.key() == QLatin1String("TMPDIR") || it.key() == QLatin1String("LANG")
                || it.key().startsWith(QLatin1String("LC_"));
            QVERIFY2(allowed, qPrintable(it.key() + QLatin1Char('=') + it.value()));
        }
        QCOMPARE(env.value(QStringLiteral("HOME")), profile);
        QCOMPARE(env.value(QStringLiteral("TMPDIR")), profile + QLatin1String("/tmp"));
        QCOMPARE(env.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));
        QCOMPARE(env.value(QStringLiteral("LANG")), QStringLiteral("C.UTF-8"));
        QCOMPARE(env.value(QStringLiteral("LC_MESSAGES")), QStringLiteral("C"));
    }

    void proxyVariablesDecideWhatGoesThroughTheProxy_data()
    {
        QTest::addColumn<QStringList>("variables"); // PROXY: the proxy's host:port
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("proxied");
        QTest::addColumn<QString>("warning"); // what the user is told on the log
        // A name no resolver knows: the page loads only through the proxy.
        QTest::newRow("a name only the proxy knows, credentials dropped")
            << QStringList{"http_proxy=http://user:secret@PROXY"} << "velmora-proxied.test" << true
            << QStringLiteral("http_proxy 中的用户名和密码没有交给 Chromium");
        QTest::newRow("loopback too") << QStringList{"HTTP_PROXY=PROXY"} << "127.0.0.1" << true << QString();
        QTest::newRow("no_proxy names the address")
            << QStringList{"http_proxy=PROXY", "no_proxy=127.0.0.1"} << "127.0.0.1" << false << QString();
        // Chromium itself resolves *.localhost to loopback.
        QTest::newRow("no_proxy's domain covers its subdomains")
            << QStringList{"all_proxy=PROXY", "no_proxy=velmora.localhost"} << "www.velmora.localhost" << false
            << QString();
        QTest::newRow("https_proxy leaves http:// alone")
            << QStringList{"https_proxy=PROXY"} << "127.0.0.1" << false << QString();
    }

    void proxyVariablesDecideWhatGoesThroughTheProxy()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, host);
        QFETCH(bool, proxied);
        QFETCH(QString, warning);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        ForwardProxy proxy;
        QVERIFY(proxy.listen());
        proxy.resolve(QStringLiteral("velmora-proxied.test"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : environment.keys()) {
            if (name.endsWith(QLatin1String("_proxy"), Qt::CaseInsensitive))
                environment.remove(name);
        }
        for (const QString &variable : std::as_const(variables)) {
            environment.insert(
                variable.section(QLatin1Char('='), 0, 0),
                variable.section(QLatin1Char('='), 1).replace(QLatin1String("PROXY"), proxy.hostAndPort()));
        }
        m_site.route(QStringLiteral("/proxy/page"), "<a href=\"/proxy/link\">p</a>");
        const QString origin = QStringLiteral("http://%1:%2").arg(host).arg(m_site.port());

        QTemporaryDir dir;
        const QString chromium = locateChromium(LocatorInput::systemInputs()).executable;
        const auto page = harvestThrough(chromiumWrapper(dir, chromium, {}), origin + QLatin1String("/proxy/page"),
                                         nullptr, environment);
        QCOMPARE(page.kind, EngineRecorder::Complete);
        QCOMPARE(page.anchors, QStringList{origin + QLatin1String("/proxy/link")});
        QCOMPARE(proxy.requests().contains(origin + QLatin1String("/proxy/page")), proxied);
        if (!proxied)
            QCOMPARE(proxy.requests(), QStringList());
        // Switches, never the variables; never the password.
        QFile arguments(dir.filePath(QStringLiteral("arguments")));
        QFile environ(dir.filePath(QStringLiteral("environ")));
        QVERIFY(arguments.open(QIODevice::ReadOnly) && environ.open(QIODevice::ReadOnly));
        const QByteArray argumentText = arguments.readAll();
        QVERIFY2(argumentText.contains("\n--proxy-server=") && !argumentText.contains("secret"),
                 argumentText.constData());
        QVERIFY(!environ.readAll().toLower().contains("proxy"));
    }

    void httpsPagesLoadOnlyWithATrustedCertificate_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted") << true;
        QTest::newRow("self-signed, not trusted") << false;
    }

    void httpsPagesLoadOnlyWithATrustedCertificate()
    {
        QFETCH(bool, trusted);
        PageServer tls;
        QString why;
        QVERIFY2(tls.listenTls(&why), qPrintable(why));
        tls.route(QStringLiteral("/tls/page"), "<a href=\"/tls/link\">t</a>");
        QTemporaryDir dir;
        const QString chromium = locateChromium(LocatorInput::systemInputs()).executable;
        const QString wrapper = trusted ? tls.writeTrustingChromium(dir.path(), chromium) : chromium;
        QVERIFY(!wrapper.isEmpty());

        const QString url = tls.url(QStringLiteral("/tls/page"));
        QVERIFY(url.startsWith(QLatin1String("https://127.0.0.1:")));
        const auto page = harvestThrough(wrapper, url);
        if (trusted) {
            QCOMPARE(page.kind, EngineRecorder::Complete);
            QCOMPARE(page.anchors, QStringList{tls.url(QStringLiteral("/tls/link"))});
            QCOMPARE(tls.requests(), QStringList{"/tls/page"});
        } else {
            QCOMPARE(page.kind, EngineRecorder::NavigateError);
            QVERIFY2(page.reason.contains(QStringLiteral("证书不受信任"))
                         && page.reason.contains(QLatin1String("net::ERR_CERT_AUTHORITY_INVALID")),
                     qPrintable(page.reason));
            QCOMPARE(tls.requests(), QStringList());
        }
    }

    void typedHttpAddressesAreNotUpgradedToHttps()
    {
        // The full browser tried https:// first and fell back to http:// only
        // when that failed; localhost and addresses with a port are exempt, so
        // a name on port 80 is mapped to the page server, and its port 443 to
        // a listener that only counts who knocks.
        QTcpServer https;
        QVERIFY(https.listen(QHostAddress::LocalHost));
        int knocks = 0;
        connect(&https, &QTcpServer::newConnection, &https, [&] {
            while (QTcpSocket *socket = https.nextPendingConnection()) {
                ++knocks;
                socket->abort();
                socket->deleteLater();
            }
        });
        m_site.route(QStringLiteral("/typed"), "<a href=\"/typed/link\">t</a>");
        const QString rules = QStringLiteral("--host-resolver-rules=MAP www.example.com:80 127.0.0.1:%1,"
                                             " MAP www.example.com:443 127.0.0.1:%2")
                                  .arg(m_site.port())
                                  .arg(https.serverPort());
        QTemporaryDir dir;
        const QString fullBrowser = QStringLiteral("/usr/lib/chromium/chromium");
        QVERIFY2(QFileInfo(fullBrowser).isExecutable(), "the full browser (Debian package chromium) is needed");
        const auto page =
            harvestThrough(chromiumWrapper(dir, fullBrowser, rules), QStringLiteral("http://www.example.com/typed"));
        QCOMPARE(page.kind, EngineRecorder::Complete);
        QCOMPARE(page.url, QStringLiteral("http://www.example.com/typed"));
        QCOMPARE(page.anchors, QStringList{QStringLiteral("http://www.example.com/typed/link")});
        https.waitForNewConnection(0); // one still in the backlog counts too
        QCOMPARE(knocks, 0);
    }

    void leavesNoProcessOrFolderBehind()
    {
        auto browser = std::make_unique<ChromiumBrowser>();
        QSignalSpy ready(browser.get(), &ChromiumBrowser::ready);
        browser->start();
        QVERIFY(ready.wait(loadTimeout));
        const QString profile = browser->profilePath();
        const qint64 pid = browser->processId();
        struct stat st
        {};
        QCOMPARE(::stat(QFile::encodeName(profile).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QVERIFY(procfs::isAlive(pid));
        QVERIFY(procfs::groupAndDescendants(pid).size() > 1);

        browser.reset();
        QVERIFY(!procfs::isAlive(pid));
        QVERIFY(!QFileInfo::exists(profile));
        QTRY_VERIFY_WITH_TIMEOUT(procfs::groupAndDescendants(pid).isEmpty(), 5000);
    }

    void missingChromiumIsReportedWithThePackageToInstall()
    {
        qputenv("VELMORA_CHROMIUM", "/nonexistent/velmora/chromium");
        ChromiumBrowser browser;
        EngineRecorder rec(&browser);
        browser.navigate(site(QStringLiteral("/sentinel")));
        qunsetenv("VELMORA_CHROMIUM");
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(EngineRecorder::EngineError), 1, loadTimeout);
        QVERIFY(rec.lastReason().contains(QStringLiteral("/nonexistent/velmora/chromium")));
        QVERIFY(rec.lastReason().contains(QStringLiteral("apt install chromium")));
        QCOMPARE(browser.processId(), 0);
    }

    void cleanupTestCase()
    {
        m_deadlinedRec.reset();
        m_deadlined.reset();
        m_rec.reset();
        m_browser.reset();
    }
};

QTEST_GUILESS_MAIN(ChromiumBrowserTest)
#include "tst_chromium_browser.moc"
