#pragma once
// A DesktopOpener that records what the program asked the desktop to open.

#include "core/dialogs.h"

#include <QStringList>

namespace gatherly::testing {

class RecordingDesktopOpener : public DesktopOpener {
public:
    bool open(const QString& pathOrUrl) override
    {
        m_opened << pathOrUrl;
        return m_result;
    }
    const QStringList& opened() const { return m_opened; }
    void setResult(bool ok) { m_result = ok; }

private:
    QStringList m_opened;
    bool m_result = true;
};

} // namespace gatherly::testing
