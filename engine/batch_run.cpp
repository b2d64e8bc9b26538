#include "engine/batch_run.h"

#include <cstdio>
#include <cstring>

namespace gatherly {

bool isBatchInvocation(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--run") == 0)
            return true;
    return false;
}

// Placeholder until the run routines land.
int batchMain(int, char*[])
{
    std::fputs("batch mode is not built yet\n", stderr);
    return 2;
}

} // namespace gatherly
