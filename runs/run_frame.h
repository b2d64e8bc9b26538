#pragma once
// The frame every method routine shares: the start and end lines, the result and source instances
// in the ExcelObjects slots, the coded failure lines, the progress display, the release of the
// instances, and the saving of the result (save dialog, in-use check, time-stamped name).
//
// A routine checks its ranges, builds a RunFrame, calls start(), then createResultApp(), prepares and
// loops (calling fail() for each fatal failure), and ends with end(finishing): end() runs the
// method's finishing steps and the save only when no failure was counted, otherwise it logs the
// cancel line, and in both cases it releases what must go and logs the end line. A routine asks
// stopRequested() before each workbook and leaves its loop when the user stopped the run; end() then
// logs the stop line, releases both instances and saves nothing.

#include "runs/result_lock.h"
#include "runs/run_context.h"

#include <functional>
#include <optional>

namespace gatherly {

// The lines whose codes differ from method to method.
struct MethodTexts {
    QString noExcel;       // "A00E00 엑셀이 설치되어 있지 않습니다!"
    QString firstOpenCode; // "A00E01 " + file + the sheet-missing text
    QString pageSetup;     // "A00E03 기본프린터 설정 오류! 확인하세요!"
    QString otherPrepare;  // "A00E04 기타 알 수 없는 오류 발생!"
    QString openCode;      // "A00E05 " + file + the sheet-missing text
    QString otherLoop;     // "A00E06 시트명이 잘못되었거나 기타 알 수 없는 오류발생! "
    QString cancel;        // "A00E07 오류가 발생하였습니다. 프로젝트를 취소합니다."
    QString finishCode;    // "A00E08 " + the failure's text: finishing or saving failed
    QString savingLine;    // logged between SaveAs and the saved-as line
    QString endLine;       // empty: the common end line, "------------->>프로젝트 종료<<-----------------"
    QString resultHeld;    // "B00E08 " + file + the holder: the existing result is held elsewhere
};

extern const QString kRunHeaderLine;
extern const QString kRunEndLine;
extern const QString kRunStoppedLine;

class RunFrame {
public:
    RunFrame(RunContext& context, MethodTexts texts);
    ~RunFrame();
    RunFrame(const RunFrame&) = delete;
    RunFrame& operator=(const RunFrame&) = delete;

    RunContext& context() { return m_context; }
    const ProjectSettings& settings() const { return m_context.settings; }
    ExcelObjects& objects() { return *m_context.objects; }
    const MethodTexts& texts() const { return m_texts; }
    int errorCount() const { return m_errorCount; }

    void log(const QString& text);

    // The instance that builds and saves the result: the ResultApp slot, or, for a method that holds
    // its own instance only while its routine runs, the variable given here.
    ApplicationPtr& resultApp();
    // `own` must outlive the frame. Such a method leaves the ExcelObjects slots alone: what an
    // earlier run left there is neither let go nor quit.
    void holdResultAppIn(ApplicationPtr& own) { m_ownResultApp = &own; }

    // Logs the header line and, when the process is shown, the line that says so.
    void start();
    // Puts a new instance with its alerts off into ResultApp; on failure counts it, logs the
    // method's 00E00 line and returns false.
    bool createResultApp();
    // A new hidden instance with its alerts off, for SourceApp; it reads the listed workbooks ahead.
    ApplicationPtr createSourceApp();
    // Lets `app` read the listed workbooks ahead, in list order, while the run pastes the one before;
    // a stop request stops that reading.
    void readAhead(const ApplicationPtr& app);
    // A method that does little with each workbook (E picks a few cells, C moves a sheet whole) lets
    // the engine read on every core; one that pastes blocks and builds sums keeps a core for itself.
    void readOnEveryCore() { m_readAheadCores = ExcelApplication::ReadAheadCores::All; }

    // Counts one fatal failure and logs its line.
    void fail(const QString& line);
    // The same for a line that names a file: the engine's own reason (a missing sheet, an unreadable
    // part...) follows as a line of its own, so the log tells one cause from another.
    void fail(const QString& line, const AutomationError& reason);

    // DataFolder + "/" + file name. The routines ask it for the workbook they open next: a failure
    // after it is that workbook's.
    QString workbookPath(const QString& fileName);
    // What the routines open for that entry: its converted copy for an .xls or .ods workbook, else
    // the same path. Messages name workbookPath.
    QString readPath(const QString& fileName);
    // DataFolder + "/Result"
    QString resultFolder() const;
    // code + file + "파일에 [" + sheet + "] 이름의 시트가 없거나 기타 오류발생!"
    QString sheetMissingLine(const QString& code, const QString& fileName) const;

    // Copies the window zoom of `from` to `to`.
    static void copyZoom(ExcelApplication& from, ExcelApplication& to);
    // Copies orientation, left and right margin, footer margin, zoom and paper size, in that order.
    // The first read or write that fails stops the copy and logs the method's 03 line; the run goes
    // on and nothing is counted.
    void copyPageSetup(ExcelWorksheet& from, ExcelWorksheet& to);

    // Whether the user asked to stop the run (the window's close box, a signal in the batch mode).
    // Routines ask before each workbook; once true it stays true.
    bool stopRequested();
    bool stopped() const { return m_stopped; }

