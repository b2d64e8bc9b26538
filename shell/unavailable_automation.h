#pragma once
// Stands in when no spreadsheet engine is available: creating an application fails, so a run ends
// through its coded "not installed" path instead of touching a missing engine.

#include "xlsx/automation.h"

namespace gatherly {

class UnavailableAutomation final : public ExcelAutomation {
public:
    ApplicationPtr createApplication() override
    {
        throw AutomationError(QStringLiteral("스프레드시트 엔진을 사용할 수 없습니다."));
    }
    void setWarningSink(std::function<void(const QString&)>) override {}
    void setDesktopOpener(std::function<void(const QString&)>) override {}
    void setPasswords(const QStringList&) override {}
};

} // namespace gatherly
