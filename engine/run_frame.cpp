#include "engine/run_frame.h"

#include "engine/file_in_use.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace gatherly {

const QString kRunHeaderLine = QStringLiteral("---------------프로젝트 실행-------------------");
const QString kRunEndLine = QStringLiteral("------------->>프로젝트 종료<<-----------------");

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

} // namespace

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
    // Findings of the engine that lose nothing but deserve a look (a formula pasted without its
    // cached value) go to the run log with the rest of the run.
    m_context.automation->setWarningSink([this](const QString& text) { log(text); });
    DesktopOpener* opener = m_context.opener;
    m_context.automation->setDesktopOpener([opener](const QString& path) {
        if (opener)
            opener->open(path);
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
        if (m_context.objects)
            release(objects().SourceApp);
        if (m_ownResultApp || m_context.objects)
            release(resultApp());
    }
    if (m_context.closePreview)
        m_context.closePreview();
    m_context.automation->setWarningSink({});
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
}

bool RunFrame::createResultApp()
{
    // The instances of an earlier run are no longer held: a failure here must not quit the result
    // the user may still be looking at.
    resultApp().reset();
    if (m_context.objects)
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
    return app;
}

void RunFrame::fail(const QString& line)
{
    ++m_errorCount;
    log(line);
}

void RunFrame::fail(const QString& line, const AutomationError& reason)
{
    fail(line);
    if (!reason.message().isEmpty())
        log(reason.message());
}

QString RunFrame::workbookPath(const QString& fileName) const
{
    return settings().dataFolder + QLatin1Char('/') + fileName;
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
    if (m_errorCount == 0) {
        try {
            finishing();
        } catch (const AutomationError& error) {
            // A result that was not written is never reported as saved: say why, and let the
            // instances go as a cancelled run does.
            const QString line = m_texts.finishCode + error.message();
            log(line);
            m_context.dialogs->message(line, MessageIcon::Error);
            releaseAll();
        }
    } else {
        log(m_texts.cancel);
        releaseAll();
    }
    log(m_texts.endLine.isEmpty() ? kRunEndLine : m_texts.endLine);
}

void RunFrame::releaseAll()
{
    release(resultApp());
    if (m_context.objects)
        release(objects().SourceApp);
}

void RunFrame::saveThroughDialog()
{
    if (m_context.bringToFront)
        m_context.bringToFront();
    FileDialogOptions options;
    options.title = QStringLiteral("취합엑셀 파일 저장");
    options.initialFolder = resultFolder();
    options.fileName = QString();
    options.defaultSuffix = QStringLiteral("xlsx");
    options.filters = {QStringLiteral("Excel 통합문서 (*.xlsx)"),
                       QStringLiteral("Excel 97 ~2003 통합문서(*.xls)")};
    options.confirmOverwrite = true;
    const std::optional<QString> chosen = m_context.dialogs->saveFile(options);
    if (!chosen || chosen->trimmed().isEmpty()) {
        log(QStringLiteral("저장을 취소하였습니다!"));
        saveTimeStamped();
        return;
    }
    const QString target = resultTargetFor(*chosen);
    if (mustNotBeOverwritten(target)) {
        m_context.dialogs->message(target + QStringLiteral(" 파일이 실행중입니다!"), MessageIcon::Warning);
        saveTimeStamped();
        return;
    }
    // The dialog asked about overwriting the name it was given; a name it changed is asked again.
    if (target != *chosen && QFileInfo::exists(target)
        && !m_context.dialogs->askYesNo(target + QStringLiteral(" 파일이 이미 있습니다. 바꾸시겠습니까?"))) {
        saveTimeStamped();
        return;
    }
    saveActiveWorkbookAs(target);
    log(m_texts.savingLine);
    log(target + QStringLiteral("으로 저장하였습니다."));
}

void RunFrame::saveToExisting(const QString& path)
{
    // Writing over a workbook that someone has open would pull it from under its user; the rows
    // gathered are kept under the time-stamped name instead.
    if (IsFileInUse(path)) {
        m_context.dialogs->message(path + QStringLiteral(" 파일이 실행중입니다!"), MessageIcon::Warning);
        saveTimeStamped();
        return;
    }
    saveActiveWorkbookAs(path);
    log(path + QStringLiteral("파일로 저장중입니다. 기다려주세요."));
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
    const QString path = timeStampedPath();
    saveActiveWorkbookAs(path);
    log(path + QStringLiteral("파일로 저장하였습니다."));
}

void RunFrame::saveActiveWorkbookAs(const QString& path)
{
    resultApp()->activeWorkbook()->saveAs(path);
    m_context.savedResultPath = path;
}

QString RunFrame::timeStampedPath() const
{
    const QString stamp = m_context.clock->now().toString(QStringLiteral("yyyyMMddHHmmss"));
    const QString base = resultFolder() + QLatin1Char('/') + stamp;
    QString path = base + QStringLiteral(".xlsx");
    // Two runs within one second must not overwrite each other's result.
    for (int n = 2; QFileInfo::exists(path) || IsFileInUse(path); ++n)
        path = base + QStringLiteral("_%1.xlsx").arg(n);
    return path;
}

bool RunFrame::mustNotBeOverwritten(const QString& path) const
{
    if (IsFileInUse(path))
        return true;
    for (const QString& protectedPath : m_context.protectedPaths)
        if (!protectedPath.isEmpty() && sameFile(path, protectedPath))
            return true;
    for (const QString& fileName : m_context.aggregationList)
        if (sameFile(path, workbookPath(fileName)))
            return true;
    return false;
}

} // namespace gatherly
