#pragma once
// One run's world in a temporary folder: a data folder of generated report forms, a project log, a
// clock the test sets, scripted dialogs, a recording opener and progress display, and the real
// engine (optionally behind the fault-injecting decorator).

#include "runs/run_context.h"
#include "xlsx/faulty_automation.h"
#include "core/run_log.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QJsonObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace gatherly::testing {

// What the box after a failed save adds to the failure's text.
inline const QString kSaveFailedAdvice =
    QStringLiteral("\n\n취합 결과를 다른 곳에 저장하십시오. 저장 창에서 취소하면 취합 결과를 버립니다.");

class RecordingProgress : public ProgressDisplay {
public:
    void setGauge(int percent) override { gauges.push_back(percent); }
    void setCounter(const QString& text) override { counters << text; }
    std::vector<int> gauges;
    QStringList counters;
};

class RunHarness {
public:
    explicit RunHarness(AggregationMethod method = AggregationMethod::A);

    // Writes a report form into the data folder and returns its file name.
    QString addForm(const QString& fileName, fixtures::ReportFormOptions options = {});
    // Forms "학교1.xlsx" .. "학교n.xlsx" of the small form (4 data rows), seeds 1..n, put in the list.
    void addSmallForms(int count);

    // Presses the run button; the test queues the answers (the run question, the save dialog).
    void press();
    // Copies what the run wrote (result folder, saved result) into the suite's result collection.
    void collectResults() const;

    // The log lines without their time stamps, as the memo received them.
    const QStringList& lines() const { return m_lines; }
    // The lines from the header on.
    QStringList runLines() const;

    QString dataFolder() const { return m_dataFolder; }
    QString resultFolder() const { return m_dataFolder + QStringLiteral("/Result"); }
    QStringList resultFiles() const;
    QString stampedResult(const QString& stamp = QStringLiteral("20150301140509")) const
    {
        return resultFolder() + QLatin1Char('/') + stamp + QStringLiteral(".xlsx");
    }

    TempFolder temp;
    FixedClock clock;
    ScriptedDialogs dialogs;
    RecordingDesktopOpener opener;
    RecordingProgress progress;
    RunLog log{clock};
    FaultyAutomation automation;
    ExcelObjects objects;
    RunContext context;
    int refreshes = 0;

private:
    QString m_dataFolder;
    QStringList m_lines;
};

// What the independent reader (openpyxl) sees in a saved workbook: {"sheets", "cells": {"A1": {"v",
// "f", "fill"}}, "max_row", "max_column", "merged"}.
QJsonObject readWithOpenpyxl(const QString& path, const QString& sheet = {});

// Cell value as the engine reads it back (a fresh engine instance).
struct EngineReading {
    explicit EngineReading(const QString& path, const QString& sheet = {});
    QVariant value(int row, int column) const;
    QString formula(int row, int column) const;
    ApplicationPtr app;
    WorkbookPtr book;
    WorksheetPtr sheet;
};

} // namespace gatherly::testing
