// GoogleTest main that owns a QApplication, so tests may create widgets,
// timers and event loops. CTest sets QT_QPA_PLATFORM=offscreen. Exits 77
// (CTest's skip status for these programs) when nothing failed but a case was
// skipped, so that a skip is not counted as a pass.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    if (failed == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return 77;
    return failed;
}
