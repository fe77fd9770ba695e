// The reading rules of command files: header, items list and one item.

#include "CommandsTestSupport.h"

#include "RunError.h"

#include <functional>

using namespace zendpost;
using commands_test::CrLf;
using commands_test::Lines;

namespace {

// Each test reads through the fixture's props_, and sink_ holds what the reader records.
class CommandFileReader : public commands_test::CommandsTest {
protected:
    // When no header is found, it records a failure and returns a default header, so the remaining
    // checks of a table still run.
    OpdrachtHeader header(const std::string& text)
    {
        auto h = LeesOpdrachtHeader(Lines(text), props_);
        EXPECT_TRUE(h.has_value());
        return h.value_or(OpdrachtHeader{});
    }

    // The one item of a section [X] holding `entries`.
    OpdrachtItem item(const std::vector<std::string>& entries, std::int16_t headerPogingen = 0)
    {
        // Every entry gets a CRLF end, since the reader splits lines only at CRLF (see
        // LfOnlyFileIsOneLine).
        std::string text = "[X]\r\n";
        for (const auto& e : entries) text += e + "\r\n";
        // The command file path makes the item name REQ17 and is the base for relative paths.
        // .\OUT\ORD17.TXT lands in its folder, ..\BODY.TXT one level up, and \IN at the drive root
        // as c:\IN.
        auto i = LeesOpdrachtItem(Lines(text), "X", "c:\\veldar32\\scheduler\\zendpost\\REQ17.ACT", headerPogingen, props_);
        EXPECT_TRUE(i.has_value());
        return i.value_or(OpdrachtItem{});
    }
};

// Runs step and gives the number of a RunError it throws, or 0 when it returns. Any other
// exception passes through to the test.
std::int32_t ErrorNumberOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const veldar::RunError& e) {
        return e.number();
    }
    return 0;
}

// ---- header --------------------------------------------------------------------------

struct HeaderCase {
    const char* what;
    std::vector<std::string> lines;
    // The expectations applied to the header read from the case's lines.
    std::function<void(const OpdrachtHeader&)> check;
};

TEST_F(CommandFileReader, HeaderRules)
{
    using veldar::DateTime;
    // The header rounds POGINGEN down, so 2.9 gives 2 and -2.5 gives -3, and text without a number
    // gives 0. LIMIET needs 14 characters: 12 leave the zero date, while 14 letters give
    // 2000-01-01. A section line is recognised by its first 10 characters, so [Opdracht] followed
    // by other text still opens the header.
    const std::vector<HeaderCase> cases = {
        {"empty section: every text present and empty", {"[OPDRACHT]"},
         [](const OpdrachtHeader& h) {
             // Header texts are present and empty when their key is missing, unlike item texts,
             // which stay absent.
             EXPECT_EQ(h.omschrijving, "");
             EXPECT_EQ(h.terugmelding, "");
             EXPECT_EQ(h.pogingen, 0);
             EXPECT_TRUE(h.limiet.isZero());
             EXPECT_FALSE(h.lezen_gereed);
         }},
        {"keys without regard to case and blanks", {"[opdracht]", "aan = ZENDPOST2", "Van=ORDERS", "  ID =  17  "},
         [](const OpdrachtHeader& h) {
             EXPECT_EQ(h.aan, "ZENDPOST2");
             EXPECT_EQ(h.van, "ORDERS");
             EXPECT_EQ(h.ID, "17");
         }},
        {"values keep their case", {"[OPDRACHT]", "AAN=zendpost2", "OMSCHRIJVING=Weekly orders"},
         [](const OpdrachtHeader& h) {
             EXPECT_EQ(h.aan, "zendpost2");
             EXPECT_EQ(h.omschrijving, "Weekly orders");
         }},
        {"TERUGMELDING is resolved", {"[OPDRACHT]", "TERUGMELDING=.\\ANSWERS\\ORD17.INI"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.terugmelding, "c:\\veldar32\\scheduler\\zendpost\\ANSWERS\\ORD17.INI"); }},
        {"POGINGEN takes the whole part", {"[OPDRACHT]", "POGINGEN=2.9"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.pogingen, 2); }},
        {"POGINGEN rounds down below zero", {"[OPDRACHT]", "POGINGEN=-2.5"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.pogingen, -3); }},
        {"POGINGEN without a number", {"[OPDRACHT]", "POGINGEN=many"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.pogingen, 0); }},
        {"KEY= is skipped, the earlier value stays", {"[OPDRACHT]", "POGINGEN=4", "POGINGEN="},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.pogingen, 4); }},
        {"the later key wins", {"[OPDRACHT]", "ID=1", "id=2"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.ID, "2"); }},
        {"LIMIET of 14 digits", {"[OPDRACHT]", "LIMIET=20240131235900"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.limiet, DateTime::compose(2024, 1, 31, 23, 59, 0)); }},
        {"LIMIET of 12 characters leaves no deadline", {"[OPDRACHT]", "LIMIET=202401312359"},
         [](const OpdrachtHeader& h) { EXPECT_TRUE(h.limiet.isZero()); }},
        {"LIMIET of 14 letters", {"[OPDRACHT]", "LIMIET=ABCDEFGHIJKLMN"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.limiet, DateTime::compose(2000, 1, 1)); }},
        {"unknown keys and empty lines are passed over", {"[OPDRACHT]", "", "COLOUR=blue", "", "ID=9"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.ID, "9"); }},
        {"the section ends at the next section line", {"[OPDRACHT]", "ID=1", "[OTHER]", "ID=2", "no entry here"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.ID, "1"); }},
        {"the first header section counts", {"[OTHER]", "x", "[OPDRACHT]", "ID=1", "[OPDRACHT]", "ID=2"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.ID, "1"); }},
        {"a section line is known by its first 10 characters", {"[Opdracht] old style", "ID=3"},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.ID, "3"); }},
        {"only the first = splits", {"[OPDRACHT]", "OMSCHRIJVING=a=b="},
         [](const OpdrachtHeader& h) { EXPECT_EQ(h.omschrijving, "a=b="); }},
    };
    // Each case's lines get CRLF ends and are read through the header helper.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (const auto& l : c.lines) text += l + "\r\n";
        c.check(header(text));
    }
}

