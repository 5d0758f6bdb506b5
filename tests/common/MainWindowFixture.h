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
        platform::SetMessageBoxHook([this](const platform::TMessageRecord& r) { record(r); });
    }

    // More boxes than any test means: a close or a store that asks again
    // after every answer. The test ends there, naming the box, rather than
    // loop until it has taken the machine's memory.
    static constexpr int kMostBoxes = 200;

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

    void record(const platform::TMessageRecord& r)
    {
        messages << r;
        if (messages.size() > kMostBoxes)
            qFatal("more than %d message boxes, a loop? The last: %s", kMostBoxes, qPrintable(r.text));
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

    // Every preference stored, the games' list, and StarCraft's own key, with
    // the three values given as they stand after "=" (a test damages one).
    static QByteArray everythingStored(const QByteArray& timeOut, const QByteArray& program, const QByteArray& list)
    {
        return "\n[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] 1700000000\n\"Server List\"=" + list + "\n"
               "\n[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\Starcraft] 1700000000\n\"Program\"=" + program + "\n"
               "\n[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000\n"
               "\"TimeOut\"=" + timeOut + "\n\"PingsToPerform\"=dword:00000005\n\"RemoveTimeOuts\"=dword:00000001\n"
               "\"WindowHeight\"=dword:000000cd\n\"WindowWidth\"=dword:0000024a\n" // the width five pings give
               "\"SCPath\"=\"C:\\\\Games\\\\StarCraft.exe\"\n\"DiabloPath\"=\"C:\\\\Games\\\\Diablo.exe\"\n"
               "\"War2Path\"=\"C:\\\\Games\\\\War2.exe\"\n";
    }
    static inline const QByteArray kGoodTimeOut = "dword:00000bb8";
    static inline const QByteArray kGoodProgram = "\"C:\\\\Games\\\\StarCraft.exe\"";
    static inline const QByteArray kGoodList = "\"a.example;b.example\"";

    QList<platform::TMessageRecord> messages;

private:
    testutil::TestPrefix prefix_;
    std::unique_ptr<TStartUp> windows_;
};
