#pragma once
// A Wine prefix of its own for each GUI test, the three windows created as at
// start-up, and message boxes recorded instead of shown.
#include "main/StartUp.h"
#include "main/MainWindow.h"
#include "platform/app/MessageBox.h"
#include "platform/registry/Registry.h"
#include "prefs/PreferencesWindow.h"
#include "tests/common/TestPrefix.h"
#include "ui/AboutWindow.h"

#include <QTest>
#include <memory>

// The windows under the names the program gives them, while a fixture has
// started them.
inline TForm1* Form1 = nullptr;
inline Tfrm_about* frm_about = nullptr;
inline Tfrm_options* frm_options = nullptr;

inline void NameWindows(TStartUp* windows)
{
    Form1 = windows ? windows->Form1.get() : nullptr;
    frm_about = windows ? windows->frm_about.get() : nullptr;
    frm_options = windows ? windows->frm_options.get() : nullptr;
}

class MainWindowFixture {
public:
    // A win64 prefix whose system.reg holds `sections` after the header.
    explicit MainWindowFixture(const QByteArray& sections = {})
        : prefix_(testutil::win64Header() + sections)
    {
        prefix_.useAsEnvironment();
        platform::SetMessageBoxHook([this](const platform::TMessageRecord& r) { messages << r; });
    }

    ~MainWindowFixture()
    {
        NameWindows(nullptr);
        windows_.reset();
        platform::SetMessageBoxHook({});
    }

    void start()
    {
        windows_ = std::make_unique<TStartUp>();
        NameWindows(windows_.get());
        Form1->show();
        Form1->activateWindow();
        if (!QTest::qWaitForWindowActive(Form1))
            qWarning("main window not active");
    }

    const testutil::TestPrefix& prefix() const { return prefix_; }
    QString systemRegPath() const { return prefix_.machineFile(); }
    QString systemReg() const { return QString::fromUtf8(prefix_.machine()); }

    // The games' value as a 32-bit program reads it.
    static QString storedList()
    {
        platform::TRegistry reg;
        reg.OpenKey(QStringLiteral("\\SOFTWARE\\Battle.net\\Configuration"), false);
        return reg.ReadString(QStringLiteral("Server List"));
    }

    static QByteArray listSection(const QByteArray& list) { return testutil::serverListSection(list); }

    QList<platform::TMessageRecord> messages;

private:
    testutil::TestPrefix prefix_;
    std::unique_ptr<TStartUp> windows_;
};
