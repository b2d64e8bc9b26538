#pragma once
// The twelve fields of a project, in project-file order.

#include <QString>

namespace gatherly {

// Item index of the method radio group rg_sheet.
enum class AggregationMethod { A = 0, B = 1, C = 2, D = 3, E = 4 };

struct ProjectSettings {
    QString projectName;
    QString dataFolder;
    QString fileCount; // legacy text, stored and restored only
    AggregationMethod method = AggregationMethod::A;
    int rangeMode = 0; // legacy mode 0 or 1, stored and restored only
    QString sheetName;
    QString titleRange = QStringLiteral("A1:");
    QString dataRange;
    QString sumRange;
    QString existingResultFile;
    QString resultSheetName;
    QString completedFile;

    bool operator==(const ProjectSettings&) const = default;
};

} // namespace gatherly
