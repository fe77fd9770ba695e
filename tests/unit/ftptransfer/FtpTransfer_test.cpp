// The FTP procedure's own helpers: remote paths, listing dates, the names staged files take
// on the server, and the delivery of retrieved files.

#include "commands/OpdrachtRecords.h"
#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"
#include "network/FtpTransfer.h"
#include "network/transfer/Zipper.h"
#include "log/LogMessages.h"

#include "DateTime.h"
#include "h_DatumTijd.h"
#include "network/TransferClients.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zendpost::FtpTransfer;
using veldar::DateTime;

constexpr std::int16_t kProcessingErrorCode = 64;
constexpr const char* kProcessingError = "Error while processing files";

// --- Remote paths

struct PathCase {
    const char* value;
    const char* expected;
};

class MaakFtpPad : public ::testing::TestWithParam<PathCase> {};

TEST_P(MaakFtpPad, BuildsTheRemotePath)
{
    std::int16_t iResultaat = 0;
    std::string strMelding = "No Errors";
    EXPECT_EQ(FtpTransfer::NetMachine_Maak_FTPPad(GetParam().value, iResultaat, strMelding), GetParam().expected);
    EXPECT_EQ(iResultaat, 0);
    EXPECT_EQ(strMelding, "No Errors");
}

INSTANTIATE_TEST_SUITE_P(Table, MaakFtpPad,
                         ::testing::Values(PathCase{"in\\out", "./in/out"}, PathCase{"/in", "/in"},
                                           PathCase{"../in", "../in"}, PathCase{"", "./"},
                                           PathCase{"  in/out  ", "./in/out"}, PathCase{".\\in", "./in"},
                                           PathCase{"..\\up\\in", "../up/in"}, PathCase{"\\root\\in", "/root/in"},
                                           PathCase{"in\\*.txt", "./in/*.txt"}, PathCase{"*.txt", "./*.txt"},
                                           PathCase{".in", "./.in"}, PathCase{"   ", "./"}));

// --- Listing dates

using std::chrono::year_month_day;

