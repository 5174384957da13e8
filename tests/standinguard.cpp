#include "standinguard.h"

#include "processmanager.h"

#include <QProcess>

#include <cstdio>

// The script the CTest fixture runs, so that all of them refuse in one wording.
bool toolIsTheStandIn()
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral(KESTREL_CHECK_STANDIN), { QStringLiteral(KESTREL_STANDIN), ProcessManager::toolPath() });
    const bool ended = check.waitForFinished(30000);
    std::fputs(check.readAll().constData(), stderr);
    if (!ended)
        std::fprintf(stderr, "Cannot run %s: %s\n", KESTREL_CHECK_STANDIN, qPrintable(check.errorString()));
    return ended && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}
