#pragma once
// The checks a project passes before it is written: method D, the required fields, then the range
// checks of the chosen method. Each check either lets the save go on (possibly after an informational
// note) or refuses it with one message.

#include "project/project_settings.h"
#include "core/dialogs.h"

#include <QList>
#include <QString>

namespace gatherly {

struct SaveCheckMessage {
    QString text;
    MessageIcon icon = MessageIcon::Error;
};

struct SaveCheckResult {
    // The boxes to show, in order. When refused, the last one is the refusal; the others are notes.
    QList<SaveCheckMessage> messages;
    bool refused = false;
    // Method E with no data range: the input focus goes to e_range after the refusal.
    bool focusDataRange = false;

    QString refusal() const { return refused ? messages.last().text : QString(); }
};

SaveCheckResult checkProjectForSave(const ProjectSettings& settings);

} // namespace gatherly
