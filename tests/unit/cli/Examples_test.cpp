// The example command files of docs/examples are read by the program's own reader, and the
// README shows each of them as it is: they stay true as the reader changes.

#include "CliTestSupport.h"

#include "cli/CommandCheck.h"
#include "commands/CommandFile.h"
#include "commands/ResultFile.h"
#include "settings/Zendpost_Props.h"

#include <map>

namespace cli_test {
namespace {

// Built from a source-tree macro of the build, so the tests read the example files where they lie
// in the repository.
const fs::path kExamples = fs::path(ZENDPOST_SOURCE_DIR) / "docs" / "examples";

// The example files have CRLF line ends and the README is searched with LF lines, so every CR is
// dropped before a file's text is looked for in it.
std::string WithoutCr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Every file in the folder must read with no problem, hold exactly one item and give a result
// file. The map of names to item types must then equal the expected one, so an added, renamed or
// missing example fails here.
TEST(Examples, OneForEveryItemTypeEachReadWithoutAProblem)
{
    zendpost::Zendpost_Props props;
    props.strLocatie_Stuurfiles = "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\";
    props.iSMSType = 1; // a modem is set up where text messages are sent
    const std::map<std::string, zendpost::OpdrTypes> expected = {
        {"send-mail.ini", zendpost::OpdrTypes::Send_mail}, {"recv-mail.ini", zendpost::OpdrTypes::Recv_mail},
        {"send-ftp.ini", zendpost::OpdrTypes::Send_ftp},   {"recv-ftp.ini", zendpost::OpdrTypes::Recv_ftp},
        {"send-sms.ini", zendpost::OpdrTypes::Send_sms}};
    std::map<std::string, zendpost::OpdrTypes> found;
    for (const auto& entry : fs::directory_iterator(kExamples)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const auto checked = zendpost::CheckCommandFile(entry.path(), props, {});
        // Each problem is reported with its line under the file name from SCOPED_TRACE, and the
        // loop goes on to the remaining checks.
        for (const auto& p : checked.problems) ADD_FAILURE() << p.line << ": " << p.text;
        ASSERT_TRUE(checked.header);
        // ASSERT ends the whole test at the first file without exactly one item, before items[0]
        // is touched.
        ASSERT_EQ(checked.items.size(), 1u);
        found[name] = checked.items[0].opdracht;
        EXPECT_TRUE(zendpost::ResultFileOf(*checked.header, props));
        // Written as the requesting programs write them.
        EXPECT_NE(ReadBytes(entry.path()).find("\r\n"), std::string::npos);
    }
    EXPECT_EQ(found, expected);
}

TEST(Examples, ScrambledPasswordsAreTheDocumentedOnes)
{
    zendpost::Zendpost_Props props;
    // Each FTP example's password is read from the section named beside it, and the reader must
    // give it back as plain text.
    for (const auto& [name, section] : {std::pair{"send-ftp.ini", "PUT1"}, std::pair{"recv-ftp.ini", "GET1"}}) {
        const zendpost::CommandLines lines(zendpost::CommandFileLines(ReadBytes(kExamples / name)));
        const auto item = zendpost::LeesOpdrachtItem(lines, section, name, 0, props);
        ASSERT_TRUE(item) << name;
        EXPECT_EQ(item->Password, "secret") << name;
    }
}

TEST(Examples, TheReadmeShowsEachOfThem)
{
    const std::string readme = ReadBytes(fs::path(ZENDPOST_SOURCE_DIR) / "README.md");
    for (const auto& entry : fs::directory_iterator(kExamples)) {
        // The fence closes right after the file's text, so a file must end with a line break and
        // the README must hold it unchanged, last line included.
        const std::string block = "```\n" + WithoutCr(ReadBytes(entry.path())) + "```\n";
        EXPECT_NE(readme.find(block), std::string::npos) << entry.path().filename() << " is not in the README as it is";
    }
}

} // namespace
} // namespace cli_test
