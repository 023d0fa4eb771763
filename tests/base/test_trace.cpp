// The colour trace printer: line format, the debug switch, long messages and
// lines from several threads.
#include "base/trace.h"
#include "config/log.h"
#include "testroot.h"

#include <QtTest>

#include <string>
#include <thread>
#include <vector>

// Checks the coloured debug output byte for byte by comparing captured stdout with what
// traceLine() builds for the same colour and text. The shared state is g_Log.bDebugMode: some
// tests set it directly, others let InitDebugOutput() derive it from a marker file on the card in
// the test root. cleanup() switches it off after each test, so no test may rely on the value
// another one left.
class TestTrace : public QObject {
    Q_OBJECT
    TestRoot m_root;

private slots:
    void cleanup() { g_Log.bDebugMode = false; }

    void lineFormat() { QCOMPARE(traceLine(32, "hello"), QByteArray("\033[32m hello \033[0m \r\n")); }

    void silentWhenDebugOff() {
        g_Log.bDebugMode = false;
        StdoutCapture out;
        cDebug(31, "startRecording err = %d", -1);
        QCOMPARE(out.text(), QByteArray());
    }

    // A message keeps at most 511 characters, so 511 passes whole and 512 loses its last one.
    void messageLength_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("printed");
        QTest::newRow("short") << 10 << 10;
        QTest::newRow("exactly 511 is printed whole") << 511 << 511;
        QTest::newRow("512 is cut") << 512 << 511;
        QTest::newRow("far longer is cut") << 5000 << 511;
    }
    void messageLength() {
        QFETCH(int, length);
        QFETCH(int, printed);
        g_Log.bDebugMode = true;
        const std::string message(size_t(length), 'x');
        StdoutCapture out;
        cDebug(33, "%s", message.c_str());
        // The expected line is built from the shortened text, so the colour reset and the line end
        // must survive the cut.
        QCOMPARE(out.text(), traceLine(33, std::string(size_t(printed), 'x').c_str()));
    }

    void debugSwitchReadAtStartOnly() {
        // The marker is an empty file: its presence alone switches tracing on.
        m_root.write("/mnt/extsd/AppDebugMode.dat", "");
        InitDebugOutput();
        QVERIFY(g_Log.bDebugMode);
        // Deleting the marker later changes nothing until the next start.
        m_root.remove("/mnt/extsd/AppDebugMode.dat");
        StdoutCapture out;
        cDebug(32, "still on");
        QCOMPARE(out.text(), traceLine(32, "still on"));
    }

    void missingCardSilencesQtToo() {
        m_root.clearCard();
        InitDebugOutput();
        QVERIFY(!g_Log.bDebugMode);
        StdoutCapture out;
        cDebug(32, "trace");
        qWarning("a Qt warning");
        qDebug("a Qt debug line");
        QCOMPARE(out.text(), QByteArray());
        // A null handler puts Qt's default one back, so silenced Qt messages do not carry over
        // into later tests.
        qInstallMessageHandler(nullptr);
    }

    void linesStayWholeAcrossThreads() {
        g_Log.bDebugMode = true;
        StdoutCapture out;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                const std::string body(200, char('a' + t));
                for (int i = 0; i < 200; ++i)
                    cDebug(32, "%s", body.c_str());
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // Lines end in "\r\n", so each piece keeps its '\r' and gets its '\n' back for the
        // comparison; the piece after the last line is empty and skipped.
        const QList<QByteArray> lines = out.text().split('\n');
        int whole = 0;
        for (const QByteArray& line : lines) {
            if (line.isEmpty())
                continue;
            // The colour prefix "\033[32m " takes indexes 0 to 5, so index 6 holds the first
            // letter of the body. A line mixed from two threads would differ from 200 copies of
            // that letter.
            const char c = line.at(6);
            QCOMPARE(line + '\n', traceLine(32, std::string(200, c).c_str()));
            ++whole;
        }
        QCOMPARE(whole, 4 * 200);
    }
};

QTEST_MAIN(TestTrace)
#include "test_trace.moc"
