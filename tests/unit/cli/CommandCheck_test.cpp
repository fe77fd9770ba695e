// `check` reads a command file with the program's own reader and lists every problem with its
// line: what the reader refuses, what the agent passes over, and what it would not carry out.

#include "CliTestSupport.h"

#include "cli/CommandCheck.h"
#include "settings/Zendpost_Props.h"

#include <sys/stat.h>

namespace cli_test {
namespace {

struct Expected {
    std::size_t line;
    bool error;
    const char* says;
};

struct CheckCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Expected> expected;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

std::vector<std::string> Header(const std::vector<std::string>& extra = {})
{
    std::vector<std::string> lines = {"[OPDRACHT]", "OMSCHRIJVING=Orders", "VAN=ORDERS", "AAN=ZENDPOST2",
                                      "TERUGMELDING=.\\ANSWERS\\A.INI"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kMailItem = {"[ITEMS]", "ITEM1=SEND1", "[SEND1]", "OPDRACHT=SEND_MAIL",
                                            "ADRES=someone@example.com"};

class CheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTable, ListsEveryProblemWithItsLine)
{
    const CheckCase& c = GetParam();
    zendpost::Zendpost_Props props;
    props.strLocatie_Stuurfiles = "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\";
    const zendpost::CheckedCommand checked = zendpost::CheckCommandContent(CrLf(c.lines), "a.ini", props);
    std::string all;
    for (const auto& p : checked.problems) all += std::to_string(p.line) + (p.error ? " error: " : " warning: ") + p.text + "\n";
    ASSERT_EQ(checked.problems.size(), c.expected.size()) << all;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(checked.problems[i].line, c.expected[i].line) << all;
        EXPECT_EQ(checked.problems[i].error, c.expected[i].error) << all;
        EXPECT_NE(checked.problems[i].text.find(c.expected[i].says), std::string::npos) << all;
    }
    const bool errors = std::any_of(c.expected.begin(), c.expected.end(), [](const Expected& e) { return e.error; });
    EXPECT_EQ(checked.ok(), !errors);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckTable,
    ::testing::Values(
        CheckCase{"fine", Join(Header({"POGINGEN=2", "LIMIET=20991231235900"}), kMailItem), {}},
        CheckCase{"lines the reader refuses, each of them",
                  Join(Header({"a comment", "POGINGEN=70000"}),
                       {"[ITEMS]", "ITEM1=SEND1", "[SEND1]", "OPDRACHT=SEND_MAIL", "; another", "SECURE=99999",
                        "ADRES=x@example.com"}),
                  {{6, true, "not an entry KEY=value"},
                   {7, true, "number out of range"},
                   {12, true, "not an entry KEY=value"},
                   {13, true, "number out of range"}}},
        CheckCase{"LIMIET of another length", Join(Header({"LIMIET=202401312359"}), kMailItem),
                  {{6, true, "is not 14 digits"}}},
        CheckCase{"LIMIET that is no date", Join(Header({"LIMIET=ABCDEFGHIJKLMN"}), kMailItem),
                  {{6, true, "is no date and time"}}},
        CheckCase{"LIMIET passed", Join(Header({"LIMIET=20240131235900"}), kMailItem), {{6, true, "has passed"}}},
        CheckCase{"addressed to another program",
                  Join({"[OPDRACHT]", "VAN=ORDERS", "AAN=OTHER", "TERUGMELDING=.\\A.INI"}, kMailItem),
                  {{3, true, "AAN=OTHER is not ZENDPOST2 or ZENDPOST3"}}},
        CheckCase{"addressed to nobody", Join({"[OPDRACHT]", "VAN=ORDERS", "TERUGMELDING=.\\A.INI"}, kMailItem),
                  {{1, true, "no AAN"}}},
        CheckCase{"one of our own answers",
                  Join({"[OPDRACHT]", "AAN=zendpost2", "VAN=ZENDPOST3", "TERUGMELDING=.\\A.INI"}, kMailItem),
                  {{3, true, "names this program"}}},
        CheckCase{"no header", kMailItem, {{0, true, "no [OPDRACHT] section"}}},
        CheckCase{"no items list", Header(), {{0, true, "no [ITEMS] section"}}},
        CheckCase{"an empty items list", Join(Header(), {"[ITEMS]", "[SEND1]", "OPDRACHT=SEND_MAIL"}),
                  {{6, true, "names no item"}}},
        CheckCase{"missing item section", Join(Header(), {"[ITEMS]", "ITEM1=SEND1", "ITEM2=GONE", "[SEND1]", "OPDRACHT=SEND_MAIL"}),
                  {{8, true, "section [GONE] not found"}}},
        CheckCase{"unknown item type", Join(Header(), {"[ITEMS]", "ITEM1=S", "[S]", "ADRES=x", "OPDRACHT=SEND_MALE"}),
                  {{10, true, "unknown item type SEND_MALE"}}},
        CheckCase{"no item type", Join(Header(), {"[ITEMS]", "ITEM1=S", "[S]", "ADRES=x"}),
                  {{8, true, "no OPDRACHT in [S]"}}},
        CheckCase{"a type no longer carried out", Join(Header(), {"[ITEMS]", "ITEM1=S", "[S]", "OPDRACHT=recv_http"}),
                  {{9, true, "is no longer carried out"}}},
        CheckCase{"text messages switched off", Join(Header(), {"[ITEMS]", "ITEM1=S", "[S]", "OPDRACHT=SEND_SMS", "ADRES=06"}),
                  {{9, false, "SMS_Type=0"}}},
        CheckCase{"no result file asked for", Join({"[OPDRACHT]", "AAN=ZENDPOST2"}, kMailItem),
                  {{1, false, "no TERUGMELDING"}}}));

TEST(CommandCheck, ReadsWhatTheAgentWouldQueue)
{
    zendpost::Zendpost_Props props;
    props.strLocatie_Stuurfiles = "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\";
    const auto checked = zendpost::CheckCommandContent(
        CrLf(Join(Header({"POGINGEN=4"}),
                  {"[ITEMS]", "ITEM1=A", "ITEM2=B", "[A]", "OPDRACHT=SEND_MAIL", "[B]", "OPDRACHT=RECV_MAIL", "POGINGEN=1"})),
        "a.ini", props);
    ASSERT_TRUE(checked.header);
    EXPECT_EQ(checked.header->omschrijving, "Orders");
    ASSERT_EQ(checked.items.size(), 2u);
    EXPECT_EQ(checked.items[0].name, "A");
    EXPECT_EQ(checked.items[0].pogingen, 4);
    EXPECT_EQ(checked.items[1].name, "B");
    EXPECT_EQ(checked.items[1].opdracht, zendpost::OpdrTypes::Recv_mail);
    EXPECT_EQ(checked.items[1].pogingen, 1);
}

// In the command folder a file is looked at as the agent meets it there; elsewhere what
// counts is what submit would copy.
TEST_F(CliTest, FilesTheAgentPassesOverAreSaidSo)
{
    WriteBytes(commandDir_ / "good.ini", GoodRequest());
    fs::create_symlink(commandDir_ / "good.ini", commandDir_ / "link.ini");
    ASSERT_EQ(::mkfifo((commandDir_ / "pipe.ini").c_str(), 0600), 0);
    WriteBytes(commandDir_ / "a\\b.ini", GoodRequest());
    WriteBytes(commandDir_ / "notes.txt", GoodRequest());
    const fs::path outside = Prepared("outside-link.ini", "");
    fs::remove(outside);
    fs::create_symlink(commandDir_ / "good.ini", outside);

    const std::vector<std::pair<fs::path, const char*>> cases = {
        {commandDir_ / "good.ini", nullptr},
        {commandDir_ / "link.ini", "a symbolic link"},
        {commandDir_ / "pipe.ini", "not a regular file"},
        {commandDir_ / "a\\b.ini", "holds a \"\\\""},
        {commandDir_ / "notes.txt", "not named *.ini"},
        {outside, nullptr},
        {dir_.path() / "missing.ini", "cannot be read"},
    };
    for (const auto& [file, says] : cases) {
        SCOPED_TRACE(file.string());
        const CliRun run = Cli({"check", file.string()});
        if (!says) {
            EXPECT_EQ(run.code, 0) << run.out;
            EXPECT_EQ(run.out, file.string() + ": ok (1 item)\n");
        } else {
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(run.out.rfind(file.string() + ": error: ", 0), 0u) << run.out;
            EXPECT_NE(run.out.find(says), std::string::npos) << run.out;
        }
    }
}

TEST_F(CliTest, CheckOfSeveralFilesFailsWhenOneHasAProblem)
{
    const fs::path good = Prepared("good.ini", GoodRequest());
    const fs::path bad = Prepared("bad.ini", CrLf({"[OPDRACHT]", "AAN=ZENDPOST2", "oops", "[ITEMS]", "ITEM1=X"}));
    const CliRun run = Cli({"check", good.string(), bad.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, good.string() + ": ok (1 item)\n" + bad.string() + ":1: warning: no TERUGMELDING: no result file is written for bad.ini\n" +
                           bad.string() + ":3: error: not an entry KEY=value: the agent refuses the whole file (\"Invalid procedure call or argument\")\n" +
                           bad.string() + ":5: error: section [X] not found: the agent passes item X over\n");
    EXPECT_EQ(Cli({"check", good.string(), good.string()}).code, 0);
}

} // namespace
} // namespace cli_test
