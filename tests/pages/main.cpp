/*
 * Runs the page tests without a display. The environment is completed before QApplication is
 * built, because Qt picks its platform plugin there; values already set are kept.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    // Test discovery runs this binary without the test environment.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt expects this folder to be accessible to its owner alone, hence the permissions.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string dir = QDir::tempPath().toStdString() + "/kt57-pages-test-runtime";
        QDir().mkpath(QString::fromStdString(dir));
        QFile::setPermissions(QString::fromStdString(dir),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
