#include "batch/command_line.h"

#include "batch/batch_run.h"
#include "batch/batch_check.h"
#include "batch/batch_compare.h"
#include "batch/batch_status.h"
#include "batch/batch_values.h"
#include "workbooks/roster.h"
#include "gatherly_version.h"

#include <QCommandLineParser>

#include <cstdio>

namespace gatherly {

// A batch mode: `gatherly --OPTION PROJECT.gly [--out RESULT.xlsx] [WORKBOOK ...]`, run without any
// window.
//
// Adding a mode is one entry in kBatchModes below: its option name, whether it takes --out, its usage
// line and its description lines (both Korean, shown by --help), and the function that runs it. The
// parsing, --help, the refusal of a missing project, a doubled option, two modes at once or --out
// where the mode takes none (message, usage, exit status 2) come with the entry.
struct BatchMode {
    const char* option;      // without the dashes
    bool takesOut;           // whether --out RESULT.xlsx is accepted
    bool takesRoster;        // whether --roster FILE and --id-cell CELL are accepted
    const char* usage;       // one line, after "gatherly "
    const char* description; // lines of --help, '\n' between them
    int (*run)(const BatchRequest& request);
};

namespace {

const BatchMode kBatchModes[] = {
    {"run", true, true,
     "--run 프로젝트.gly [--out 결과.xlsx] [--roster 명단] [--id-cell 셀] [--allow-duplicates] [--subfolders] [통합문서 ...]",
     "창 없이 프로젝트를 실행하여 취합 결과를 저장합니다. 통합문서를 주지 않으면 데이터 폴더의\n"
     "모든 통합문서를 목록 순서대로 취합합니다. 제출 명단이 있으면(프로젝트.roster 또는 --roster)\n"
     "통합문서를 주지 않았을 때 기관마다 고른 파일을 명단 순서대로 취합하고, 로그에 기관마다 취합한\n"
     "파일을 적습니다. 한 기관의 파일이 둘 이상 목록에 있으면 --allow-duplicates 없이는 실행하지\n"
     "않습니다. --out이 없으면 결과는 데이터폴더/Result/yyyyMMddHHmmss.xlsx에 저장됩니다. 로그는\n"
     "프로젝트의 로그파일과 표준출력에 씁니다.",
     &runBatch},
    {"status", false, true, "--status 프로젝트.gly [--roster 명단] [--id-cell 셀] [통합문서 ...]",
     "제출 현황을 보여줍니다: 제출 명단의 기관마다 한 줄(제출, 미제출, 중복; 파일; 맞춘 방법)과\n"
     "명단 외·모호한 파일, 끝에 개수를 표준출력에 씁니다. 명단은 --roster(.xlsx, .csv, .txt) 또는\n"
     "프로젝트 옆의 프로젝트.roster가 정한 것, 식별셀(기관명을 적는 셀, 예: C3)은 --id-cell 또는\n"
     "프로젝트.roster의 것입니다. 모든 기관이 파일을 하나씩 냈고 명단 외·모호한 파일이 없으면\n"
     "종료 상태 0, 아니면 1입니다.",
     &runStatusBatch},
    {"check", false, false, "--check 프로젝트.gly [--subfolders] [통합문서 ...]",
     "창 없이 시트검사를 합니다. 통합문서마다 프로젝트의 시트가 있는지 보고, 없는 것과 열 수 없는\n"
     "것을 로그에 적습니다. 통합문서 목록은 --run과 같이 정해집니다. 로그는 프로젝트의 로그파일과\n"
     "표준출력에 씁니다. 오류가 없으면 종료 상태 0, 있으면 1입니다.",
     &runBatchCheck},
    {"compare", false, false, "--compare 프로젝트.gly [--subfolders] [통합문서 ...]",
     "창 없이 서식비교를 합니다: 각 통합문서의 프로젝트 시트를 첫 통합문서의 것과 비교하여\n"
     "제목 글자, 병합, 수식, 자료 범위 아래의 행, 열 너비와 행 높이가 다른 곳을 한 줄씩\n"
     "표준출력과 로그파일에 씁니다. 모두 같으면 종료 상태 0, 다른 통합문서가 있으면 1입니다.",
     &runCompareBatch},
    {"values", false, false, "--values 프로젝트.gly [--subfolders] [통합문서 ...]",
     "창 없이 값검사를 합니다: 방법이 합산하거나 읽는 셀(A와 C는 합계 범위, B는 자료 범위, E는 지정한\n"
     "셀)에서 첫 통합문서에는 숫자가 있는데 숫자가 아닌 값(숫자처럼 보이는 글자, 다른 글자, 오류값,\n"
     "값이 없는 수식)이 있는 셀을 한 줄씩 표준출력과 로그파일에 씁니다. 없으면 종료 상태 0, 있으면\n"
     "1입니다.",
     &runValuesBatch},
};

const QString kProgram = QStringLiteral("gatherly");
const QString kOut = QStringLiteral("out");
const QString kRoster = QStringLiteral("roster");
const QString kIdCell = QStringLiteral("id-cell");
const QString kAllowDuplicates = QStringLiteral("allow-duplicates");
const QString kPasswords = QStringLiteral("passwords");
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");
const QString kSubfolders = QStringLiteral("subfolders");

void writeText(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString modeUsage(const BatchMode& mode)
{
    return kProgram + QLatin1Char(' ') + QString::fromUtf8(mode.usage);
}

CommandLine bad(const QString& error)
{
    CommandLine result;
    result.kind = CommandLine::Kind::Bad;
    result.error = error;
    return result;
}

// QCommandLineParser's own messages are English; say the same in Korean.
QString parseError(const QCommandLineParser& parser, const QStringList& arguments, const QStringList& optionsWithValue)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return dashed(unknown.first()) + QStringLiteral(": 알 수 없는 옵션입니다.");
    // A missing value can only be at the end: the last argument is an option that takes one.
    QString last = arguments.last();
    while (last.startsWith(QLatin1Char('-')))
        last.remove(0, 1);
    if (optionsWithValue.contains(last))
        return dashed(last) + QStringLiteral(" 다음에 파일 경로가 없습니다.");
    for (const QString& argument : arguments.mid(1))
        if (argument.startsWith(QLatin1Char('-')) && argument.contains(QLatin1Char('=')))
            return argument + QStringLiteral(": 이 옵션에는 값을 줄 수 없습니다.");
    return QStringLiteral("명령줄 인수를 해석할 수 없습니다.");
}

} // namespace

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.isEmpty())
        arguments << kProgram;
    return arguments;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), kHelp}));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("v"), kVersion}));
    parser.addOption(QCommandLineOption(kOut, {}, QStringLiteral("RESULT")));
    parser.addOption(QCommandLineOption(kRoster, {}, QStringLiteral("ROSTER")));
    parser.addOption(QCommandLineOption(kIdCell, {}, QStringLiteral("CELL")));
    parser.addOption(QCommandLineOption(kAllowDuplicates));
    parser.addOption(QCommandLineOption(kSubfolders));
    parser.addOption(QCommandLineOption(kPasswords, {}, QStringLiteral("FILE")));
    QStringList optionsWithValue{kOut, kRoster, kIdCell, kPasswords};
    for (const BatchMode& mode : kBatchModes) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(mode.option), {}, QStringLiteral("PROJECT")));
        optionsWithValue << QString::fromLatin1(mode.option);
    }

    const QStringList all = arguments.isEmpty() ? QStringList{kProgram} : arguments;
    if (!parser.parse(all))
        return bad(parseError(parser, all, optionsWithValue));

    if (parser.isSet(kHelp)) {
        CommandLine result;
        result.kind = CommandLine::Kind::Help;
        return result;
    }
    if (parser.isSet(kVersion)) {
        CommandLine result;
        result.kind = CommandLine::Kind::Version;
        return result;
    }

    for (const QString& option : optionsWithValue)
        if (parser.values(option).size() > 1)
            return bad(QStringLiteral("--") + option + QStringLiteral(" 옵션이 두 번 주어졌습니다."));

    const BatchMode* chosen = nullptr;
    for (const BatchMode& mode : kBatchModes) {
        if (!parser.isSet(QString::fromLatin1(mode.option)))
            continue;
        if (chosen)
            return bad(QStringLiteral("--%1 와 --%2 는 함께 쓸 수 없습니다.")
                           .arg(QString::fromLatin1(chosen->option), QString::fromLatin1(mode.option)));
        chosen = &mode;
    }

    const QStringList positional = parser.positionalArguments();
    if (!chosen) {
        if (parser.isSet(kOut))
            return bad(QStringLiteral("--out 옵션은 실행 모드(--run)와 함께만 쓸 수 있습니다."));
        for (const QString& option : {kRoster, kIdCell, kAllowDuplicates})
            if (parser.isSet(option))
                return bad(QStringLiteral("--") + option +
                           QStringLiteral(" 옵션은 --run 또는 --status 와 함께만 쓸 수 있습니다."));
        if (parser.isSet(kSubfolders))
            return bad(
                QStringLiteral("--subfolders 옵션은 --run, --check, --compare, --values 와 함께만 쓸 수 있습니다."));
        if (parser.isSet(kPasswords))
            return bad(QStringLiteral("--passwords 옵션은 창 없이 실행하는 모드(--run, --check, --compare, --values)와 "
                                      "함께만 쓸 수 있습니다."));
        if (positional.size() > 1)
            return bad(positional.at(1) + QStringLiteral(": 필요 없는 인수입니다."));
        CommandLine result;
        if (!positional.isEmpty()) {
            if (!positional.first().endsWith(QStringLiteral(".gly"), Qt::CaseInsensitive))
                return bad(positional.first() + QStringLiteral(": 프로젝트 파일(.gly)이 아닙니다."));
            result.projectToOpen = positional.first();
        }
        return result;
    }

    const QString option = QString::fromLatin1(chosen->option);
    const QString project = parser.value(option);
    // "--run --out x.xlsx" would otherwise take the option for the project file.
    if (project.isEmpty() || project.startsWith(QLatin1Char('-')))
        return bad(QStringLiteral("--") + option + QStringLiteral(" 다음에 파일 경로가 없습니다."));
    if (parser.isSet(kOut) && !chosen->takesOut)
        return bad(QStringLiteral("--out 옵션은 --") + option + QStringLiteral(" 와 함께 쓸 수 없습니다."));
    const QString out = parser.value(kOut);
    if (parser.isSet(kOut) && (out.isEmpty() || out.startsWith(QLatin1Char('-'))))
        return bad(QStringLiteral("--out 다음에 파일 경로가 없습니다."));
    // "-" is standard input; any other value that starts with a dash is the next option.
    const QString passwords = parser.value(kPasswords);
    if (parser.isSet(kPasswords) &&
        (passwords.isEmpty() || (passwords.startsWith(QLatin1Char('-')) && passwords != QStringLiteral("-"))))
        return bad(QStringLiteral("--passwords 다음에 파일 경로가 없습니다."));

    for (const QString& rosterOption : {kRoster, kIdCell})
        if (parser.isSet(rosterOption) && !chosen->takesRoster)
            return bad(QStringLiteral("--") + rosterOption + QStringLiteral(" 옵션은 --") + option +
                       QStringLiteral(" 와 함께 쓸 수 없습니다."));
    if (parser.isSet(kAllowDuplicates) && QString::fromLatin1(chosen->option) != QStringLiteral("run"))
        return bad(QStringLiteral("--allow-duplicates 옵션은 --") + option +
                   QStringLiteral(" 와 함께 쓸 수 없습니다."));
    const QString roster = parser.value(kRoster);
    if (parser.isSet(kRoster) && (roster.isEmpty() || roster.startsWith(QLatin1Char('-'))))
        return bad(QStringLiteral("--roster 다음에 파일 경로가 없습니다."));
    QString identityCell;
    if (parser.isSet(kIdCell)) {
        identityCell = normalizedIdentityCell(parser.value(kIdCell));
        if (identityCell.isEmpty())
            return bad(parser.value(kIdCell) + QStringLiteral(": --id-cell 에는 셀 하나의 주소(예: C3)를 주십시오."));
    }

    CommandLine result;
    result.kind = CommandLine::Kind::Batch;
    result.mode = chosen;
    result.request.rosterPath = roster;
    result.request.identityCell = identityCell;
    result.request.allowDuplicates = parser.isSet(kAllowDuplicates);
    result.request.projectPath = project;
    result.request.outPath = out;
    result.request.workbooks = positional;
    result.request.subfolders = parser.isSet(kSubfolders);
    result.request.passwords = passwords;
    result.request.usage = QStringLiteral("사용법: ") + modeUsage(*chosen);
    return result;
}

