#include "mainwindow.h"

#include <QApplication>
#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
const char* const VersionText = "1.7.0.001";
const char* const VersionSwitch = "-VERSION";

QtMessageHandler shownMessages = nullptr;

// What the trial application object says about a display it cannot reach is
// no concern of the answer; only a fatal message still ends the program.
void onlyFatalMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg)
        shownMessages(type, context, message);
}

// Whether the first argument left after the application object's own options
// is the version switch. Qt takes out its options, and those of the platform
// it loads, while it builds that object, and without a platform it builds
// none: so a trial object is built on a copy of the command line, on the
// platform Qt would use, falling back to one that needs no display.
bool versionAsked(int argc, char* argv[])
{
    const auto isSwitch = [](const char* argument) { return std::strcmp(argument, VersionSwitch) == 0; };
    // Without the switch anywhere the start stays Qt's alone.
    if (std::none_of(argv + 1, argv + argc, isSwitch))
        return false;

    const char* const platformVariable = "QT_QPA_PLATFORM";
    const bool platformSet = qEnvironmentVariableIsSet(platformVariable);
    const QByteArray platform = qgetenv(platformVariable);
    // Where nothing names one: X11's, the dashboard's own, which Qt picks
    // outside a Wayland session.
    qputenv(platformVariable, (platform.isEmpty() ? QByteArrayLiteral("xcb") : platform) + ";offscreen");
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    int count = argc;
    shownMessages = qInstallMessageHandler(onlyFatalMessages);

    bool asked = false;
    {
        QApplication trial(count, arguments.data());
        asked = QCoreApplication::arguments().value(1) == QLatin1String(VersionSwitch);
    }

    qInstallMessageHandler(shownMessages);
    if (platformSet)
        qputenv(platformVariable, platform);
    else
        qunsetenv(platformVariable);
    return asked;
}
}

int main(int argc, char* argv[])
{
    // Answered before the application object exists, which needs a display:
    // the version is asked for where there is none, too.
    if (versionAsked(argc, argv)) {
        std::printf("%s\n", VersionText);
        return 0;
    }

    QApplication application(argc, argv);

    const QString version = QString::fromLatin1(VersionText);
    application.setApplicationVersion(version.split(QLatin1Char('.')).mid(0, 3).join(QLatin1Char('.')));

    QCoreApplication::setOrganizationName(QStringLiteral("Tessaline"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tessaline.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrel Dashboard"));

    MainWindow window;
    window.show();
    return application.exec();
}
