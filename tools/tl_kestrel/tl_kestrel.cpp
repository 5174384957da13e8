// TL_Kestrel stand-in: answers the dashboard's command lines the way the
// manufacturing tool does (progress lines, a log file, an exit code) without
// touching any drive. It does so only under TL_STANDIN=1; otherwise every run
// fails, so that a station without the maker's tool never shows a drive as
// passed. Environment variables listed in the usage text let tests and
// benchmarks make it fail, crash, run long or print a lot.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit statuses returned from main. The usage text lists them beside TL_STANDIN_EXIT_CODE, whose
// default of 0 also means success.
constexpr int ExitUnknownOption = 1;
constexpr int ExitLogNotWritable = 2;
constexpr int ExitNotEnabled = 4;
constexpr int ExitNoTerminal = 5;
// This is the lower bound on the flood buffer. flood() batches whole lines into a buffer of this
// size, or of one line if a line is longer, so the console gets a few large writes instead of one
// per line.
constexpr size_t FloodChunkBytes = 64 * 1024;
// This port is shown in progress lines and the log header, and is used for TL_STANDIN_ONLY_PORTS
// matching, when the function has no port or when argv[2] is already the LOG= argument.
constexpr const char *NoPort = "-";

// word goes inside the bracketed prefix and text follows it, e.g. "[TL_Kestrel 3 OPEN] - Opening
// drive (1/4)".
struct Step {
    const char *word;
    const char *text;
};

// option is compared exactly, case included, with argv[1]. hasPort decides whether argv[2] is read
// as the port. synopsis feeds only the usage text, and printProgress cycles through steps.
struct Function {
    const char *option;
    bool hasPort;
    const char *synopsis;
    std::vector<Step> steps;
};