TEST_F(CommandFileReader, NoHeaderSection)
{
    // None of these give a header: the empty text, a longer section name, an unclosed bracket, or
    // a file with no [OPDRACHT] line at all.
    for (const std::string& text : {std::string(), CrLf({"[OPDRACHTEN]", "ID=1"}), CrLf({"[OPDRACHT", "ID=1"}),
                                   CrLf({" ID=1", "[ITEMS]", "ITEM1=A"})}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(LeesOpdrachtHeader(Lines(text), props_).has_value());
    }
}

// A file whose lines end in LF alone is one line: the header is there, but empty.
TEST_F(CommandFileReader, LfOnlyFileIsOneLine)
{
    // With LF alone, the whole text is one line that starts with [OPDRACHT]. The header is found,
    // but none of its keys are, and no items section follows.
    const std::string text = "[OPDRACHT]\nOMSCHRIJVING=x\nAAN=ZENDPOST2\n[ITEMS]\nITEM1=A\n[A]\nOPDRACHT=SEND_MAIL\n";
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 1u);
    const auto h = LeesOpdrachtHeader(lines, props_);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->aan, "");
    EXPECT_EQ(h->omschrijving, "");
    EXPECT_TRUE(LeesOpdrachtItems(lines).empty());
}

// ---- items list ----------------------------------------------------------------------

