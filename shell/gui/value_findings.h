#pragma once
// The value check's findings as a table beside the main window: every cell of every flagged
// workbook (the log caps them per workbook), one row each, in the order the check gives them.

#include "workbooks/value_check.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace gatherly {

class ValueFindingsWindow : public QDialog {
public:
    explicit ValueFindingsWindow(QWidget* parent);

    // Replaces the table with `findings` and shows the window in front.
    void showFindings(const QList<ValueFinding>& findings, int flaggedCount, int cellCount);

    QTableWidget* table = nullptr;
    QLabel* summary = nullptr;
};

} // namespace gatherly
