#pragma once
// Runs a program to its end (two minutes at most) with no standard input, as a batch job would be
// run, and hands back its exit status and both output streams.

#include <QString>
#include <QStringList>

namespace gatherly::testing {

struct ProgramResult {
    int exitCode = -1; // -1 when it crashed or had to be killed
    QString out;
    QString err;
};

ProgramResult runProgram(const QString& program, const QStringList& arguments);

} // namespace gatherly::testing