constexpr year_month_day Ymd(int y, unsigned m, unsigned d)
{
    return year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

struct DateCase {
    year_month_day listed;
    int year, month, day;
};

[[maybe_unused]] void PrintTo(const DateCase& c, std::ostream* os)
{
    *os << static_cast<int>(c.listed.year()) << "-" << static_cast<unsigned>(c.listed.month()) << "-"
        << static_cast<unsigned>(c.listed.day());
}

// Today, fixed: 15 June 2024, in the afternoon.
DateTime Today()
{
    return DateTime::compose(2024, 6, 15, 16, 45, 0);
}

class VertaalFtpDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(VertaalFtpDate, GivesTheDayTheEntryIsSelectedBy)
{
    std::int16_t iResultaat = 0;
    std::string strMelding = "No Errors";
    const DateTime dt = FtpTransfer::NetMachine_Vertaal_FTP_Date(GetParam().listed, iResultaat, strMelding, Today());
    EXPECT_EQ(dt, DateTime::compose(GetParam().year, GetParam().month, GetParam().day));
    EXPECT_EQ(iResultaat, 0);
    EXPECT_EQ(strMelding, "No Errors");
}

INSTANTIATE_TEST_SUITE_P(
    Table, VertaalFtpDate,
    ::testing::Values(DateCase{Ymd(2024, 3, 5), 2024, 3, 5}, DateCase{Ymd(2004, 1, 4), 2004, 1, 4},
                      DateCase{Ymd(1999, 12, 31), 1999, 12, 31}, DateCase{Ymd(2024, 2, 29), 2024, 2, 29},
                      // Today itself is not after today.
                      DateCase{Ymd(2024, 6, 15), 2024, 6, 15},
                      // A day that lies ahead is taken one year earlier.
                      DateCase{Ymd(2024, 6, 16), 2023, 6, 16}, DateCase{Ymd(2024, 7, 1), 2023, 7, 1},
                      DateCase{Ymd(2025, 1, 2), 2024, 1, 2}));

TEST(VertaalFtpDateExact, ADateTheServerGaveWholeIsKeptWhenItLiesAhead)
{
    // MLSD gives the year: a server clock ahead of ours dates a file after today.
    for (const auto& ymd : {Ymd(2024, 6, 16), Ymd(2025, 1, 2)}) {
        std::int16_t iResultaat = 0;
        std::string strMelding = "No Errors";
        const DateTime dt = FtpTransfer::NetMachine_Vertaal_FTP_Date(ymd, iResultaat, strMelding, Today(), true);
        EXPECT_EQ(dt, DateTime::compose(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                                        static_cast<int>(static_cast<unsigned>(ymd.day()))));
        EXPECT_EQ(iResultaat, 0);
    }
}

class VertaalFtpDateFails : public ::testing::TestWithParam<std::optional<year_month_day>> {};

TEST_P(VertaalFtpDateFails, GivesTheZeroDateAndTheProcessingError)
{
    std::int16_t iResultaat = 0;
    std::string strMelding = "No Errors";
    const DateTime dt = FtpTransfer::NetMachine_Vertaal_FTP_Date(GetParam(), iResultaat, strMelding, Today());
    EXPECT_TRUE(dt.isZero());
    EXPECT_EQ(iResultaat, kProcessingErrorCode);
    EXPECT_EQ(strMelding, kProcessingError);
    // The zero date compares below every selection date.
    EXPECT_EQ(veldar::h_DatumTijd().DTOS(dt), "18991230");
}

// An entry without a date, and days no calendar has.
INSTANTIATE_TEST_SUITE_P(Table, VertaalFtpDateFails,
                         ::testing::Values(std::nullopt, Ymd(2024, 2, 30), Ymd(2023, 2, 29), Ymd(2024, 13, 1),
                                           Ymd(2024, 4, 0)));

TEST(VertaalFtpDateMore, SelectionDateComparesAsText)
{
    veldar::h_DatumTijd dates;
    const auto dtos = [&](int y, unsigned m, unsigned d) {
        std::int16_t iResultaat = 0;
        std::string strMelding = "No Errors";
        return dates.DTOS(FtpTransfer::NetMachine_Vertaal_FTP_Date(Ymd(y, m, d), iResultaat, strMelding, Today()));
    };
    const std::string from = "20040105";
    EXPECT_LT(dtos(2004, 1, 4), from);
    EXPECT_GE(dtos(2004, 1, 5), from);
    EXPECT_GE(dtos(2004, 2, 1), from);
    EXPECT_GE(dtos(1900, 1, 1), std::string("19000101"));
}

// --- Names on the server

struct CollisionCase {
    std::vector<std::string> remote;  // the listing, after the empty element 0
    std::vector<std::string> staged;  // sorted, as the staging folder gives them
    std::vector<std::string> expected;
};

class FreeRemoteName : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(FreeRemoteName, NeverTakesANameInUse)
{
    std::vector<std::string> astrFtpFiles{""};
    astrFtpFiles.insert(astrFtpFiles.end(), GetParam().remote.begin(), GetParam().remote.end());
    std::vector<std::string> given;
    for (const auto& name : GetParam().staged) given.push_back(FtpTransfer::FreeRemoteName(name, astrFtpFiles, GetParam().staged));
    EXPECT_EQ(given, GetParam().expected);

    // Every new name was added to the list, after the listing.
    std::vector<std::string> expectedList{""};
    expectedList.insert(expectedList.end(), GetParam().remote.begin(), GetParam().remote.end());
    expectedList.insert(expectedList.end(), GetParam().expected.begin(), GetParam().expected.end());
    EXPECT_EQ(astrFtpFiles, expectedList);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FreeRemoteName,
    ::testing::Values(
        CollisionCase{{"a.txt", "a(1).txt"}, {"a.txt"}, {"a(2).txt"}},
        CollisionCase{{}, {"a.txt", "b.txt"}, {"a.txt", "b.txt"}},
        CollisionCase{{"b.txt"}, {"a.txt"}, {"a.txt"}},
        // Exact comparison: another case is another name.
        CollisionCase{{"A.TXT"}, {"a.txt"}, {"a.txt"}},
        CollisionCase{{"a.txt", "a(1).txt"}, {"a(2).txt", "a.txt"}, {"a(2).txt", "a(3).txt"}},
        // A number must not land on a file that is staged and still to come.
        CollisionCase{{"x"}, {"x", "x(1)"}, {"x(2)", "x(1)"}},
        CollisionCase{{"data.zip", "data(1).zip", "data(3).zip"}, {"data.zip"}, {"data(2).zip"}},
        // A hidden name has no extension: the number goes at its end.
        CollisionCase{{".profile", ".notes.txt"}, {".notes.txt", ".profile"}, {".notes(1).txt", ".profile(1)"}}));

TEST(FreeRemoteNameMore, TrimsTheStagedName)
{
    std::vector<std::string> astrFtpFiles{"", "b.txt"};
    EXPECT_EQ(FtpTransfer::FreeRemoteName(" a.txt ", astrFtpFiles), "a.txt");
    EXPECT_EQ(FtpTransfer::FreeRemoteName("b.txt ", astrFtpFiles), "b(1).txt");
}

// --- Delivering a retrieved file

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class VerwerkFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        root_ = fs::temp_directory_path() /
                ("zendpost_ftptransfer_" + std::to_string(::getpid()) + "_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root_ / "FTP_TMP");
        fs::create_directories(root_ / "IN");
        fs::create_directories(root_ / "SRC");
        saved_ = zendpost::Process();
        zendpost::Process().strFtpTmpDir = (root_ / "FTP_TMP").string();
        zendpost::Process().strDebugDir = (root_ / "DEBUG").string();
        savedLog_ = zendpost::LogConfig();
        zendpost::LogConfig() = zendpost::LogTargets{};
        ctx_ = std::make_unique<zendpost::EngineContext>();
        clients_ = std::make_unique<zendpost::TransferClients>(*ctx_);
        ftp_ = std::make_unique<FtpTransfer>(*clients_);
        item_.opdracht = zendpost::OpdrTypes::Recv_ftp;
        item_.locatie = (root_ / "IN").string();
    }

    void TearDown() override
    {
        ftp_.reset();
        clients_.reset();
        ctx_.reset();
        zendpost::LogConfig() = savedLog_;
        zendpost::Process() = saved_;
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path Staging() const { return root_ / "FTP_TMP"; }
    fs::path In() const { return root_ / "IN"; }

    bool Deliver(const std::string& entry = "in/r.csv")
    {
        return ftp_->NetMachine_FTP_VerwerkFile(item_, entry, *ctx_, iResultaat_, strMelding_);
    }

    fs::path root_;
    zendpost::ProcessValues saved_;
    zendpost::LogTargets savedLog_;
    std::unique_ptr<zendpost::EngineContext> ctx_;
    std::unique_ptr<zendpost::TransferClients> clients_;
    std::unique_ptr<FtpTransfer> ftp_;
    zendpost::OpdrachtItem item_;
    std::int16_t iResultaat_ = 0;
    std::string strMelding_ = "No Errors";
};

TEST_F(VerwerkFile, TakesTheFirstFreeNameWhenNotOverwriting)
{
    WriteBytes(In() / "r.csv", "old");
    WriteBytes(Staging() / "r.csv", "new");
    item_.overschrijven = zendpost::OpdrOverschrijven::Nee;

    EXPECT_TRUE(Deliver());
    EXPECT_EQ(ReadBytes(In() / "r.csv"), "old");
    EXPECT_EQ(ReadBytes(In() / "r(1).csv"), "new");
    EXPECT_EQ(item_.bestanden, (In() / "r(1).csv").string() + ";");
    EXPECT_TRUE(fs::is_empty(Staging()));
    EXPECT_EQ(iResultaat_, 0);
}

TEST_F(VerwerkFile, ReplacesWhenOverwritingOrSkipping)
{
    for (auto mode : {zendpost::OpdrOverschrijven::Ja, zendpost::OpdrOverschrijven::Overslaan}) {
        WriteBytes(In() / "r.csv", "old");
        WriteBytes(Staging() / "r.csv", "new");
        item_.overschrijven = mode;
        item_.bestanden.reset();
        EXPECT_TRUE(Deliver());
        EXPECT_EQ(ReadBytes(In() / "r.csv"), "new");
        EXPECT_EQ(Names(In()), std::vector<std::string>{"r.csv"});
        EXPECT_EQ(item_.bestanden, (In() / "r.csv").string() + ";");
    }
}

TEST_F(VerwerkFile, UnpacksArchivesAndDeliversTheirContents)
{
    WriteBytes(root_ / "SRC" / "a.txt", "alpha");
    zendpost::Zipper zip;
    ASSERT_TRUE(zip.Compress((root_ / "SRC" / "*.txt").string(), (Staging() / "x.zip").string(), false, false, "pw", 1));
    item_.unzip = zendpost::MailZip::Ja;
    item_.zip_pass = "pw";

    EXPECT_TRUE(Deliver("in/x.zip"));
    EXPECT_EQ(Names(In()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadBytes(In() / "a.txt"), "alpha");
    EXPECT_EQ(item_.bestanden, (In() / "a.txt").string() + ";");
    EXPECT_TRUE(fs::is_empty(Staging()));
}

TEST_F(VerwerkFile, WithUnzipAFileThatIsNoArchiveIsDeliveredAsItIs)
{
    WriteBytes(Staging() / "plain.txt", "text");
    item_.unzip = zendpost::MailZip::Ja;
    EXPECT_TRUE(Deliver("in/plain.txt"));
    EXPECT_EQ(ReadBytes(In() / "plain.txt"), "text");
    EXPECT_TRUE(fs::is_empty(Staging()));
}

TEST_F(VerwerkFile, AFailedUnpackGoesToTheDebugFolder)
{
    WriteBytes(root_ / "SRC" / "a.txt", "alpha");
    zendpost::Zipper zip;
    ASSERT_TRUE(zip.Compress((root_ / "SRC" / "*.txt").string(), (Staging() / "x.zip").string(), false, false, "right", 1));
    const std::string archive = ReadBytes(Staging() / "x.zip");
    item_.unzip = zendpost::MailZip::Ja;
    item_.zip_pass = "wrong";

    EXPECT_FALSE(Deliver("in/x.zip"));
    EXPECT_EQ(iResultaat_, kProcessingErrorCode);
    EXPECT_EQ(strMelding_, kProcessingError);
    EXPECT_EQ(ftp_->oFtpErrors.Count(), 1);
    EXPECT_TRUE(fs::is_empty(In()));
    EXPECT_TRUE(fs::is_empty(Staging()));
    EXPECT_EQ(ReadBytes(root_ / "DEBUG" / "x.zip"), archive);
    EXPECT_FALSE(item_.bestanden.has_value());
}

TEST_F(VerwerkFile, AMissingFolderIsAProcessingError)
{
    WriteBytes(Staging() / "r.csv", "new");
    item_.locatie = (root_ / "GONE").string();
    EXPECT_FALSE(Deliver());
    EXPECT_EQ(iResultaat_, kProcessingErrorCode);
    EXPECT_EQ(ftp_->oFtpErrors.Count(), 1);
    EXPECT_EQ(ReadBytes(root_ / "DEBUG" / "r.csv"), "new");
    EXPECT_TRUE(fs::is_empty(Staging()));
}

TEST_F(VerwerkFile, AnEmptyEntryDeliversNothing)
{
    WriteBytes(Staging() / "r.csv", "new");
    EXPECT_TRUE(Deliver("  "));
    EXPECT_TRUE(fs::is_empty(In()));
    EXPECT_FALSE(item_.bestanden.has_value());
}

} // namespace