TEST_F(CommandFileReader, ItemsList)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    };
    // File order decides the order, not the ITEMn keys. Duplicate names are kept, so the same
    // section may be read twice.
    const std::vector<Case> cases = {
        {"values in file order, keys not looked at",
         CrLf({"[ITEMS]", "ITEM2=SEND1", "ITEM1=RECV", "X=THIRD"}), {"SEND1", "RECV", "THIRD"}},
        {"KEY= and empty lines skipped, values trimmed", CrLf({"[items]", "ITEM1=", "", "ITEM2 =  B  "}), {"B"}},
        {"ends at the next section", CrLf({"[ITEMS]", "ITEM1=A", "[A]", "ITEM2=B"}), {"A"}},
        {"first items section only", CrLf({"[ITEMS]", "ITEM1=A", "[ITEMS]", "ITEM1=B"}), {"A"}},
        {"no items section", CrLf({"[OPDRACHT]", "ID=1"}), {}},
        {"the same name twice stays twice", CrLf({"[ITEMS]", "ITEM1=A", "ITEM2=A"}), {"A", "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LeesOpdrachtItems(Lines(c.text)), c.names);
    }
}

// ---- one item ------------------------------------------------------------------------

TEST_F(CommandFileReader, ItemDefaults)
{
    // With no entries, the item name still comes from the command file's stem. Every other field
    // keeps its default: pogingen 3, lan -1 and vanaf_datum 19000101.
    const OpdrachtItem i = item({});
    EXPECT_EQ(i.itemnaam, "REQ17");
    EXPECT_EQ(i.actie, RecvAct{0});
    EXPECT_EQ(i.lan, -1);
    EXPECT_EQ(i.pogingen, 3);
    EXPECT_EQ(i.vanaf_datum, "19000101");
    EXPECT_EQ(i.ftp_pasv, 0);
    EXPECT_EQ(i.secure, 0);
    EXPECT_EQ(i.resultaat, AllErrors::AllClear);
    EXPECT_EQ(i.result_pog, 0);
    EXPECT_FALSE(i.email_apart);
    EXPECT_TRUE(i.herhaal_start.isZero());
    EXPECT_EQ(i.opdracht, OpdrTypes{0});
    // Every optional text stays absent, not empty, when its key is missing.
    for (const auto* text : {&i.adres, &i.applicatie, &i.bestand, &i.bestanden, &i.body, &i.Password, &i.zip_pass,
                             &i.login_req, &i.melding, &i.BCC, &i.CC, &i.ID, &i.terugmelding})
        EXPECT_FALSE(text->has_value());
}

// An item without its own POGINGEN takes the header's count, 5 here; with 0 from the header it
// gets 3. POGINGEN= is skipped and changes nothing.
TEST_F(CommandFileReader, ItemPogingenDefaultFromHeader)
{
    EXPECT_EQ(item({}, 5).pogingen, 5);
    EXPECT_EQ(item({}, 0).pogingen, 3);
    EXPECT_EQ(item({"POGINGEN="}, 2).pogingen, 2);
}

struct ItemCase {
    std::string entry;
    std::function<void(const OpdrachtItem&)> check;
};

// Each entry is read alone in a section [X], with words matched without regard to case. An unknown
// word leaves the field at its default, as OPDRACHT=FAX and LAN=MAYBE show.
TEST_F(CommandFileReader, ItemRules)
{
    using veldar::DateTime;
    // Yes/no fields take AAN, JA or 1 but not YES or WEL, so FTP_PASV=YES gives 0 and
    // EMAIL_APART=WEL gives false. OVERSCHRIJVEN reads 2 and niet aanwezig as Overslaan, and 3 as
    // Nee. LOGIN_REQ turns a yes or no word into 1 or 0 and keeps any other text.
    const std::vector<ItemCase> cases = {
        // Words of the coded fields.
        {"ACTIE=opslaan", [](auto& i) { EXPECT_EQ(i.actie, RecvAct::Opslaan); }},
        {"ACTIE=EML_OPSLAAN", [](auto& i) { EXPECT_EQ(i.actie, RecvAct::EML_Oplaan); }},
        {"ACTIE=Afdrukken", [](auto& i) { EXPECT_EQ(i.actie, RecvAct::Afdrukken); }},
        {"ACTIE=MELDING", [](auto& i) { EXPECT_EQ(i.actie, RecvAct::melding); }},
        {"ACTIE=EXECUTE", [](auto& i) { EXPECT_EQ(i.actie, RecvAct::Execute); }},
        {"ACTIE=ONDERWERP", [](auto& i) { EXPECT_EQ(i.actie, RecvAct::onderwerp); }},
        {"CRITERIUM=or", [](auto& i) { EXPECT_EQ(i.criterium, RecvCriterium::cOr); }},
        {"HERHAAL_ACTIE=edit", [](auto& i) { EXPECT_EQ(i.herhaal_actie, OpdrHerhaal::hEdit); }},
        {"HERHAAL_ACTIE=STOP", [](auto& i) { EXPECT_EQ(i.herhaal_actie, OpdrHerhaal::hStop); }},
        {"HERHAAL_ACTIE=LATER", [](auto& i) { EXPECT_EQ(i.herhaal_actie, OpdrHerhaal::hStart); }},
        {"OPDRACHT=send_mail", [](auto& i) { EXPECT_EQ(i.opdracht, OpdrTypes::Send_mail); }},
        {"OPDRACHT=RECV_HTTP", [](auto& i) { EXPECT_EQ(i.opdracht, OpdrTypes::Recv_http); }},
        {"OPDRACHT=SMS", [](auto& i) { EXPECT_EQ(i.opdracht, OpdrTypes::sms); }},
        {"OPDRACHT=FAX", [](auto& i) { EXPECT_EQ(i.opdracht, OpdrTypes{0}); }},
        {"TYPE=eab", [](auto& i) { EXPECT_EQ(i.type, SendMailType::EAB); }},
        {"TYPE=HTML", [](auto& i) { EXPECT_EQ(i.type, SendMailType::HTML); }},
        // Yes/no words.
        {"LAN=AAN", [](auto& i) { EXPECT_EQ(i.lan, 1); }},
        {"LAN=UIT", [](auto& i) { EXPECT_EQ(i.lan, 0); }},
        {"LAN=ja", [](auto& i) { EXPECT_EQ(i.lan, 1); }},
        {"LAN=0", [](auto& i) { EXPECT_EQ(i.lan, 0); }},
        {"LAN=MAYBE", [](auto& i) { EXPECT_EQ(i.lan, -1); }},
        {"NIEUWSTE=1", [](auto& i) { EXPECT_EQ(i.nieuwste, RecvNieuwste::Ja); }},
        {"VERWIJDER=Ja", [](auto& i) { EXPECT_EQ(i.verwijder, SendRecvVerwijder::verwijder); }},
        {"ZIP=aan", [](auto& i) { EXPECT_EQ(i.zip, MailZip::Ja); }},
        {"UNZIP=JA", [](auto& i) { EXPECT_EQ(i.unzip, MailZip::Ja); }},
        {"FTP_PASV=AAN", [](auto& i) { EXPECT_EQ(i.ftp_pasv, 1); }},
        {"FTP_PASV=YES", [](auto& i) { EXPECT_EQ(i.ftp_pasv, 0); }},
        {"EMAIL_APART=1", [](auto& i) { EXPECT_TRUE(i.email_apart); }},
        {"EMAIL_APART=WEL", [](auto& i) { EXPECT_FALSE(i.email_apart); }},
        {"OVERSCHRIJVEN=JA", [](auto& i) { EXPECT_EQ(i.overschrijven, OpdrOverschrijven::Ja); }},
        {"OVERSCHRIJVEN=2", [](auto& i) { EXPECT_EQ(i.overschrijven, OpdrOverschrijven::Overslaan); }},
        {"OVERSCHRIJVEN=niet aanwezig", [](auto& i) { EXPECT_EQ(i.overschrijven, OpdrOverschrijven::Overslaan); }},
        {"OVERSCHRIJVEN=3", [](auto& i) { EXPECT_EQ(i.overschrijven, OpdrOverschrijven::Nee); }},
        {"LOGIN_REQ=aan", [](auto& i) { EXPECT_EQ(i.login_req, "1"); }},
        {"LOGIN_REQ=NEE", [](auto& i) { EXPECT_EQ(i.login_req, "0"); }},
        {"LOGIN_REQ=Maybe", [](auto& i) { EXPECT_EQ(i.login_req, "Maybe"); }},
        // Numbers.
        {"POGINGEN=2.5", [](auto& i) { EXPECT_EQ(i.pogingen, 2); }},
        {"POGINGEN=3.5", [](auto& i) { EXPECT_EQ(i.pogingen, 4); }},
        {"POGINGEN=2.6", [](auto& i) { EXPECT_EQ(i.pogingen, 3); }},
        {"POGINGEN=7 times", [](auto& i) { EXPECT_EQ(i.pogingen, 7); }},
        {"POGINGEN=0", [](auto& i) { EXPECT_EQ(i.pogingen, 3); }},
        {"POGINGEN=-2", [](auto& i) { EXPECT_EQ(i.pogingen, 3); }},
        {"POGINGEN=-99999", [](auto& i) { EXPECT_EQ(i.pogingen, 3); }},
        {"POGINGEN=0.4", [](auto& i) { EXPECT_EQ(i.pogingen, 3); }},
        {"POGINGEN=twice", [](auto& i) { EXPECT_EQ(i.pogingen, 3); }},
        {"POGINGEN=32767", [](auto& i) { EXPECT_EQ(i.pogingen, 32767); }},
        {"SECURE=1.5", [](auto& i) { EXPECT_EQ(i.secure, 2); }},
        {"SECURE=2.5", [](auto& i) { EXPECT_EQ(i.secure, 2); }},
        {"SECURE=-1", [](auto& i) { EXPECT_EQ(i.secure, -1); }},
        {"SECURE=-32768.5", [](auto& i) { EXPECT_EQ(i.secure, -32768); }},
        {"SECURE=TLS", [](auto& i) { EXPECT_EQ(i.secure, 0); }},
        // Dates.
        {"HERHAAL_START=20240305070809", [](auto& i) { EXPECT_EQ(i.herhaal_start, DateTime::compose(2024, 3, 5, 7, 8, 9)); }},
        {"HERHAAL_START=2024030507080", [](auto& i) { EXPECT_EQ(i.herhaal_start, DateTime::compose(2000, 1, 1)); }},
        {"VANAF_DATUM=20240105", [](auto& i) { EXPECT_EQ(i.vanaf_datum, "20240105"); }},
        {"VANAF_DATUM=2024015", [](auto& i) { EXPECT_EQ(i.vanaf_datum, "20240115"); }},
        {"VANAF_DATUM=20241305", [](auto& i) { EXPECT_EQ(i.vanaf_datum, "19000101"); }},
        {"VANAF_DATUM=20240132", [](auto& i) { EXPECT_EQ(i.vanaf_datum, "19000101"); }},
        {"VANAF_DATUM=19000105", [](auto& i) { EXPECT_EQ(i.vanaf_datum, "19000101"); }},
        {"VANAF_DATUM=19010105", [](auto& i) { EXPECT_EQ(i.vanaf_datum, "19010105"); }},
        {"VANAF_DATUM=yesterday", [](auto& i) { EXPECT_EQ(i.vanaf_datum, "19000101"); }},
        // Paths: BESTAND, BODY and LOCATIE are resolved, TERUGMELDING of an item is not.
        {"BESTAND=.\\OUT\\ORD17.TXT", [](auto& i) { EXPECT_EQ(i.bestand, "c:\\veldar32\\scheduler\\zendpost\\OUT\\ORD17.TXT"); }},
        {"BODY=..\\BODY.TXT", [](auto& i) { EXPECT_EQ(i.body, "c:\\veldar32\\scheduler\\BODY.TXT"); }},
        {"BODY=[inline text]", [](auto& i) { EXPECT_EQ(i.body, "[inline text]"); }},
        {"LOCATIE=\\IN", [](auto& i) { EXPECT_EQ(i.locatie, "c:\\IN"); }},
        {"TERUGMELDING=.\\X.INI", [](auto& i) { EXPECT_EQ(i.terugmelding, ".\\X.INI"); }},
        // Passwords arrive scrambled.
        {"PASSWORD=2a2825282420", [](auto& i) { EXPECT_EQ(i.Password, "geheim"); }},
        {"ZIP_PASS=37243D6C", [](auto& i) { EXPECT_EQ(i.zip_pass, "zip!"); }},
        // Texts as they are; KEY= leaves them absent.
        {"ADRES=Jan <jan@example.com>", [](auto& i) { EXPECT_EQ(i.adres, "Jan <jan@example.com>"); }},
        {"ONDERWERP=", [](auto& i) { EXPECT_FALSE(i.onderwerp.has_value()); }},
        {"username = Piet ", [](auto& i) { EXPECT_EQ(i.UserName, "Piet"); }},
        {"BCC=a;b", [](auto& i) { EXPECT_EQ(i.BCC, "a;b"); }},
        {"cc = c@x;d@y", [](auto& i) { EXPECT_EQ(i.CC, "c@x;d@y"); }},
        {"SMS_CENTRALE=0612345678", [](auto& i) { EXPECT_EQ(i.sms_centrale, "0612345678"); }},
        {"NOTAKEY=1", [](auto& i) { EXPECT_EQ(i.pogingen, 3); }},
    };
    // Item POGINGEN rounds half to even: 2.5 gives 2, 3.5 gives 4, 2.6 gives 3. A value rounding
    // below 1, like 0.4 or -2, or one with no number, falls back to 3, while text after a number
    // is ignored. SECURE rounds the same way but keeps values below zero down to -32768. A
    // 13-digit HERHAAL_START gives 2000-01-01. VANAF_DATUM with month 13, day 32 or year 1900
    // falls back to 19000101.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Each entry is read alone, so no case can leave a field set for the next.
        c.check(item({c.entry}));
    }
}

