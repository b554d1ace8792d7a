// "Start at login": the autostart entry under a temporary XDG_CONFIG_HOME is
// written (a valid desktop entry starting "glimmerpost --hidden"), removed,
// and a folder that cannot be made leaves the box unticked with a log line.
#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/Autostart.h"
#include "app/UHaupt.h"

namespace glp {
namespace {

class StartAtLogin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    }
    void TearDown() override {
        if (hadValue) {
            qputenv("XDG_CONFIG_HOME", saved);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }

    QTemporaryDir home;
    QByteArray saved;
    bool hadValue = false;
};

TEST_F(StartAtLogin, BoxWritesAValidEntryAndRemovesIt) {
    const QString path = home.path() + "/autostart/example.orvenna.glimmerpost.desktop";
    EXPECT_EQ(AutostartEntryPath(), path);
    THaupt window;
    EXPECT_EQ(window.CbStartAtLogin->accessibleName(), "Start at login");
    EXPECT_FALSE(window.CbStartAtLogin->isChecked());

    window.CbStartAtLogin->setChecked(true);
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nExec=glimmerpost --hidden\n"));
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        QProcess validate;
        validate.start("desktop-file-validate", {path});
        ASSERT_TRUE(validate.waitForFinished());
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        EXPECT_TRUE(validate.readAllStandardOutput().isEmpty());  // no warnings either
    }
    // A window started later finds the box ticked.
    EXPECT_TRUE(THaupt().CbStartAtLogin->isChecked());

    window.CbStartAtLogin->setChecked(false);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(StartAtLogin, EntryThatCannotBeWrittenIsLoggedAndTheBoxStaysOff) {
    // A file where the autostart folder belongs.
    QFile blocker(home.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    THaupt window;
    window.CbStartAtLogin->setChecked(true);
    EXPECT_FALSE(window.CbStartAtLogin->isChecked());
    EXPECT_TRUE(window.Memo1->toPlainText().contains("[EXCEPTION] cannot make the folder"));
}

}  // namespace
}  // namespace glp
