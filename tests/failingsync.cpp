// Linked into a test program, lets its syncs fail as on a disk that cannot
// keep what was written: with KESTREL_TEST_FAILING_SYNC set, every fsync()
// and fdatasync() fails with EIO, or, where it is "folders", only those of
// folders, which make a file's new name last.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {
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
    auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, name));
    return real(descriptor);
}
}

extern "C" int fsync(int descriptor)
{
    return syncOrFail("fsync", descriptor);
}

extern "C" int fdatasync(int descriptor)
{
    return syncOrFail("fdatasync", descriptor);
}