TEST_F(CommandFileReader, ItemLaterKeyWinsAndUnknownWordsLeaveTheField)
{
    const OpdrachtItem i = item({"USERNAME=piet", "USERNAME=jan", "CRITERIUM=OR", "CRITERIUM=SOMETIMES",
                                 "ACTIE=OPSLAAN", "ACTIE=SOMETHING", "LAN=JA", "LAN="});
    // For a plain text, the later of two lines wins.
    EXPECT_EQ(i.UserName, "jan");
    // A word CRITERIUM does not know leaves the value of the earlier line.
    EXPECT_EQ(i.criterium, RecvCriterium::cOr);
    EXPECT_EQ(i.actie, RecvAct{0}); // ACTIE alone falls back to 0
    // LAN= is skipped, so JA from the earlier line stays.
    EXPECT_EQ(i.lan, 1);
}

TEST_F(CommandFileReader, ItemSectionsAreFoundByName)
{
    // Section names match without regard to case and in full: send1 finds [SEND1], not [SEND10],
    // and of two [SEND1] sections the first.
    const auto lines = Lines(CrLf({"[ITEMS]", "ITEM1=send1", "ITEM2=GONE", "[SEND1]", "ADRES=first", "[SEND10]",
                                   "ADRES=ten", "[send1]", "ADRES=second"}));
    const auto one = LeesOpdrachtItem(lines, "send1", "REQ.ACT", 0, props_);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->adres, "first");
    // The item name comes from the command file REQ.ACT, not from the section.
    EXPECT_EQ(one->itemnaam, "REQ");
    const auto ten = LeesOpdrachtItem(lines, "SEND10", "REQ.ACT", 0, props_);
    ASSERT_TRUE(ten.has_value());
    EXPECT_EQ(ten->adres, "ten");
    // A name in the items list without a section of its own gives no item.
    EXPECT_FALSE(LeesOpdrachtItem(lines, "GONE", "REQ.ACT", 0, props_).has_value());
    EXPECT_TRUE(sink_.actie.empty()); // a missing section leaves no trace
}

