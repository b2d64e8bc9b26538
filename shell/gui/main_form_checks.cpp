// The aggregation tab's checks and workbook actions: the form comparison, the value check, the sheet
// check, and opening, printing, trashing and renaming the workbooks of the lists.

#include "shell/gui/main_form.h"
#include "shell/gui/submission_status_panel.h"
#include "shell/gui/form_compare_results.h"
#include "shell/gui/form_widgets.h"
#include "shell/gui/run_summary.h"

#include "shell/gui/result_preview.h"
#include "shell/gui/run_event_pump.h"
#include "shell/gui/value_findings.h"
#include "xlsx/print_out.h"
#include "runs/run_driver.h"
#include "runs/source_conversion.h"
#include "extras/gui/about_box.h"
#include "extras/gui/help_window.h"
#include "extras/gui/version_check_window.h"
#include "project/method_form.h"
#include "project/project_file.h"
#include "project/project_session.h"
#include "project/save_checks.h"
#include "project/text_trim.h"
#include "core/ansi_codepage.h"
#include "shell/unavailable_automation.h"
#include "workbooks/form_compare.h"
#include "workbooks/sheet_check.h"
#include "workbooks/value_check.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace gatherly {

namespace {

// While LibreOffice converts for a check, the window keeps painting; what the user clicks or types
// waits for the check to end, as it waits for the check itself.
ConversionOptions paintingConversion()
{
    ConversionOptions options;
    options.stopRequested = [] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return false;
    };
    return options;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Form comparison

void Tf_mainform::formCompareButtonClick()
{
    FormCompareContext c;
    c.conversion = paintingConversion();
    c.settings = currentSettings();
    c.aggregationList = m_aggregation.names();
    c.log = &m_log;
    c.dialogs = m_services.dialogs;
    c.progress = m_progress.get();
    c.automation = m_services.automation ? m_services.automation : m_unavailable.get();
    const FormCompareOutcome outcome = compareForms(c);
    if (!outcome.compared)
        return;
    // The differing workbooks are selected for the user to look at; none is taken out of the list.
    ListBox1->clearSelection();
    for (const int index : outcome.differingEntries)
        if (QListWidgetItem* item = ListBox1->item(index))
            item->setSelected(true);
    // One table of them beside the window (the log keeps every line); a new comparison replaces it.
    delete findChild<FormCompareResultsDialog*>(QStringLiteral("FormCompareResults"));
    if (outcome.entries.isEmpty() || c.aggregationList.isEmpty())
        return;
    auto* results = new FormCompareResultsDialog(c.aggregationList.first(), outcome.entries, this);
    results->show();
}

void Tf_mainform::valueCheckButtonClick()
{
    ValueCheckContext c;
    c.conversion = paintingConversion();
    c.settings = currentSettings();
    c.aggregationList = m_aggregation.names();
    c.log = &m_log;
    c.dialogs = m_services.dialogs;
    c.progress = m_progress.get();
    c.automation = m_services.automation ? m_services.automation : m_unavailable.get();
    const ValueCheckOutcome outcome = checkValues(c);
    if (!outcome.checked)
        return;
    // The flagged workbooks are selected for the user to open; none is taken out of the list.
    ListBox1->clearSelection();
    for (const int index : outcome.flaggedEntries)
        if (QListWidgetItem* item = ListBox1->item(index))
            item->setSelected(true);
    // Every finding in a table of its own: the log shows the first ones of each workbook.
    if (!outcome.findings.isEmpty()) {
        if (!m_valueFindings)
            m_valueFindings = new ValueFindingsWindow(this);
        m_valueFindings->showFindings(outcome.findings, outcome.flaggedCount, outcome.cellCount);
    } else if (m_valueFindings) {
        m_valueFindings->close();
    }
}

// ---------------------------------------------------------------------------------------------------
// Workbook actions and the sheet check

WorkbookActionContext Tf_mainform::makeWorkbookActionContext()
{
    WorkbookActionContext c;
    c.dataFolder = e_datafolder->text();
    c.sheetName = e_sheet->text();
    c.dialogs = m_services.dialogs;
    c.log = &m_log;
    c.automation = m_services.automation ? m_services.automation : m_unavailable.get();
    c.objects = &m_excel;
    c.opener = m_services.opener;
    c.printerProblem = m_services.printerProblem ? m_services.printerProblem : [] { return xlsx::printerProblem(); };
    return c;
}

QStringList Tf_mainform::selectedAggregationNames() const
{
    QStringList names;
    for (int i = 0; i < ListBox1->count(); ++i)
        if (ListBox1->item(i)->isSelected())
            names << ListBox1->item(i)->text();
    return names;
}

void Tf_mainform::rereadListsAfterFileChange()
{
    refillDataFolderList(listDataFolderOnTab(m_dataFolderListFolder));
    setDataFolderCaption(dataFolderCaptionWithCount(FileListBox1->count()));
    syncListBox1(ListBox1->currentRow());
    setAggregationCaption(aggregationCaptionWithCount(m_aggregation.count()));
}

void Tf_mainform::a_excelExecute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    openFromDataFolder(c, currentDataFolderFile());
}

void Tf_mainform::a_excel1Execute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    openFromAggregationList(c, m_aggregation.names(), ListBox1->currentRow());
}

void Tf_mainform::SpeedButton27Click()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    openCompletedFile(c, e_completefile->text());
}

void Tf_mainform::a_sheetprintExecute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    printFromDataFolder(c, currentDataFolderFile(), selectedDataFolderNames());
}

void Tf_mainform::a_sheetprint1Execute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    printFromAggregationList(c, m_aggregation.names(), selectedAggregationNames());
}

void Tf_mainform::a_deleteExecute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    if (deleteFromDataFolder(c, currentDataFolderFile(), selectedDataFolderNames(), m_aggregation))
        rereadListsAfterFileChange();
}

void Tf_mainform::a_renameExecute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    if (renameInDataFolder(c, currentDataFolderFile(), m_aggregation))
        rereadListsAfterFileChange();
}

void Tf_mainform::SpeedButton17Click()
{
    SheetCheckContext c;
    c.conversion = paintingConversion();
    c.entries = m_aggregation.names();
    c.dataFolder = e_datafolder->text();
    c.sheetName = e_sheet->text();
    c.removeFailing = CheckBox2->isChecked();
    c.log = &m_log;
    c.dialogs = m_services.dialogs;
    c.progress = m_progress.get();
    c.automation = m_services.automation ? m_services.automation : m_unavailable.get();
    c.setSelected = [this](int index, bool selected) {
        if (QListWidgetItem* item = ListBox1->item(index))
            item->setSelected(selected);
    };
    c.removeSelected = [this] { SpeedButton8Click(); };
    gatherly::SpeedButton17Click(c);
}

} // namespace gatherly
