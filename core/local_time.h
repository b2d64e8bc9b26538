#pragma once
// Local time without a file system look-up per call.

namespace gatherly {

// With TZ unset, the C library looks at /etc/localtime again on every local-time conversion (a
// stat, and a read when it changed) under one lock for the whole process: the run log's time of
// each line and libzip's date of each zip entry meet there from two threads. Naming the same
// default file in TZ makes the library read it once. A TZ the user set is kept. Call at the start
// of main, before any other thread exists: it changes the environment.
void pinLocalTimeZone();

} // namespace gatherly
