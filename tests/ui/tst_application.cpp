// The application object: painting once every descriptor is taken (a run
// over many servers uses them up), in a child process, since Qt aborts.
#include "platform/app/Application.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void paintsWithNoDescriptorLeft()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--paint-without-descriptors")});
        const bool finished = child.waitForFinished(30000);
        const QString out = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(finished, qPrintable(out));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(QStringLiteral("crashed:\n") + out));
        QVERIFY2(child.exitCode() == 0, qPrintable(out));
    }
};

// The child: the application object as the program makes it, then no
// descriptor left, then a paint large enough for Qt to share among threads.
static int paintWithoutDescriptors(int argc, char** argv)
{
    platform::TApplication app(argc, argv);
    const rlim_t open = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count());
    const rlimit none{open, open};
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0)
        return 2;
    QImage target(1600, 1200, QImage::Format_RGB32);
    QImage source(1600, 1200, QImage::Format_ARGB32);
    source.fill(QColor(10, 20, 30, 128));
    QPainter painter(&target);
    painter.fillRect(target.rect(), Qt::white);
    painter.drawImage(0, 0, source);
    painter.end();
    return target.pixelColor(800, 600) == QColor(Qt::white) ? 3 : 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--paint-without-descriptors") == 0)
        return paintWithoutDescriptors(1, argv);
    QCoreApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
