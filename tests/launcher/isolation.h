#pragma once

#include <QString>

// Gives a launcher test program a System V IPC namespace and a folder for
// local-socket names of its own, so segments with the fixed keys and the
// fixed socket names never meet those of a test running beside it. Construct
// it first thing in main, before Qt starts any thread.
class LauncherIsolation {
public:
    LauncherIsolation();
    ~LauncherIsolation();
    LauncherIsolation(const LauncherIsolation&) = delete;
    LauncherIsolation& operator=(const LauncherIsolation&) = delete;

    // Empty when isolated; otherwise why not (the tests then skip).
    static QString failure();
    // The folder that TMPDIR now names.
    static QString socketFolder();

private:
    QString m_folder;
};

// main() for a QtTest class that needs the isolation.
#define LAUNCHER_TEST_MAIN(TestClass)                                                                        \
    int main(int argc, char** argv) {                                                                        \
        LauncherIsolation isolation;                                                                         \
        QCoreApplication app(argc, argv);                                                                    \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
