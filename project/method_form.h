#pragma once
// How the project tab follows the chosen method, and the completion of the data range from the title
// range when the user leaves the title field.

#include "project/project_settings.h"

#include <QString>

#include <optional>

namespace gatherly {

struct MethodForm {
    bool titleEnabled = true;
    bool dataEnabled = true;
    int dataWidth = 191;
    bool sumEnabled = true;
    int sumWidth = 191;
    QString notice; // shown in a message box when the method is chosen
};

MethodForm methodForm(AggregationMethod method);

// Methods A and B, a title that is not blank and a blank data range: the first corner's letters
// (upper-cased) and the second corner's row + 1, then ":" (A) or ":ALL" (B). Nothing when the rule
// does not apply or the title cannot be read (no colon, no digits, not an integer).
std::optional<QString> completedDataRange(const ProjectSettings& settings);

} // namespace gatherly
