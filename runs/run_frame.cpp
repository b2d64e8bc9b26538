#include "runs/run_frame.h"

#include "runs/file_in_use.h"
#include "xlsx/archive_entry.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <exception>

namespace gatherly {

const QString kRunHeaderLine = QStringLiteral("---------------프로젝트 실행-------------------");
const QString kRunEndLine = QStringLiteral("------------->>프로젝트 종료<<-----------------");
const QString kRunStoppedLine = QStringLiteral("사용자의 요청으로 취합을 중지하였습니다. 결과는 저장하지 않습니다.");

namespace {

const QString kShowProcessLine = QStringLiteral("취합완성본 엑셀파일을 실행합니다!");
const QString kSheetMissingText = QStringLiteral("파일에 [%1] 이름의 시트가 없거나 기타 오류발생!");

// The same file, also when one of the two names goes through a link or "..".
bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo left(a);
    const QFileInfo right(b);
    if (left.exists() && right.exists())
        return left.canonicalFilePath() == right.canonicalFilePath();
    return QDir::cleanPath(left.absoluteFilePath()) == QDir::cleanPath(right.absoluteFilePath());
}

const QString kSaveTitle = QStringLiteral("취합엑셀 파일 저장");

FileDialogOptions resultSaveOptions(const QString& folder, const QString& fileName)
{
    FileDialogOptions options;
    options.title = kSaveTitle;
    options.initialFolder = folder;
    options.fileName = fileName;
    options.defaultSuffix = QStringLiteral("xlsx");
    options.filters = {QStringLiteral("Excel 통합문서 (*.xlsx)"), QStringLiteral("Excel 97 ~2003 통합문서(*.xls)")};
    options.confirmOverwrite = true;
    return options;
}

// The name the result's save dialog offers: "<프로젝트명> 취합 <날짜>", without the characters a file
// name cannot hold; empty without a project name.
QString offeredResultName(const QString& projectName, const QDateTime& now)
{
    QString name = projectName.trimmed();
    name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    if (name.isEmpty())
        return {};
    return name + QStringLiteral(" 취합 ") + now.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".xlsx");
}

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

void openSavedResult(const QString& path, DesktopOpener* opener, Dialogs* dialogs, RunLog* log)
{
    if (!opener)
        return;
    if (opener->open(path))
        return;
    const QString folder = QFileInfo(path).absolutePath();
    if (log)
        log->flogsave(path + QStringLiteral(" 파일을 열 프로그램을 찾지 못했습니다."));
    if (dialogs &&
        dialogs->askYesNo(QStringLiteral("결과는 %1 파일로 저장되었지만, 이 파일을 열 프로그램을 찾지 못했습니다.\n"
                                         "저장된 폴더를 열까요?")
                              .arg(path)) &&
        !opener->open(folder))
        dialogs->message(folderOpenRefusal(folder), MessageIcon::Warning);
}

