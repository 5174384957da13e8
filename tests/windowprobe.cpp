#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QStringList>
#include <QTimer>
#include <QWidget>

// Loaded into the real program through QT_QPA_GENERIC_PLUGINS, so that a test
// sees what main() made of it without a hook in the program: once a window is
// shown, it writes the application's identity and the shown windows' titles
// to the file named by KESTREL_PROBE_FILE and ends the event loop.
class WindowProbe : public QObject
{
    Q_OBJECT

public:
    WindowProbe()
    {
        connect(&timer, &QTimer::timeout, this, &WindowProbe::look);
        timer.start(50);
    }

private:
    void look()
    {
        QStringList titles;
        for (const QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                titles.append(widget->windowTitle());
        }
        if (titles.isEmpty())
            return;
        timer.stop();

        QFile file(qEnvironmentVariable("KESTREL_PROBE_FILE"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QCoreApplication::exit(3);
            return;
        }
        QStringList lines{
            QStringLiteral("organizationName=") + QCoreApplication::organizationName(),
            QStringLiteral("organizationDomain=") + QCoreApplication::organizationDomain(),
            QStringLiteral("applicationName=") + QCoreApplication::applicationName(),
            QStringLiteral("applicationVersion=") + QCoreApplication::applicationVersion(),
        };
        for (const QString& title : titles)
            lines.append(QStringLiteral("title=") + title);
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        file.close();
        QCoreApplication::exit(0);
    }

    QTimer timer;
};

class WindowProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowprobe.json")

public:
    QObject* create(const QString&, const QString&) override { return new WindowProbe; }
};

#include "windowprobe.moc"