    // Gauge1 and Label13 after the workbook of index i (from 0) of count.
    void progress(int index, int count);
    // Refreshes the preview window with the result sheet (ResultSheet, or the sheet given) while the
    // process is shown.
    void preview();
    void preview(ExcelWorksheet& sheet);

    // Failure paths: neither lets a further failure escape, the slot is emptied in any case.
    void clearCutCopyMode(const ApplicationPtr& app) noexcept;
    void release(ApplicationPtr& slot) noexcept;

    // The end of the run. Without a counted failure: `finishing` (the method's own finishing steps
    // and its save); a failure in it logs the method's finishing code with the failure's text, shows
    // it in a message box (unless the save already told the user) and releases both instances. With
    // failures: the cancel line and the release of both instances. Stopped by the user: the stop
    // line and the release of both instances. Then the end line.
    void end(const std::function<void()>& finishing);

    // Saves a new result through the save dialog: a chosen target that is in use, or that is a
    // listed source workbook, the project or its log file, gets the in-use message and the
    // time-stamped name; a cancelled dialog logs that and saves under the time-stamped name.
    //
    // Every save holds its target while it writes (a target another run or program holds is in
    // use), and lets go of it once the save ends, before the saved result is opened for the user.
    //
    // Every save of the frame survives a failing write (a read-only folder, a full disk): the user is
    // told why and gets the save dialog again, started in the documents folder; only a cancel there
    // gives the failure up to end(), which discards the result with the method's finishing code.
    void saveThroughDialog();
    // A file the run reads or keeps its record in: a listed source workbook, the project file or its
    // log. Never a target to write to.
    bool isRunInput(const QString& path) const;
    // Holds the existing aggregated workbook at `path` until the save ends, before the run opens it:
    // another run adding to it at the same time waits, or is refused with the method's held code. A
    // result held by another run is waited for a few seconds; one open in another program, or still
    // held after the wait, counts a failure with that line (naming the file and its holder) and
    // returns false. A lock that a killed run left behind is taken over, and the log says so. A stop
    // asked while it waits ends the wait at once: false, and end() says the run was stopped.
    bool holdExistingResult(const QString& path);
    // The sheet of an existing aggregated workbook named by resultSheetName: the name exactly as
    // entered first (a sheet's name may end in a blank), then trimmed. Fails as Worksheets(name)
    // does when neither names a sheet.
    static WorksheetPtr existingResultSheet(ExcelWorkbook& book, const QString& resultSheetName);
    // Saves the active workbook of ResultApp over the existing aggregated workbook.
    void saveToExisting(const QString& path);
    // The visibility of ResultApp while the run works. "취합과정 보기" is the preview window's job:
    // the instance stays hidden, since a visible instance opens its workbook in the desktop program,
    // which for an existing aggregated workbook would lock the very file the run saves at its end.
    void setProcessVisibility();
    // Makes ResultApp visible with its alerts on: the saved result opens for the user.
    void showResult();

private:
    bool usesSlots() const { return !m_ownResultApp && m_context.objects; }
    enum class SaveKind { Chosen, TimeStamped, Existing };

    void releaseAll();
    void saveTimeStamped();
    void saveWithRetry(QString path, SaveKind kind);
    std::optional<QString> anotherTargetAfter(const AutomationError& error, const QString& failedPath);
    void logSaved(const QString& path, SaveKind kind);
    void saveActiveWorkbookAs(const QString& path);
    // The first free time-stamped name that is none of `taken`.
    QString timeStampedPath(const QStringList& taken = {}) const;
    ResultLock::Attempt holdResult(const QString& path, std::chrono::milliseconds wait) const;
    bool mustNotBeOverwritten(const QString& path) const;
    // A chosen save target that must not be written: says why (read-only, no permission, in use or
    // one of the run's own files) and returns true.
    bool refusedAsTarget(const QString& path);

    RunContext& m_context;
    MethodTexts m_texts;
    int m_errorCount = 0;
    bool m_stopped = false;
    bool m_saveFailureShown = false;
    int m_uncaughtAtStart = 0;
    ApplicationPtr* m_ownResultApp = nullptr;
    std::weak_ptr<ExcelApplication> m_readingApp;
    ExcelApplication::ReadAheadCores m_readAheadCores = ExcelApplication::ReadAheadCores::OneBesideCaller;
    QString m_currentWorkbook;
    // The result file this run holds until its save ends.
    std::unique_ptr<ResultLock> m_heldResult;
};

// Opens a saved result with the desktop's program. When none takes it, the log says so and the user
// is told where the file is and may open its folder instead.
void openSavedResult(const QString& path, DesktopOpener* opener, Dialogs* dialogs, RunLog* log);

// The target a name chosen in the save dialog is really saved to: the engine writes .xlsx only, so
// ".xls" becomes ".xlsx", and a name without a suffix gets the dialog's default one.
QString resultTargetFor(const QString& chosen);

// A listed workbook's file name less its extension (".xlsx", ".xlsm", ".xls", ".ods", any letter
// case; any other last suffix too): the name methods C and E give its sheet or band.
QString workbookStem(const QString& fileName);

} // namespace gatherly