// The table is a function-local static, built on first call and kept for the whole run. The
// pointers findFunction hands out therefore stay valid, and main can identify a function by
// comparing them. Each entry has at least three steps, which printProgress needs when it takes an
// index modulo the step count.
const std::vector<Function> &functions()
{
    static const std::vector<Function> table = {
        {"-LOGS", true,
         "<port> <bundle file> -SAVE_TEXT|-SAVE_ALL|-ERASE_PANIC_DUMPS LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"COLLECT", "Collecting drive logs"},
          {"BUNDLE", "Writing log bundle"}, {"VERIFY", "Verifying log bundle"}}},
        {"-UNBUNDLE_LOGS", false,
         "<bundle file> <folder> LOG=<log file>",
         {{"OPEN", "Opening log bundle"}, {"UNPACK", "Unpacking log bundle"},
          {"EXTRACT", "Extracting log files"}, {"VERIFY", "Verifying log files"}}},
        {"-PROCESS_SSD", true,
         "<port> <package.mfp> <drive config> <serial no> <wwn> [CID=<identify data>]\n"
         "      LOG=<log file> [-EEPROM=<eeprom file>] [-TCG_OPAL=<provisioning file>]",
         {{"OPEN", "Opening drive"}, {"DOWNLOAD", "Downloading manufacturing package"},
          {"FORMAT", "Formatting media"}, {"IDENTIFY", "Writing identify data"},
          {"VERIFY", "Verifying drive"}}},
        {"-PRODUCTIZE_SSD", true,
         "<port> <package.mfp> <drive config> <serial no> <wwn> <unlock key>\n"
         "      [CID=<identify data>] LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"UNLOCK", "Unlocking diagnostics"},
          {"DOWNLOAD", "Downloading manufacturing package"}, {"PERSONALIZE", "Writing serial number and WWN"},
          {"IDENTIFY", "Writing identify data"}, {"VERIFY", "Verifying drive"}}},
        {"-FW_UPDATE", true,
         "<port> <firmware package> LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"DOWNLOAD", "Downloading firmware"},
          {"ACTIVATE", "Activating firmware"}, {"VERIFY", "Verifying firmware revision"}}},
        {"-MST", true,
         "<port> -START=<sets>|-START_IMMEDIATE=<sets>|-GET_STATUS|-ABORT|-COMPLETE|-GET_DETAILED_STATUS\n"
         "      LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"MST", "Sending MST operation"}, {"STATUS", "Reading MST status"}}},
        {"-DOWNLOAD_MFB", true,
         "<port> <package.mfp> <drive config> LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"DOWNLOAD", "Downloading MFB"}, {"VERIFY", "Verifying MFB"}}},
        {"-FLASH_TEST", true,
         "<port> <package.mfp> <drive config> <block no> LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"DOWNLOAD", "Downloading test firmware"},
          {"TEST", "Testing flash blocks"}, {"VERIFY", "Verifying test results"}}},
        {"-SECURE_ERASE", true,
         "<port> -ENHANCED|-NORMAL <drive config> LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"ERASE", "Erasing drive"}, {"VERIFY", "Verifying erase"}}},
        {"-CLEAR_SMART", true,
         "<port> LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"CLEAR", "Clearing SMART values"}, {"VERIFY", "Verifying SMART values"}}},
        {"-DISPLAY_CDU", true,
         "<port> -RAW|-TRANSLATED LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"READ", "Reading CDU data"}, {"DECODE", "Decoding CDU data"}}},
        {"-READ_FLASH_ID", true,
         "<port> LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"READ", "Reading flash IDs"}, {"VERIFY", "Verifying flash IDs"}}},
        {"-TCG_OPAL", true,
         "<port> <provisioning file> LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"PROVISION", "Provisioning TCG Opal"}, {"VERIFY", "Verifying locking state"}}},
        {"-SET_PSID_PIN", true,
         "<port> -PIN=<hex pin> -FUNCTION=Verify|Generate LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"PIN", "Processing PSID PIN"}, {"VERIFY", "Verifying PSID PIN"}}},
        {"-GENERATE_RANDOM_DATA", true,
         "<port> [-FILE_NAME=<file>] -OUTPUT_FORMAT=Hex|Binary -BLOCK_COUNT=<n>\n"
         "      [-DISPLAY_CLI] LOG=<log file>",
         {{"OPEN", "Opening drive"}, {"GENERATE", "Generating random data"}, {"WRITE", "Writing random data"}}},
    };
    return table;
}

// Sent to stderr and, when LOG= is given, written as the whole log of a refused run.
const char *const notEnabledLine =
    "TL_Kestrel test stand-in: this is not the manufacturing tool and it touched no drive"
    " (put the maker's TL_Kestrel beside the program; tests and benchmarks set TL_STANDIN=1)\n";

// Appended to the usage text. The defaults and ranges described here are the ones main passes to
// envNumber.
const char *const environmentHelp =
    "Environment:\n"
    "  TL_STANDIN_START_MS=n      wait n ms before anything else, as a tool that opens its drives\n"
    "                             first: before -HELP too, and with or without TL_STANDIN=1 (default 0)\n"
    "  TL_STANDIN=1               run as the tool does; without it every function only prints that\n"
    "                             this is the stand-in, writes that line to the log named after LOG=\n"
    "                             and exits with 4, and none of the variables below applies\n"
    "  TL_STANDIN_EXIT_CODE=n     exit with n (0..255) after the normal output (default 0)\n"
    "  TL_STANDIN_CRASH=1         after the normal output (and TL_STANDIN_RUN_MS), kill itself\n"
    "                             with SIGKILL: a crash that no sanitizer can intercept, no core file\n"
    "  TL_STANDIN_NO_LOG=1        write no log file\n"
    "  TL_STANDIN_STEP_MS=n       pause before each progress line, in ms (default 20)\n"
    "  TL_STANDIN_RUN_MS=n        after the output, stay silent for n ms before the exit (default 0)\n"
    "  TL_STANDIN_LINES=n         number of progress lines (default: the function's own steps,\n"
    "                             repeated when n is larger; 0 = no progress lines)\n"
    "  TL_STANDIN_LONG_LINE=n     print one extra line of n bytes (n-1 characters and a line feed; 0 = none)\n"
    "                             before the progress, flood or paced lines\n"
    "  TL_STANDIN_FLOOD_LINES=N   flood mode (N >= 0): no banner, progress lines or CDU block;\n"
    "                             print N lines of TL_STANDIN_LINE_BYTES bytes each, as fast as possible\n"
    "  TL_STANDIN_RATE=R          paced mode (R >= 1, unless flooding): no banner, progress lines or\n"
    "                             CDU block; print R lines per second, each written at once\n"
    "  TL_STANDIN_DURATION_MS=D   length of the paced mode in ms (default 1000): ceil(R*D/1000) lines,\n"
    "                             then silence until D has passed\n"
    "  TL_STANDIN_LINE_BYTES=L    bytes per flood or paced line including the line feed\n"
    "                             (default 80, at least 2)\n"
    "  TL_STANDIN_CRLF=1          end each flood or paced line with a carriage return and a line feed,\n"
    "                             both within TL_STANDIN_LINE_BYTES, as tools built for Windows do\n"
    "  TL_STANDIN_ARGS_FILE=path  before anything else, write argv[1]..argv[argc-1] to path,\n"
    "                             each followed by a NUL byte\n"
    "  TL_STANDIN_ONLY_PORTS=list the ports (comma-separated) to which TL_STANDIN_EXIT_CODE,\n"
    "                             TL_STANDIN_CRASH, TL_STANDIN_NO_LOG and TL_STANDIN_RUN_MS apply;\n"
    "                             runs on other ports pass normally (unset: they apply to all);\n"
    "                             a function without a port (-UNBUNDLE_LOGS) runs on port -\n"
    "  TL_STANDIN_CHILD=wait      act as a wrapper: a child process does the whole run, and the tool\n"
    "                             waits for it and ends as it ends (exit code or signal)\n"
    "  TL_STANDIN_CHILD=leave     leave a child behind: it closes the console and stays silent for\n"
    "                             TL_STANDIN_RUN_MS, while the tool runs without that pause\n"
    "  TL_STANDIN_PIDS_FILE=path  with TL_STANDIN_CHILD, write \"<tool pid> <child pid>\" and a line\n"
    "                             feed to path once the child exists\n"
    "  TL_STANDIN_READ_TERMINAL=1 before the output, read one byte from the controlling terminal\n"
    "                             (/dev/tty), as a tool that asks its operator would; without a\n"
    "                             terminal print why and exit with 5\n"
    "Flood and paced lines read \"[TL_Kestrel <port> FLOOD] - 000001 xxx...\" (PACED in paced mode),\n"
    "numbered from 1 and cut or filled with 'x' to their length; a line too short for the header is\n"
    "all 'x'.\n"
    "\n"
    "Exit codes: 0 (or TL_STANDIN_EXIT_CODE), 1 unknown option, 2 log file cannot be opened, written or\n"
    "closed (the console says why), 4 TL_STANDIN=1 not set, 5 no terminal to read\n"
    "(TL_STANDIN_READ_TERMINAL).\n";

// Loops because write may accept only part of the data, as on a pipe or after a signal. It returns
// false on the first error other than EINTR, leaving errno for the caller to record. A size of
// zero writes nothing and succeeds.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Advance past what was accepted; the next pass writes the rest.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool writeAll(int fd, const std::string &text)
{
    return writeAll(fd, text.data(), text.size());
}

// Any non-empty value other than exactly "0" counts as set, so "false" or "no" switch the option
// on. TL_STANDIN itself is checked more strictly in main.
bool envFlag(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// A value out of range is reported rather than silently bent, so that a test
// with a typo does not pass for the wrong reason.
long long envNumber(const char *name, long long fallback, long long minimum, long long maximum)
{
    // Unset and empty both give the fallback silently; only a value that was actually given is
    // checked.
    const char *value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    errno = 0;
    char *end = nullptr;
    // Base 10 only. strtoll skips leading white space and sets ERANGE on overflow, and the end
    // check rejects trailing characters, so "20ms" and "0x10" are refused while " 20" is accepted.
    // Example: TL_STANDIN_EXIT_CODE=300 is above 255, so a warning goes to stderr and 0 is used.
    const long long number = std::strtoll(value, &end, 10);
    if (errno != 0 || *end != '\0' || number < minimum || number > maximum) {
        std::fprintf(stderr, "TL_Kestrel: ignoring %s=%s (expected %lld..%lld)\n", name, value, minimum,
                     maximum);
        // Callers pass a fallback outside the range (-1 for TL_STANDIN_FLOOD_LINES, 0 for
        // TL_STANDIN_RATE), so an unset or rejected variable stays distinct from any accepted
        // value.
        return fallback;
    }
    return number;
}

// TL_STANDIN_ONLY_PORTS, a comma-separated list of ports, limits the outcome
// variables to the runs on those ports; unset, they apply to every run.
bool portIsTargeted(const std::string &port)
{
    // A variable that is set but empty is not treated as unset. It yields one empty entry, which
    // matches no non-empty port, so the outcome variables then apply to no run.
    const char *value = std::getenv("TL_STANDIN_ONLY_PORTS");
    if (!value)
        return true;
    const std::string list(value);
    size_t begin = 0;
    // The <= keeps checking an empty entry after a trailing comma. Entries are compared whole and
    // verbatim, so "3" does not match "13", and a space after a comma becomes part of the entry.
    while (begin <= list.size()) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos)
            end = list.size();
        if (list.compare(begin, end - begin, port) == 0)
            return true;
        // After the last entry, end is list.size(), so begin becomes size() + 1 and the loop
        // stops.
        begin = end + 1;
    }
    return false;
}

// Expects a non-negative offset and a normalised tv_nsec. Whole seconds and the remainder are
// added separately so the carry stays in range. Example: tv_nsec 900000000 plus 1200000000 ns
// gives nsec 1100000000, so tv_sec grows by 2 and tv_nsec becomes 100000000.
timespec addNanoseconds(timespec time, long long nanoseconds)
{
    constexpr long long perSecond = 1000000000LL;
    long long nsec = time.tv_nsec + nanoseconds % perSecond;
    time.tv_sec += static_cast<time_t>(nanoseconds / perSecond + nsec / perSecond);
    time.tv_nsec = static_cast<long>(nsec % perSecond);
    return time;
}

// The monotonic clock is not moved by changes to the wall clock, so deadlines built on it keep
// their spacing.
timespec monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// With an absolute deadline, a sleep interrupted by a signal resumes toward the same target
// instead of restarting the whole interval.
void sleepUntil(const timespec &deadline)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// Zero or negative durations return at once without reading the clock.
void sleepMs(long long ms)
{
    if (ms > 0)
        sleepUntil(addNanoseconds(monotonicNow(), ms * 1000000LL));
}

// Shared by the progress, LOG, TERMINAL, FLOOD, PACED and LONG lines, so all of them begin
// "[TL_Kestrel <port> <word>] - ".
std::string progressPrefix(const std::string &port, const char *step)
{
    return "[TL_Kestrel " + port + " " + step + "] - ";
}

// compare clamps the length to the text, so a text shorter than the prefix simply does not match.
bool startsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The function list is built from the same table findFunction searches, so each option it names is
// one that main accepts.
std::string usage()
{
    // The build recognises the stand-in by this first line and replaces no other
    // TL_Kestrel (placestandin.cmake, checkstandin), so it must stay as it is.
    std::string text =
        "TL_Kestrel test stand-in: accepts the manufacturing tool's command lines, touches no drive,\n"
        "prints progress lines \"[TL_Kestrel <port> <STEP>] - <text>\", writes the log file named\n"
        "after LOG= (created under that literal name) and exits, all of it only under TL_STANDIN=1.\n"
        "\n"
        "Usage: TL_Kestrel <function> <arguments> [additional parameters, ignored]\n"
        "\n"
        "Functions:\n";
    for (const Function &function : functions())
        text += std::string("  ") + function.option + " " + function.synopsis + "\n";
    text += "  -HELP (or no arguments): this text\n"
            "\n"
            "Output: a banner line, then the progress lines, one per step; -DISPLAY_CDU then prints its\n"
            "data between two lines of 70 asterisks (a hex dump with -RAW, named fields otherwise).\n"
            "-LOGS also writes a small file at <bundle file>. Without a LOG= argument no log is written.\n"
            "\n";
    text += environmentHelp;
    return text;
}

// Everything one run prints goes to the console and, once it is open, to the log.
struct Run {
    // Null until main has found argv[1] in the table; every later use assumes it is set.
    const Function *function = nullptr;
    // Holds the whole argv, program name included, so args[1] is the function option and args[2]
    // the port where there is one.
    std::vector<std::string> args;
    std::string port = NoPort;
    // The text after the first LOG= found from argv[2] on, used verbatim as a path. It is empty
    // when the argument is just "LOG=".
    std::string logPath;
    // Set by the same search, so "no LOG= argument" can be told apart from an empty path.
    bool hasLogArgument = false;
    // Stays -1 until openLog succeeds, and again after closeLog. Anything printed before the log
    // opens, such as the banner or the terminal lines, reaches only the console.
    int logFd = -1;
    // The first failed write to the log (errno), reported when the log is
    // closed: a full disk must not leave an empty log behind a passed run.
    mutable int logError = 0;

    // Console writes are not checked; only log failures are recorded.
    void print(const std::string &line) const
    {
        writeAll(STDOUT_FILENO, line);
        printToLog(line);
    }

    // Keeps only the first error, so later failures cannot overwrite the errno that failForTheLog
    // reports.
    void printToLog(const std::string &line) const
    {
        if (logFd >= 0 && !writeAll(logFd, line) && logError == 0)
            logError = errno;
    }

    // Starts at args[1], skipping the program name, and matches whole arguments only. It needs a
    // non-empty args, which main guarantees before any function runs.
    bool hasArgument(const char *word) const
    {
        return std::find(args.begin() + 1, args.end(), word) != args.end();
    }
};

// NUL separators keep arguments that contain spaces or line feeds apart, so a test can recover the
// exact argv. main calls this only with TL_STANDIN=1, and before the help check.
void writeArgsFile(const std::vector<std::string> &args)
{
    const char *path = std::getenv("TL_STANDIN_ARGS_FILE");
    if (!path || !*path)
        return;
    std::string data;
    for (const std::string &arg : args) {
        data += arg;
        data.push_back('\0');
    }
    // Truncates any previous content, so the file holds only the latest run.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !writeAll(fd, data))
        std::fprintf(stderr, "TL_Kestrel: cannot write TL_STANDIN_ARGS_FILE %s: %s\n", path, std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
}

// Opened after the banner, so the log starts with this header and then every line printed through
// Run from here on. An open failure records errno in logError for failForTheLog.
bool openLog(Run &run)
{
    run.logFd = ::open(run.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (run.logFd < 0) {
        run.logError = errno;
        return false;
    }
    // Arguments are listed from index 1, so the function option appears both under Function: and
    // as the first argument.
    std::string header = "TL_Kestrel log\nFunction: " + std::string(run.function->option) + "\nPort: " + run.port
                         + "\nArguments:\n";
    for (size_t i = 1; i < run.args.size(); ++i)
        header += "  " + run.args[i] + "\n";
    run.printToLog(header);
    return true;
}

// Returns false if any write since openLog failed or the close itself did, keeping the first
// errno. A run without a log (logFd -1, no error) counts as success.
bool closeLog(Run &run)
{
    if (run.logFd >= 0 && ::close(run.logFd) != 0 && run.logError == 0)
        run.logError = errno;
    run.logFd = -1;
    return run.logError == 0;
}

// Called after the log was closed or failed to open, so this line reaches only the console.
int failForTheLog(const Run &run)
{
    run.print(progressPrefix(run.port, "LOG") + "Cannot write log file " + run.logPath + ": "
              + std::strerror(run.logError) + "\n");
    return ExitLogNotWritable;
}

// Relies on args[2] being the port and args[3] the bundle file, as in the -LOGS synopsis. Failures
// to open or write the bundle are not reported.
void writeBundle(const Run &run)
{
    // The bundle name follows the port; an empty port would have vanished in
    // the launcher's split, so the bundle is then not where it belongs anyway.
    if (run.args.size() < 4 || startsWith(run.args[3], "LOG="))
        return;
    // This is the default when neither -SAVE_TEXT nor -SAVE_ALL appears after the option. If both
    // are given, -SAVE_TEXT wins.
    std::string type = "-ERASE_PANIC_DUMPS";
    if (run.hasArgument("-SAVE_TEXT"))
        type = "-SAVE_TEXT";
    else if (run.hasArgument("-SAVE_ALL"))
        type = "-SAVE_ALL";
    const std::string data = "TL_Kestrel log bundle\nPort: " + run.port + "\nType: " + type + "\n";
    const int fd = ::open(run.args[3].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeAll(fd, data);
        ::close(fd);
    }
}

// Prints through Run, so the block also goes to the log when one is open.
void printCdu(const Run &run)
{
    const std::string separator = std::string(70, '*') + "\n";
    run.print(separator);
    // -RAW may appear anywhere after the option; without it the named-field form is printed.
    if (run.hasArgument("-RAW")) {
        char line[128];
        // Eight rows of 16 values, at offsets 0000 to 0070 in hex. Each row is 6 + 16 * 3 = 54
        // characters, well inside the 128-byte buffer.
        for (int offset = 0; offset < 128; offset += 16) {
            int used = std::snprintf(line, sizeof line, "%04X :", offset);
            for (int i = 0; i < 16; ++i)
                used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02X",
                                      ((offset + i) * 37 + 11) & 0xFF);
            run.print(std::string(line, static_cast<size_t>(used)) + "\n");
        }
    } else {
        // The values are fixed, so every run prints the same text whatever its arguments.
        const char *const fields[][2] = {
            {"CDU Version", "3"},
            {"Model Number", "TLK-3840-M2"},
            {"Serial Number", "KS0000000001"},
            {"Firmware Revision", "1.0.0.001"},
            {"Capacity (GB)", "3840"},
            {"Power On Hours", "1234"},
            {"Power Cycles", "87"},
            {"Temperature (C)", "38"},
            {"Percentage Used", "2"},
            {"Media Errors", "0"},
        };
        run.print("Port : " + run.port + "\n");
        for (const auto &field : fields)
            run.print(std::string(field[0]) + " : " + field[1] + "\n");
    }
    run.print(separator);
}

void printProgress(const Run &run, long long lines, long long stepMs)
{
    const std::vector<Step> &steps = run.function->steps;
    for (long long i = 0; i < lines; ++i) {
        sleepMs(stepMs);
        const Step &step = steps[static_cast<size_t>(i) % steps.size()];
        run.print(progressPrefix(run.port, step.word) + step.text + " (" + std::to_string(i + 1) + "/"
                  + std::to_string(lines) + ")\n");
    }
}

// One line of a fixed length whose only changing part is its number, so that
// flooding costs a copy per line and no formatting.
struct NumberedLine {
    // Always exactly the requested byte count, line end included; only the digits change between
    // lines.
    std::string text;
    // npos when the line is too short for the prefix plus the digits. The line then stays all 'x'
    // and setNumber leaves it alone.
    size_t digitsAt = std::string::npos;
    size_t width = 0;

    // Expects bytes >= lineEnd.size(), which main's minimum of 2 ensures. Example: 80 bytes, "\n",
    // a 23-character prefix "[TL_Kestrel 3 FLOOD] - " and width 6 give the prefix at 0..22, digits
    // at 23..28, a space at 29, 'x' up to 78 and the line feed at 79.
    NumberedLine(const std::string &prefix, size_t numberWidth, size_t bytes, const std::string &lineEnd)
        : width(numberWidth)
    {
        const size_t body = bytes - lineEnd.size();
        text.assign(body, 'x');
        text += lineEnd;
        if (prefix.size() + width <= body) {
            text.replace(0, prefix.size(), prefix);
            digitsAt = prefix.size();
            // No space is set when the digits reach the end of the body, so the line end follows
            // them directly.
            if (digitsAt + width < body)
                text[digitsAt + width] = ' ';
        }
    }

    // Fills from the last digit backwards and pads with leading zeros. Digits beyond width are
    // dropped, so width must cover the largest number, as numberWidth(count) does. Example: width
    // 6 and number 42 give "000042".
    void setNumber(unsigned long long number)
    {
        if (digitsAt == std::string::npos)
            return;
        for (size_t i = width; i-- > 0;) {
            text[digitsAt + i] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
    }
};

// At least six digits, so short runs still read 000001. Larger counts widen all lines alike, e.g.
// 1234567 lines give width 7.
size_t numberWidth(unsigned long long count)
{
    size_t digits = 1;
    while (count >= 10) {
        count /= 10;
        ++digits;
    }
    return std::max<size_t>(6, digits);
}

// Writes to the console only, without pauses between lines; the log gets one summary line at the
// end. Write errors on stdout are not checked.
void flood(const Run &run, unsigned long long count, size_t bytes, const std::string &lineEnd)
{
    NumberedLine line(progressPrefix(run.port, "FLOOD"), numberWidth(count), bytes, lineEnd);
    std::vector<char> buffer(std::max(FloodChunkBytes, bytes));
    size_t used = 0;
    for (unsigned long long number = 1; number <= count; ++number) {
        // Flushes before a line that would not fit, so each buffer write holds whole lines only.
        // The buffer always has room for at least one line.
        if (used + bytes > buffer.size()) {
            writeAll(STDOUT_FILENO, buffer.data(), used);
            used = 0;
        }
        line.setNumber(number);
        std::memcpy(buffer.data() + used, line.text.data(), bytes);
        used += bytes;
    }
    // Writes the remainder. With count 0 this writes nothing, but the summary still goes to the
    // log.
    writeAll(STDOUT_FILENO, buffer.data(), used);
    run.printToLog("Flood: " + std::to_string(count) + " lines of " + std::to_string(bytes) + " bytes\n");
}

// count is ceil(rate * durationMs / 1000): rate 3 and 500 ms give (1500 + 999) / 1000 = 2 lines.
// The first line is due at once.
void paced(const Run &run, long long rate, long long durationMs, size_t bytes, const std::string &lineEnd)
{
    const long long count = (rate * durationMs + 999) / 1000;
    NumberedLine line(progressPrefix(run.port, "PACED"), numberWidth(static_cast<unsigned long long>(count)),
                      bytes, lineEnd);
    const timespec start = monotonicNow();
    for (long long i = 0; i < count; ++i) {
        // Each deadline is computed from the start, so lateness never accumulates.
        const long long offsetNs = (i / rate) * 1000000000LL + (i % rate) * 1000000000LL / rate;
        sleepUntil(addNanoseconds(start, offsetNs));
        line.setNumber(static_cast<unsigned long long>(i + 1));
        writeAll(STDOUT_FILENO, line.text);
    }
    // Keeps the process alive until D ms after the start, even when all lines went out earlier, so
    // the run lasts its full duration.
    sleepUntil(addNanoseconds(start, durationMs * 1000000LL));
    run.printToLog("Paced: " + std::to_string(count) + " lines of " + std::to_string(bytes) + " bytes at "
                   + std::to_string(rate) + " lines/s\n");
}

// Returns exactly bytes characters, including the line feed. bytes must be at least 1, which holds
// because main calls this only for positive values. If the prefix does not fit in bytes - 1, the
// line is all digits.
std::string longLine(const std::string &port, size_t bytes)
{
    std::string text;
    const std::string prefix = progressPrefix(port, "LONG");
    if (prefix.size() <= bytes - 1)
        text = prefix;
    // Digits follow their own offset, so a reader can tell where a split piece belongs.
    while (text.size() < bytes - 1)
        text.push_back(static_cast<char>('0' + text.size() % 10));
    text.push_back('\n');
    return text;
}

// Written by the parent only, once fork has succeeded, so a test can read both pids before either
// process ends.
void writePidsFile(pid_t tool, pid_t child)
{
    const char *path = std::getenv("TL_STANDIN_PIDS_FILE");
    if (!path || !*path)
        return;
    const std::string data = std::to_string(tool) + " " + std::to_string(child) + "\n";
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !writeAll(fd, data))
        std::fprintf(stderr, "TL_Kestrel: cannot write TL_STANDIN_PIDS_FILE %s: %s\n", path, std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
}

// A tool that hands its drive work to a child process, as a maker's wrapper
// may. Returns true in the process that goes on with the run; the wrapper
// itself ends here with the child's outcome.
bool handOverToChild(long long &runMs, int &wrapperExit)
{
    const char *mode = std::getenv("TL_STANDIN_CHILD");
    if (!mode || !*mode)
        return true;
    // Any other value is reported, and the run goes on in this one process.
    const bool leave = std::strcmp(mode, "leave") == 0;
    if (!leave && std::strcmp(mode, "wait") != 0) {
        std::fprintf(stderr, "TL_Kestrel: ignoring TL_STANDIN_CHILD=%s (expected wait or leave)\n", mode);
        return true;
    }
    // If fork fails, the run also goes on without a child instead of failing.
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "TL_Kestrel: cannot start a child: %s\n", std::strerror(errno));
        return true;
    }
    if (child == 0) {
        // In wait mode the child returns true and carries out the whole run while the parent
        // waits.
        if (!leave)
            return true;
        // The left-behind child holds no console, so the tool's end is seen
        // at once; it only stays.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // Uses runMs as main read it, so the child left behind outlives the tool by
        // TL_STANDIN_RUN_MS.
        sleepMs(runMs);
        // _Exit skips atexit handlers and stdio flushing, so the child ends without touching any
        // of the run's state.
        std::_Exit(0);
    }
    writePidsFile(::getpid(), child);
    if (leave) {
        // The pause now belongs to the child, so the tool itself finishes without it.
        runMs = 0;
        return true;
    }
    int status = 0;
    // Retries only on EINTR.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Restores the default action and sends the child's signal to itself, so the caller sees the
    // wrapper end by the same signal, not by an exit code.
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
    }
    // A normal exit passes on the child's status. Anything else gives 1, including a re-sent
    // signal that did not end this process.
    wrapperExit = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return false;
}

// An exact linear search. It returns a pointer into the static table, or null for an unknown
// option.
const Function *findFunction(const std::string &option)
{
    for (const Function &function : functions()) {
        if (option == function.option)
            return &function;
    }
    return nullptr;
}

// Without TL_STANDIN=1 a run says what it is, in its log too, so that whoever
// reads the failed drive's log learns why.
int refuseToRun(const Run &run)
{
    // Goes to stderr only, so anything parsing stdout sees no banner or step.
    writeAll(STDERR_FILENO, notEnabledLine);
    if (run.hasLogArgument) {
        // The log is created even without TL_STANDIN=1 and replaces any earlier content. An open
        // failure is ignored, and the exit code stays 4.
        const int fd = ::open(run.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, notEnabledLine);
            ::close(fd);
        }
    }
    return ExitNotEnabled;
}

} // namespace

// The steps run in a fixed order: start delay, argument scan, gate, help, lookup, outcome
// variables, optional fork, terminal read, banner, log, output, bundle, run pause, result and
// exit.
int main(int argc, char *argv[])
{
    // A tool that opens its drives on start-up keeps the caller waiting before it
    // has read its command line; tests wait for what it does, not for its start.
    sleepMs(envNumber("TL_STANDIN_START_MS", 0, 0, 3600000));

    Run run;
    // Keeps argv[0] so that the indices match the command line.
    run.args.assign(argv, argv + argc);
    // Starts at 2 so the option itself is never taken as the log. The first LOG= wins, and later
    // ones stay ordinary arguments.
    for (size_t i = 2; i < run.args.size(); ++i) {
        if (startsWith(run.args[i], "LOG=")) {
            run.logPath = run.args[i].substr(4);
            run.hasLogArgument = true;
            break;
        }
    }
    const char *gate = std::getenv("TL_STANDIN");
    // Only the exact value "1" enables a run, unlike the flags read with envFlag.
    const bool enabled = gate && std::strcmp(gate, "1") == 0;
    if (enabled)
        writeArgsFile(std::vector<std::string>(run.args.begin() + 1, run.args.end()));

    // The help touches nothing, so it is there without TL_STANDIN=1 too.
    if (argc < 2 || run.args[1] == "-HELP" || run.args[1] == "--help") {
        // Returns 0 without reading any variable other than the start delay.
        writeAll(STDOUT_FILENO, usage());
        return 0;
    }
    if (!enabled)
        return refuseToRun(run);
    // The lookup comes after the gate, so an unknown option without TL_STANDIN=1 gives exit 4, not
    // 1.
    run.function = findFunction(run.args[1]);
    if (!run.function) {
        std::fprintf(stderr, "TL_Kestrel: unknown option '%s' (see TL_Kestrel -HELP)\n", argv[1]);
        return ExitUnknownOption;
    }

    // A function without a port keeps "-" even when an argument follows. A function with a port
    // also keeps "-" when its argv[2] is the LOG= argument.
    if (run.function->hasPort && argc > 2 && !startsWith(run.args[2], "LOG="))
        run.port = run.args[2];

    // Lets one run of several drives give each drive its own outcome.
    const bool targeted = portIsTargeted(run.port);
    // Ports that are not targeted get exit 0 and no run pause whatever the variables say. These
    // two variables are then not read, so no warning for a bad value is printed either.
    const int exitCode = targeted ? static_cast<int>(envNumber("TL_STANDIN_EXIT_CODE", 0, 0, 255)) : 0;
    const long long stepMs = envNumber("TL_STANDIN_STEP_MS", 20, 0, 3600000);
    long long runMs = targeted ? envNumber("TL_STANDIN_RUN_MS", 0, 0, 86400000) : 0;
    const long long lines =
        envNumber("TL_STANDIN_LINES", static_cast<long long>(run.function->steps.size()), 0, 100000000);
    const long long longLineBytes = envNumber("TL_STANDIN_LONG_LINE", 0, 0, 256LL * 1024 * 1024);
    // Only a given value of 0 or more turns flooding on. A value of 0 floods no lines but still
    // suppresses the banner and the progress lines.
    const long long floodLines = envNumber("TL_STANDIN_FLOOD_LINES", -1, 0, 1000000000000LL);
    // An unset or rejected value leaves 0, so there is no pacing; even an explicit 0 is reported
    // as out of range.
    const long long rate = envNumber("TL_STANDIN_RATE", 0, 1, 1000000);
    const long long durationMs = envNumber("TL_STANDIN_DURATION_MS", 1000, 0, 86400000);
    const size_t lineBytes = static_cast<size_t>(envNumber("TL_STANDIN_LINE_BYTES", 80, 2, 16LL * 1024 * 1024));
    const std::string lineEnd = envFlag("TL_STANDIN_CRLF") ? "\r\n" : "\n";
    const bool flooding = floodLines >= 0;
    // Flooding takes precedence when both are set.
    const bool pacing = !flooding && rate > 0;

    int wrapperExit = 0;
    // Comes after all the variables are read, so a wait-mode child inherits the same settings. It
    // also comes before any output, so in wait mode only the child prints.
    if (!handOverToChild(runMs, wrapperExit))
        return wrapperExit;

    if (envFlag("TL_STANDIN_READ_TERMINAL")) {
        // The open fails when the process has no controlling terminal. Otherwise the read blocks
        // until a byte or end of file arrives.
        const int terminal = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
        if (terminal < 0) {
            run.print(progressPrefix(run.port, "TERMINAL") + "No terminal to read from: " + std::strerror(errno)
                      + "\n");
            return ExitNoTerminal;
        }
        char answer = 0;
        const ssize_t count = ::read(terminal, &answer, 1);
        ::close(terminal);
        // A count of 0 (end of file) and -1 (an error) both print the second text, and the run
        // goes on.
        run.print(progressPrefix(run.port, "TERMINAL") + (count == 1 ? "Read the operator's answer\n"
                                                                      : "Nothing read from the terminal\n"));
    }

    // Skips the '-' of the option, so "-MST" prints "MST". The banner reaches only the console,
    // since the log is not open yet.
    if (!flooding && !pacing)
        run.print(std::string("TL_Kestrel manufacturing tool (test stand-in) 1.0 - ") + (run.function->option + 1)
                  + " on " + run.port + "\n");

    // With TL_STANDIN_NO_LOG on a targeted port, no file is created. Otherwise an open failure
    // ends the run with exit 2 before any progress.
    if (run.hasLogArgument && !(targeted && envFlag("TL_STANDIN_NO_LOG")) && !openLog(run))
        return failForTheLog(run);

    if (longLineBytes > 0)
        run.print(longLine(run.port, static_cast<size_t>(longLineBytes)));

    if (flooding) {
        flood(run, static_cast<unsigned long long>(floodLines), lineBytes, lineEnd);
    } else if (pacing) {
        paced(run, rate, durationMs, lineBytes, lineEnd);
    } else {
        printProgress(run, lines, stepMs);
        // Functions are identified by their table pointer, so this matches only the -DISPLAY_CDU
        // entry.
        if (run.function == findFunction("-DISPLAY_CDU"))
            printCdu(run);
    }
    // The bundle is written in every output mode, flood and paced included.
    if (run.function == findFunction("-LOGS"))
        writeBundle(run);

    // In leave mode runMs is 0 here, and the child does the waiting.
    sleepMs(runMs);

    const bool crash = targeted && envFlag("TL_STANDIN_CRASH");
    // Written before the log is closed, so even a crash run leaves a complete log that says so.
    run.printToLog(crash ? "Result: crash requested\n" : "Result: exit code " + std::to_string(exitCode) + "\n");
    // A log failure turns even a requested crash or a nonzero exit code into exit 2.
    if (!closeLog(run))
        return failForTheLog(run);
    if (crash) {
        // SIGKILL rather than SIGSEGV: a sanitizer's SEGV handler would turn the
        // crash into an ordinary exit, and no core file is ever written.
        ::kill(::getpid(), SIGKILL);
        // A signal sent to itself may be delivered after kill returns, so pausing keeps main from
        // returning a code first.
        for (;;)
            ::pause();
    }
    return exitCode;
}
