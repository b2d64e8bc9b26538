// Prints what the process setup left behind, for process_setup_test: the environment as the program
// sees it after the setup, whether its image was loaded with the heap on huge pages, and its arguments.

#include "core/process_setup.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char* argv[])
{
    gatherly::setUpProcess(argv);
    const auto show = [](const char* name) {
        const char* value = std::getenv(name);
        std::printf("%s=%s\n", name, value ? value : "(unset)");
    };
    show("GLIBC_TUNABLES");
    show("GATHERLY_HEAP_TUNABLES_BEFORE");
    show("TZ");
    // The environment the running image started with.
    std::ifstream environ("/proc/self/environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    // The loader may cut the tunables apart in place, so the whole block is searched.
    const bool hugePages = all.find("glibc.malloc.hugetlb=1") != std::string::npos;
    std::printf("loaded with huge pages=%s\n", hugePages ? "yes" : "no");
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    std::printf("name=%s\n", name.c_str());
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += (i > 1 ? "|" : "") + std::string(argv[i]);
    std::printf("args=%s\n", args.c_str());
    return 0;
}
