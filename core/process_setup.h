#pragma once
// What the process sets up about itself before anything else runs: how it keeps local time and how
// its allocator takes memory from the system.

namespace gatherly {

// Call first thing in main, before any other thread exists: it changes the environment and may
// start the program again in place (exec) with the same arguments.
//
// The heap on huge pages: where the system gives transparent huge pages only to memory that asks
// for them, the C library's allocator asks when its tunable says so, and a run of thousands of
// workbooks spends far less time faulting in fresh memory. The tunable is read when the program
// is loaded, so the program starts again once with it set; the environment is then put back as it
// was, and programs started from here do not inherit it. A tunable the user set is kept.
//
// Local time: with TZ unset, the C library looks at /etc/localtime again on every local-time
// conversion (a stat, and a read when it changed) under one lock for the whole process: the run
// log's time of each line and libzip's date of each zip entry meet there from two threads. Naming
// the same default file in TZ makes the library read it once. A TZ the user set is kept.
void setUpProcess(char* argv[]);

} // namespace gatherly