QString workbookStem(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString resultTargetFor(const QString& chosen)
{
    const QFileInfo info(chosen);
    const QString suffix = info.suffix();
    if (suffix.compare(QStringLiteral("xls"), Qt::CaseInsensitive) == 0)
        return chosen + QLatin1Char('x');
    if (suffix.isEmpty())
        return chosen + QStringLiteral(".xlsx");
    return chosen;
}

RunFrame::RunFrame(RunContext& context, MethodTexts texts)
    : m_context(context), m_texts(std::move(texts)), m_uncaughtAtStart(std::uncaught_exceptions())
{
    m_context.savedResultPath.clear();
    m_context.existingResultKept.clear();
    m_context.failure.reset();
    // Findings of the engine that lose nothing but deserve a look (a formula pasted without its
    // cached value) go to the run log with the rest of the run.
    m_context.automation->setWarningSink([this](const QString& text) { log(text); });
    // The run's lines go to a log file held open until the run ends.
    m_context.log->holdOpen();
    m_context.automation->setDesktopOpener(
        [opener = m_context.opener, dialogs = m_context.dialogs, log = m_context.log](const QString& path) {
            openSavedResult(path, opener, dialogs, log);
        });
}

ApplicationPtr& RunFrame::resultApp()
{
    return m_ownResultApp ? *m_ownResultApp : objects().ResultApp;
}

RunFrame::~RunFrame()
{
    // A failure the routine does not turn into a coded line (the log file itself failing) leaves
    // through here: no instance outlives it.
    if (std::uncaught_exceptions() > m_uncaughtAtStart) {
        if (usesSlots())
            release(objects().SourceApp);
        if (m_ownResultApp || m_context.objects)
            release(resultApp());
    }
    if (m_context.closePreview)
        m_context.closePreview();
    m_context.automation->setWarningSink({});
    m_context.log->release();
}

void RunFrame::log(const QString& text)
{
    m_context.log->flogsave(text);
}

void RunFrame::start()
{
    log(kRunHeaderLine);
    if (m_context.showProcess)
        log(kShowProcessLine);
    for (const QString& line : m_context.rosterLines)
        log(line);
}

bool RunFrame::createResultApp()
{
    // The instances of an earlier run are no longer held: a failure here must not quit the result
    // the user may still be looking at.
    resultApp().reset();
    if (usesSlots())
        objects().SourceApp.reset();
    try {
        resultApp() = m_context.automation->createApplication();
        resultApp()->setDisplayAlerts(false);
        return true;
    } catch (const AutomationError&) {
        fail(m_texts.noExcel);
        return false;
    }
}

ApplicationPtr RunFrame::createSourceApp()
{
    ApplicationPtr app = m_context.automation->createApplication();
    app->setDisplayAlerts(false);
    app->setVisible(false);
    readAhead(app);
    return app;
}

void RunFrame::readAhead(const ApplicationPtr& app)
{
    QStringList paths;
    paths.reserve(m_context.aggregationList.size());
    for (const QString& file : m_context.aggregationList)
        paths << settings().dataFolder + QLatin1Char('/') + file;
    try {
        app->readAhead(paths, m_readAheadCores);
        m_readingApp = app;
    } catch (const std::exception&) {
        // Without a reader (no thread to be had) every workbook is read at its turn, as it is then.
    }
}

void RunFrame::fail(const QString& line)
{
    ++m_errorCount;
    if (!m_context.failure)
        m_context.failure = RunContext::Failure{m_currentWorkbook, line, {}};
    log(line);
}

void RunFrame::fail(const QString& line, const AutomationError& reason)
{
    const bool first = !m_context.failure;
    fail(line);
    if (first)
        m_context.failure->reason = reason.message();
    if (!reason.message().isEmpty())
        log(reason.message());
}

QString RunFrame::workbookPath(const QString& fileName)
{
    m_currentWorkbook = fileName;
    return settings().dataFolder + QLatin1Char('/') + fileName;
}

QString RunFrame::readPath(const QString& fileName)
{
    m_currentWorkbook = fileName;
    return m_context.sources.readPath(settings().dataFolder, fileName);
}

QString RunFrame::resultFolder() const
{
    return settings().dataFolder + QStringLiteral("/Result");
}

QString RunFrame::sheetMissingLine(const QString& code, const QString& fileName) const
{
    return code + fileName + kSheetMissingText.arg(settings().sheetName);
}

void RunFrame::copyZoom(ExcelApplication& from, ExcelApplication& to)
{
    to.setActiveWindowZoom(from.activeWindowZoom());
}

void RunFrame::copyPageSetup(ExcelWorksheet& from, ExcelWorksheet& to)
{
    try {
        const PageSetupPtr source = from.pageSetup();
        const PageSetupPtr target = to.pageSetup();
        target->setOrientation(source->orientation());
        target->setLeftMargin(source->leftMargin());
        target->setRightMargin(source->rightMargin());
        target->setFooterMargin(source->footerMargin());
        target->setZoom(source->zoom());
        target->setPaperSize(source->paperSize());
    } catch (const AutomationError&) {
        log(m_texts.pageSetup);
    }
}

bool RunFrame::stopRequested()
{
    if (!m_stopped && m_context.stopRequested && m_context.stopRequested()) {
        m_stopped = true;
        // Nothing more is opened: the reader stops now, before the instances are let go.
        if (const ApplicationPtr app = m_readingApp.lock()) {
            try {
                app->readAhead({});
            } catch (const std::exception&) {
                // The instance is released right after; its reader stops with it in any case.
            }
        }
    }
    return m_stopped;
}

void RunFrame::progress(int index, int count)
{
    if (!m_context.progress || count <= 0)
        return;
    const int done = index + 1;
    // Integer arithmetic: 29 of 100 shows 29, where a floating-point quotient could show 28.
    m_context.progress->setGauge(int(qint64(done) * 100 / count));
    m_context.progress->setCounter(QStringLiteral("%1/%2").arg(done).arg(count));
}

void RunFrame::preview()
{
    if (m_context.objects && objects().ResultSheet)
        preview(*objects().ResultSheet);
}

void RunFrame::preview(ExcelWorksheet& sheet)
{
    if (m_context.showProcess && m_context.showResultSheet)
        m_context.showResultSheet(sheet);
}

void RunFrame::clearCutCopyMode(const ApplicationPtr& app) noexcept
{
    if (!app)
        return;
    try {
        app->setCutCopyMode(false);
    } catch (const std::exception&) {
        // The instance is released right after; nothing depends on its clipboard any more.
    }
}

void RunFrame::release(ApplicationPtr& slot) noexcept
{
    try {
        releaseApplication(slot);
    } catch (const std::exception&) {
        // releaseApplication empties the slot before it quits: the instance is let go either way.
    }
    slot.reset();
}

void RunFrame::end(const std::function<void()>& finishing)
{
    if (m_stopped) {
        log(kRunStoppedLine);
        releaseAll();
    } else if (m_errorCount == 0) {
        try {
            finishing();
        } catch (const AutomationError& error) {
            // A result that was not written is never reported as saved: say why, and let the
            // instances go as a cancelled run does.
            const QString line = m_texts.finishCode + error.message();
            log(line);
            if (!m_saveFailureShown)
                m_context.dialogs->message(line, MessageIcon::Error);
            releaseAll();
        }
    } else {
        log(m_texts.cancel);
        releaseAll();
    }
    m_heldResult.reset();
    log(m_texts.endLine.isEmpty() ? kRunEndLine : m_texts.endLine);
}

void RunFrame::releaseAll()
{
    release(resultApp());
    if (usesSlots())
        release(objects().SourceApp);
}

void RunFrame::saveThroughDialog()
{
    if (m_context.showProcess && m_context.settlePreview)
        m_context.settlePreview();
    if (m_context.bringToFront)
        m_context.bringToFront();
    const QString offered =
        m_context.clock ? offeredResultName(settings().projectName, m_context.clock->now()) : QString();
    const std::optional<QString> chosen = m_context.dialogs->saveFile(resultSaveOptions(resultFolder(), offered));
    if (!chosen || chosen->trimmed().isEmpty()) {
        log(QStringLiteral("저장을 취소하였습니다!"));
        saveTimeStamped();
        return;
    }
    const QString target = resultTargetFor(*chosen);
    if (refusedAsTarget(target)) {
        saveTimeStamped();
        return;
    }
    // The dialog asked about overwriting the name it was given; a name it changed is asked again.
    if (target != *chosen && QFileInfo::exists(target) &&
        !m_context.dialogs->askYesNo(target + QStringLiteral(" 파일이 이미 있습니다. 바꾸시겠습니까?"))) {
        saveTimeStamped();
        return;
    }
    saveWithRetry(target, SaveKind::Chosen);
}

ResultLock::Attempt RunFrame::holdResult(const QString& path, std::chrono::milliseconds wait) const
{
    return ResultLock::acquire(path, wait, m_context.clock->now());
}

WorksheetPtr RunFrame::existingResultSheet(ExcelWorkbook& book, const QString& resultSheetName)
{
    const QString trimmed = resultSheetName.trimmed();
    if (trimmed != resultSheetName && !trimmed.isEmpty()) {
        try {
            return book.worksheet(resultSheetName);
        } catch (const AutomationError&) {
            // No sheet of that exact name: the trimmed one is looked up below.
        }
    }
    return book.worksheet(trimmed);
}

bool RunFrame::holdExistingResult(const QString& path)
{
    // While another run holds the result, the wait hears a stop (the window's close among them) and
    // ends at once; end() then says the run was stopped, and nothing is written.
    ResultLock::Attempt attempt =
        ResultLock::acquire(path, m_context.resultLockWait, m_context.clock->now(), [this] { return stopRequested(); });
    if (attempt.gaveUp)
        return false;
    if (attempt.refused()) {
        fail(m_texts.resultHeld + path +
             QStringLiteral("파일을 다른 곳에서 사용하고 있습니다: %1. 그 작업이 끝난 뒤 다시 실행하십시오.")
                 .arg(attempt.holder));
        return false;
    }
    if (!attempt.tookOverFrom.isEmpty())
        log(path +
            QStringLiteral("파일에 끝나지 않은 실행이 남긴 잠금(%1)을 넘겨받았습니다.").arg(attempt.tookOverFrom));
    m_heldResult = std::move(attempt.lock);
    return true;
}

void RunFrame::saveToExisting(const QString& path)
{
    if (m_context.showProcess && m_context.settlePreview)
        m_context.settlePreview();
    // Writing over a workbook that someone has open would pull it from under its user, and one that
    // cannot be written (read-only) stays as it is; the rows gathered are kept under the
    // time-stamped name instead, and the run does not count as having updated the workbook.
    QString kept = whyCannotWriteOver(path);
    if (!kept.isEmpty()) {
        m_context.dialogs->message(path + QStringLiteral(" 파일에 쓸 수 없습니다: ") + kept, MessageIcon::Warning);
    } else if (IsFileInUse(path)) {
        kept = QStringLiteral("다른 프로그램이 사용하고 있습니다");
        m_context.dialogs->message(path + QStringLiteral(" 파일이 실행중입니다!"), MessageIcon::Warning);
    }
    if (!kept.isEmpty()) {
        m_context.existingResultKept = kept;
        log(path + QStringLiteral("파일을 고치지 못했습니다(%1). 취합한 내용은 새 파일로 저장합니다.").arg(kept));
        saveTimeStamped();
        return;
    }
    saveWithRetry(path, SaveKind::Existing);
}

void RunFrame::setProcessVisibility()
{
    resultApp()->setVisible(false);
}

void RunFrame::showResult()
{
    resultApp()->setVisible(true);
    resultApp()->setDisplayAlerts(true);
}

void RunFrame::saveTimeStamped()
{
    // Another run may pick the same name in the same second: the name is held before it is used,
    // and taken only when it is still free once held.
    QStringList taken;
    for (;;) {
        const QString path = timeStampedPath(taken);
        ResultLock::Attempt attempt = holdResult(path, std::chrono::milliseconds(0));
        if (attempt.refused() || (attempt.lock && QFileInfo::exists(path))) {
            taken << path;
            continue;
        }
        m_heldResult = std::move(attempt.lock);
        saveWithRetry(path, SaveKind::TimeStamped);
        return;
    }
}

void RunFrame::saveWithRetry(QString path, SaveKind kind)
{
    for (;;) {
        try {
            saveActiveWorkbookAs(path);
        } catch (const AutomationError& error) {
            const std::optional<QString> next = anotherTargetAfter(error, path);
            if (!next) {
                m_saveFailureShown = true;
                throw;
            }
            path = *next;
            kind = SaveKind::Chosen;
            continue;
        }
        m_heldResult.reset();
        logSaved(path, kind);
        return;
    }
}

std::optional<QString> RunFrame::anotherTargetAfter(const AutomationError& error, const QString& failedPath)
{
    m_context.dialogs->message(error.message() + QStringLiteral("\n\n취합 결과를 다른 곳에 저장하십시오. "
                                                                "저장 창에서 취소하면 취합 결과를 버립니다."),
                               MessageIcon::Error);
    for (;;) {
        const std::optional<QString> chosen =
            m_context.dialogs->saveFile(resultSaveOptions(documentsFolder(), QFileInfo(failedPath).fileName()));
        if (!chosen || chosen->trimmed().isEmpty())
            return std::nullopt;
        const QString target = resultTargetFor(*chosen);
        if (refusedAsTarget(target))
            continue;
        if (target != *chosen && QFileInfo::exists(target) &&
            !m_context.dialogs->askYesNo(target + QStringLiteral(" 파일이 이미 있습니다. 바꾸시겠습니까?")))
            continue;
        return target;
    }
}

void RunFrame::logSaved(const QString& path, SaveKind kind)
{
    switch (kind) {
    case SaveKind::Chosen:
        log(m_texts.savingLine);
        log(path + QStringLiteral("으로 저장하였습니다."));
        break;
    case SaveKind::TimeStamped: log(path + QStringLiteral("파일로 저장하였습니다.")); break;
    case SaveKind::Existing: log(path + QStringLiteral("파일로 저장중입니다. 기다려주세요.")); break;
    }
}

void RunFrame::saveActiveWorkbookAs(const QString& path)
{
    std::unique_ptr<ResultLock> held;
    if (!m_heldResult || !m_heldResult->holds(path)) {
        ResultLock::Attempt attempt = holdResult(path, std::chrono::milliseconds(0));
        if (attempt.refused())
            throw AutomationError(QStringLiteral("%1 파일로 저장할 수 없습니다: 다른 곳에서 사용하고 있습니다(%2)")
                                      .arg(path, attempt.holder));
        held = std::move(attempt.lock);
    }
    if (!m_context.resultPassword.isEmpty())
        resultApp()->activeWorkbook()->setPassword(m_context.resultPassword);
    resultApp()->activeWorkbook()->saveAs(path);
    m_context.savedResultPath = path;
}

QString RunFrame::timeStampedPath(const QStringList& taken) const
{
    const QString stamp = m_context.clock->now().toString(QStringLiteral("yyyyMMddHHmmss"));
    const QString base = resultFolder() + QLatin1Char('/') + stamp;
    QString path = base + QStringLiteral(".xlsx");
    // Two runs within one second must not overwrite each other's result.
    for (int n = 2; taken.contains(path) || QFileInfo::exists(path) || IsLockedByAnotherProgram(path); ++n)
        path = base + QStringLiteral("_%1.xlsx").arg(n);
    return path;
}

bool RunFrame::refusedAsTarget(const QString& path)
{
    const QString cannot = whyCannotWriteOver(path);
    if (!cannot.isEmpty() && !isRunInput(path))
        m_context.dialogs->message(path + QStringLiteral(" 파일에 쓸 수 없습니다: ") + cannot, MessageIcon::Warning);
    else if (mustNotBeOverwritten(path))
        m_context.dialogs->message(path + QStringLiteral(" 파일이 실행중입니다!"), MessageIcon::Warning);
    else
        return false;
    return true;
}

bool RunFrame::mustNotBeOverwritten(const QString& path) const
{
    return IsFileInUse(path) || IsLockedByAnotherProgram(path) || isRunInput(path);
}

bool RunFrame::isRunInput(const QString& path) const
{
    for (const QString& protectedPath : m_context.protectedPaths)
        if (!protectedPath.isEmpty() && sameFile(path, protectedPath))
            return true;
    for (const QString& fileName : m_context.aggregationList) {
        const QString source = settings().dataFolder + QLatin1Char('/') + fileName;
        if (sameFile(path, source))
            return true;
        // A result saved over the archive a source is read from would change the archive.
        if (const auto entry = splitArchiveEntryPath(source); entry && sameFile(path, entry->archive))
            return true;
    }
    return false;
}

} // namespace gatherly
