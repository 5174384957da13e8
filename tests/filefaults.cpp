// Linked into a test program, gives its saves the faults of a disk or of
// another program, each while its environment variable is set:
// - KESTREL_TEST_FAILING_SYNC: every fsync() and fdatasync() fails with EIO,
//   or, where it is "folders", only those of folders, which make a file's
//   new name last;
// - KESTREL_TEST_REPLACED_AT_LOCK: each time a file is locked, the file of
//   that name is replaced by a new one holding "replaced\n", as another
//   program saving it would, up to KESTREL_TEST_REPLACED_TIMES times for
//   each name (default once);
// - KESTREL_TEST_PIPE_AT_LOOKUP: the first time that name is looked up
//   (stat()), a named pipe takes its place, or the place that
//   KESTREL_TEST_PIPE_AT names, as another program could put one there
//   between a save's lookup and its opening of the name.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
template <typename Function>
Function* real(const char* name)
{
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

int syncOrFail(const char* name, int descriptor)
{
    if (const char* failing = std::getenv("KESTREL_TEST_FAILING_SYNC")) {
        struct stat status;
        const bool folder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
        if (std::strcmp(failing, "folders") != 0 || folder) {
            errno = EIO;
            return -1;
        }
    }
    return real<int(int)>(name)(descriptor);
}

// Counted for the file last named.
std::string replacedPath;
int replacements = 0;

void replaceNamedFile()
{
    const char* path = std::getenv("KESTREL_TEST_REPLACED_AT_LOCK");
    if (!path)
        return;
    if (replacedPath != path) {
        replacedPath = path;
        replacements = 0;
    }
    const char* times = std::getenv("KESTREL_TEST_REPLACED_TIMES");
    if (replacements >= (times ? std::atoi(times) : 1))
        return;
    ++replacements;
    const std::string aside = std::string(path) + ".replacing";
    const int file = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file == -1)
        return;
    const ssize_t written = ::write(file, "replaced\n", 9);
    ::close(file);
    if (written == 9)
        ::rename(aside.c_str(), path);
}

// Piped for the name last set.
std::string pipedPath;

void putPipeAtLookupOf(const char* path)
{
    const char* named = std::getenv("KESTREL_TEST_PIPE_AT_LOOKUP");
    if (!named || std::strcmp(named, path) != 0 || pipedPath == path)
        return;
    pipedPath = path;
    const char* at = std::getenv("KESTREL_TEST_PIPE_AT");
    const std::string pipe = at ? at : path;
    const std::string aside = pipe + ".pipe";
    if (::mkfifo(aside.c_str(), 0600) == 0)
        ::rename(aside.c_str(), pipe.c_str());
}
}

extern "C" int stat(const char* path, struct stat* status)
{
    const int result = real<int(const char*, struct stat*)>("stat")(path, status);
    const int error = errno;
    putPipeAtLookupOf(path);
    errno = error;
    return result;
}

extern "C" int fsync(int descriptor)
{
    return syncOrFail("fsync", descriptor);
}

extern "C" int fdatasync(int descriptor)
{
    return syncOrFail("fdatasync", descriptor);
}

extern "C" int flock(int descriptor, int operation)
{
    const int result = real<int(int, int)>("flock")(descriptor, operation);
    const int error = errno;
    if (result == 0 && (operation & LOCK_EX))
        replaceNamedFile();
    errno = error;
    return result;
}
