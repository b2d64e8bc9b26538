#include "core/process_setup.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <unistd.h>

namespace gatherly {

namespace {

// A sanitizer's allocator takes the place of the C library's: nothing to ask for there.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define GATHERLY_HEAP_TUNABLE 1

// Set for the program started again: what GLIBC_TUNABLES was before ("=" and its value), or "-".
constexpr const char* kMarker = "GATHERLY_HEAP_TUNABLES_BEFORE";
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";

void restoreTunables(const std::string& before)
{
    if (before.size() > 1 && before.front() == '=')
        ::setenv(kTunables, before.c_str() + 1, 1);
    else
        ::unsetenv(kTunables);
    ::unsetenv(kMarker);
}

// True when the system hands out huge pages only on request.
bool hugePagesOnRequest()
{
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(file, line) && line.find("[madvise]") != std::string::npos;
}

#endif

void putHeapOnHugePages(char* argv[])
{
#ifdef GATHERLY_HEAP_TUNABLE
    if (const char* before = std::getenv(kMarker)) {
        restoreTunables(before); // started again: the allocator has read the tunable
        return;
    }
    const char* tunables = std::getenv(kTunables);
    if ((tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) || !hugePagesOnRequest())
        return;
    const std::string before = tunables ? "=" + std::string(tunables) : std::string("-");
    const std::string value = tunables && *tunables ? std::string(tunables) + ":" + kHugePages : kHugePages;
    // The program's own file by its name, not by /proc/self/exe: the process keeps its name in
    // ps, top and the like.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 || size_t(length) >= sizeof self - 1)
        return;
    self[length] = '\0';
    ::setenv(kMarker, before.c_str(), 1);
    ::setenv(kTunables, value.c_str(), 1);
    ::execv(self, argv);
    restoreTunables(before); // could not start again (the file replaced, say): go on as we are
#else
    (void)argv;
#endif
}

void pinLocalTimeZone()
{
    // ":/etc/localtime" is the C library's own default spelled out; Qt reads it as "the system's zone".
    if (std::getenv("TZ") == nullptr)
        ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

} // namespace

void setUpProcess(char* argv[])
{
    putHeapOnHugePages(argv);
    pinLocalTimeZone();
}

} // namespace gatherly