TEST_F(CommandFileReader, ItemNameIsTheStemOfTheCommandFile)
{
    const auto lines = Lines(CrLf({"[A]"}));
    for (const auto& [file, stem] : std::vector<std::pair<std::string, std::string>>{
             {"c:\\veldar32\\scheduler\\zendpost\\ORD17.ACT", "ORD17"},
             {"c:\\dir.x\\REQ.2024.ACT", "REQ"},
             {"/tmp/zendpost.cmd/ORD18.ACT", "ORD18"}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(LeesOpdrachtItem(lines, "A", file, 0, props_)->itemnaam, stem);
    }
}

// ---- format errors -------------------------------------------------------------------

TEST_F(CommandFileReader, FormatErrors)
{
    struct Case {
        const char* what;
        std::string text;
        std::int32_t error;
    };
    // A line without = inside a section that is read, a ; comment included, gives 5. A number
    // outside 16 bits gives 6, also after rounding (32767.5 becomes 32768), as does one too long
    // to read. Lines outside the sections read are not looked at, so the last case has no error.
    const std::vector<Case> cases = {
        {"comment line in the header", CrLf({"[OPDRACHT]", "; written by ORDERS", "ID=1"}), 5},
        {"line without = in the items list", CrLf({"[OPDRACHT]", "[ITEMS]", "SEND1"}), 5},
        {"line without = in an item", CrLf({"[OPDRACHT]", "[ITEMS]", "ITEM1=A", "[A]", "OPDRACHT SEND_MAIL"}), 5},
        {"header POGINGEN beyond 16 bits", CrLf({"[OPDRACHT]", "POGINGEN=40000"}), 6},
        {"header POGINGEN below 16 bits", CrLf({"[OPDRACHT]", "POGINGEN=-32769"}), 6},
        {"item POGINGEN rounding beyond 16 bits", CrLf({"[OPDRACHT]", "[ITEMS]", "ITEM1=A", "[A]", "POGINGEN=32767.5"}), 6},
        {"item SECURE beyond 16 bits", CrLf({"[OPDRACHT]", "[ITEMS]", "ITEM1=A", "[A]", "SECURE=-32769"}), 6},
        {"a number of 400 digits", CrLf({"[OPDRACHT]", "[ITEMS]", "ITEM1=A", "[A]", "POGINGEN=" + std::string(400, '9')}), 6},
        {"no error: comment outside the sections read", CrLf({"; note", "[OPDRACHT]", "[OTHER]", "free text", "[ITEMS]"}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = Lines(c.text);
        // The file is read as a whole: the header first, then each listed item in turn, with the
        // header's POGINGEN passed as the item default.
        EXPECT_EQ(ErrorNumberOf([&] {
                      const auto h = LeesOpdrachtHeader(lines, props_);
                      for (const auto& name : LeesOpdrachtItems(lines))
                          LeesOpdrachtItem(lines, name, "REQ.ACT", h ? h->pogingen : 0, props_);
                  }),
                  c.error);
    }
}

TEST_F(CommandFileReader, FormatErrorCarriesTheInvalidArgumentText)
{
    try {
        // A line without = raises the invalid-call error, carrying that error's standard text.
        LeesOpdrachtHeader(Lines(CrLf({"[OPDRACHT]", "garbage"})), props_);
        FAIL() << "no error";
    } catch (const veldar::RunError& e) {
        EXPECT_EQ(e.number(), veldar::kErrInvalidCall);
        EXPECT_EQ(e.description(), "Invalid procedure call or argument");
    }
}

// Whatever the bytes, reading ends in records or in one of the two read errors.
TEST_F(CommandFileReader, MalformedFilesNeverCrash)
{
    // The text holds NUL bytes, so its length comes from sizeof minus the closing NUL rather than
    // from the first NUL.
    static const char kZeros[] = "[OPDRACHT]\0\r\nID=\0\xff\r\n[ITEMS]\r\nITEM1=\x01\r\n[\x01]\r\nPOGINGEN=\xff";
    std::vector<std::string> texts = {
        std::string(kZeros, sizeof kZeros - 1),
        "[", "[[[[", "=\r\n[OPDRACHT]\r\n=\r\n==\r\n", "[ITEMS]\r\nA=[\r\n[[]\r\nX=1",
        "[ITEMS]\r\nI=A\r\nJ=A\r\n[A]\r\nVANAF_DATUM=-\r\nHERHAAL_START=99999999999999\r\nLIMIET=00000000000000",
        "[OPDRACHT]\r\nLIMIET=99999999999999\r\nTERUGMELDING=..\\..\\..\\..\\..\\..\\X\r\n",
        "\r\r\r\n\n\n[OPDRACHT]\r\r",
    };
    std::string all;
    // all holds each byte value once. The item name below drops the NUL at its start.
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    texts.push_back("[OPDRACHT]\r\nOMSCHRIJVING=" + all + "\r\n[ITEMS]\r\nITEM1=" + all.substr(1));
    for (const auto& text : texts) {
        const auto lines = Lines(text);
        // A RunError with another number, or any other exception, fails the test. Only errors 5
        // and 6 are allowed.
        EXPECT_NO_THROW({
            try {
                const auto h = LeesOpdrachtHeader(lines, props_);
                for (const auto& name : LeesOpdrachtItems(lines))
                    LeesOpdrachtItem(lines, name, "X.ACT", h ? h->pogingen : 0, props_);
            } catch (const veldar::RunError& e) {
                EXPECT_TRUE(e.number() == 5 || e.number() == 6) << e.number();
            }
        });
    }
}

} // namespace