QString shortUsageText()
{
    // "사용법: " takes eight columns on a terminal: Hangul syllables are two columns wide.
    const QString indent(8, QLatin1Char(' '));
    QString text = QStringLiteral("사용법: ") + kProgram + QStringLiteral(" [프로젝트.gly]\n");
    for (const BatchMode& mode : kBatchModes)
        text += indent + modeUsage(mode) + QLatin1Char('\n');
    text += indent + kProgram + QStringLiteral(" --help | --version\n");
    return text;
}

QString usageText()
{
    const QString indent = QStringLiteral("      ");
    auto describe = [&indent](const QString& lines) {
        QString text;
        for (const QString& line : lines.split(QLatin1Char('\n')))
            text += indent + line + QLatin1Char('\n');
        return text;
    };
    QString text = shortUsageText();
    text += QStringLiteral("\n");
    text += QStringLiteral("  ") + kProgram + QStringLiteral(" [프로젝트.gly]\n");
    text += describe(QStringLiteral("창을 엽니다. 프로젝트 파일을 주면 불러오기 단추처럼 그 프로젝트를 불러옵니다."));
    for (const BatchMode& mode : kBatchModes) {
        text += QStringLiteral("  ") + modeUsage(mode) + QLatin1Char('\n');
        text += describe(QString::fromUtf8(mode.description));
    }
    text += QStringLiteral("  ") + kProgram + QStringLiteral(" -h, --help\n");
    text += describe(QStringLiteral("이 사용법을 보여줍니다."));
    text += QStringLiteral("  ") + kProgram + QStringLiteral(" -v, --version\n");
    text += describe(QStringLiteral("프로그램 이름과 버전을 보여줍니다."));
    text += QStringLiteral(
        "\n"
        "암호로 보호된 통합문서는 어느 모드에서나 --passwords 암호파일 (UTF-8, 한 줄에 암호\n"
        "하나) 또는 --passwords - (표준입력)로 준 암호로 엽니다. 암호는 명령줄에 적지 않습니다.\n"
        "\n"
        "통합문서는 프로젝트의 데이터 폴더 안에 있는 파일의 이름입니다(데이터 폴더 안을 가리키는\n"
        "경로도 됩니다). 하위 폴더의 통합문서는 \"1지역/가람초.xlsx\"처럼 데이터 폴더에서의 경로로,\n"
        "zip 압축 파일 안의 통합문서는 \"보관함.zip › 가람초.xlsx\"처럼 적습니다. '-'로 시작하는 이름은\n"
        "-- 다음에 적으십시오.\n"
        "\n"
        "--subfolders 는 모든 모드에서 데이터 폴더의 하위 폴더(Result 폴더와 숨은 폴더 제외)에 있는\n"
        "통합문서도 목록에 넣습니다. 창에서 \"하위 폴더 포함\"을 켠 프로젝트는 이 옵션 없이도 그렇게\n"
        "합니다. 데이터 폴더의 zip 압축 파일 안의 통합문서는 늘 목록에 들어가며, 열지 않은 압축 파일이나\n"
        "항목은 그 이름과 까닭을 표준오류에 한 줄씩 씁니다.\n"
        "\n"
        "종료 상태: 0 완료, 1 오류로 끝났거나 실행이 거부됨, 2 잘못된 인수이거나 프로젝트 파일을\n"
        "읽을 수 없음.\n");
    return text;
}

QString versionText()
{
    return QStringLiteral("Gatherly ") + QStringLiteral(GATHERLY_VERSION);
}

int runCommandLine(const CommandLine& commandLine)
{
    switch (commandLine.kind) {
    case CommandLine::Kind::Help: writeText(stdout, usageText()); return 0;
    case CommandLine::Kind::Version: writeText(stdout, versionText() + QLatin1Char('\n')); return 0;
    case CommandLine::Kind::Batch: return commandLine.mode->run(commandLine.request);
    case CommandLine::Kind::Bad:
    case CommandLine::Kind::Window: break;
    }
    writeText(stderr, kProgram + QStringLiteral(": ") + commandLine.error + QLatin1Char('\n') + shortUsageText() +
                          QStringLiteral("자세한 설명은 gatherly --help 를 보십시오.\n"));
    return kBatchBadInvocation;
}

} // namespace gatherly
