#include "core/local_time.h"

#include <cstdlib>
#include <ctime>

namespace gatherly {

void pinLocalTimeZone()
{
    // ":/etc/localtime" is the C library's own default spelled out; Qt reads it as "the system's zone".
    if (std::getenv("TZ") == nullptr)
        ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

} // namespace gatherly
