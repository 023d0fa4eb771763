// The QtTest watchdog thread wakes and is torn down through Qt's own wait
// condition; Qt is not built for the thread checker, so it cannot see that
// synchronisation and reports the teardown as a race. Nothing of ours runs
// there.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QTest::qRun\n";
}
