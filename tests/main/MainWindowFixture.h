#pragma once
// A Wine prefix of its own for each GUI test, the three windows created as at
// start-up, and message boxes recorded instead of shown.
#include "main/StartUp.h"
#include "main/MainWindow.h"
#include "platform/app/MessageBox.h"
#include "platform/registry/Registry.h"
#include "prefs/PreferencesWindow.h"
#include "ui/AboutWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
    {
        prefix_ = std::make_unique<QTemporaryDir>();
        const QString dir = prefix_->path();
        qputenv("WINEPREFIX", dir.toUtf8());
        qputenv("XDG_DATA_HOME", (dir + QStringLiteral("/xdg")).toUtf8());
        QFile f(dir + QStringLiteral("/system.reg"));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write system.reg");
        f.write("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n");
        f.write(sections);
        f.close();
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

    QString systemRegPath() const { return prefix_->path() + QStringLiteral("/system.reg"); }

    QString systemReg() const
    {
        QFile f(systemRegPath());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    // The games' value as a 32-bit program reads it.
    static QString storedList()
    {
        platform::TRegistry reg;
        reg.OpenKey(QStringLiteral("\\SOFTWARE\\Battle.net\\Configuration"), false);
        return reg.ReadString(QStringLiteral("Server List"));
    }

    static QByteArray listSection(const QByteArray& list)
    {
        return "\n[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] 1700000000\n"
               "\"Server List\"=\"" + list + "\"\n";
    }

    QList<platform::TMessageRecord> messages;

private:
    std::unique_ptr<QTemporaryDir> prefix_;
    std::unique_ptr<TStartUp> windows_;
};
