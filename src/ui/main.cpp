#include "mainwindow.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {
const char* const VersionText = "1.7.0.001";
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);

    const QString version = QString::fromLatin1(VersionText);
    application.setApplicationVersion(version.split(QLatin1Char('.')).mid(0, 3).join(QLatin1Char('.')));

    // QApplication has taken its own options out of the list by now.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("-VERSION")) {
        std::printf("%s\n", VersionText);
        return 0;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Tessaline"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tessaline.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrel Dashboard"));

    MainWindow window;
    window.show();
    return application.exec();
}
