/*
 * Holds the two records read from one command file, one header and one item per entry, by value in
 * the request list, and the number codes their coded fields take. Text fields that may never be
 * given are std::optional; the numeric and coded fields always carry a value, their defaults when
 * the file sets none.
 */
#pragma once
// The two records of one command file, held by value in the request list, and the codes
// of their coded fields.

#include "DateTime.h"
#include "ResultCodes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zendpost {

// Each value is a different single bit. OpdrachtItem::opdracht starts at OpdrTypes{0}, which
// matches no name here.
enum class OpdrTypes : std::int32_t {
    check = 1,
    oogstweb = 2,
    ophalen = 4,
    Recv_ftp = 8,
    Recv_http = 16,
    Recv_mail = 32,
    Send_ftp = 64,
    Send_mail = 128,
    Send_sms = 256,
    versturen = 512,
    sms = 1024,
};

// The request types on offer.
enum class OpdrTypeBeschikbaar : std::int32_t {
    // Each name carries the same number it has in OpdrTypes, so a value can be compared across the
    // two by its number.
    ophalen = 4,
    Recv_ftp = 8,
    Recv_http = 16,
    Recv_mail = 32,
    Send_ftp = 64,
    Send_mail = 128,
    Send_sms = 256,
    versturen = 512,
    sms = 1024,
};

// The retired request types.
enum class OpdrTypeVerlopen : std::int32_t {
    // ophalen, versturen and sms also appear in OpdrTypeBeschikbaar, so one type can be in both
    // lists; check and oogstweb appear only here.
    check = 1,
    oogstweb = 2,
    ophalen = 4,
    versturen = 512,
    sms = 1024,
};

// Single-bit values like OpdrTypes; OpdrachtItem::actie starts at RecvAct{0}, which names none of
// them.
enum class RecvAct : std::int32_t {
    Opslaan = 1,
    EML_Oplaan = 2,
    Afdrukken = 4,
    melding = 8,
    Execute = 16,
    onderwerp = 32,
};

enum class RecvCriterium : std::int32_t {
    cAnd = 0,
    cOr = 1,
};

enum class SendMailType : std::int32_t {
    Standaard = 0,
    EAB = 1,
    HTML = 2,
};

enum class SendRecvVerwijder : std::int32_t {
    Bewaar = 0,
    verwijder = 1,
};

enum class OpdrHerhaal : std::int32_t {
    hStart = 0,
    hEdit = 1,
    hStop = 2,
};

enum class RecvNieuwste : std::int32_t {
    Nee = 0,
    Ja = 1,
};

enum class MailZip : std::int32_t {
    Nee = 0,
    Ja = 1,
};

enum class FtpLogin : std::int32_t {
    Nee = 0,
    Ja = 1,
};

// Three-valued, unlike the Nee/Ja pairs above: Overslaan is a third answer.
enum class OpdrOverschrijven : std::int32_t {
    Nee = 0,
    Ja = 1,
    Overslaan = 2,
};

// Plain strings, not optional: every header field has a value, empty when the file gives none.
struct OpdrachtHeader {
    std::string omschrijving;
    std::string ID;
    std::string van;
    std::string aan;
    std::string terugmelding;
    // The header starts at 0 tries, while an item starts at 3.
    std::int16_t pogingen = 0;
    veldar::DateTime limiet;       // zero: no deadline
    bool lezen_gereed = false;     // all items are queued
};

// A text field without a value (std::nullopt) was never given one and is left out of the
// result file; an empty text is written.
struct OpdrachtItem {
    std::string itemnaam;
    RecvAct actie = RecvAct{0};
    std::optional<std::string> adres;
    std::optional<std::string> applicatie;
    std::optional<std::string> bestand;
    std::optional<std::string> bestanden;   // files produced, each followed by ";"
    std::optional<std::string> bestandsnaam;
    std::optional<std::string> body;
    std::optional<std::string> compoort;
    RecvCriterium criterium = RecvCriterium::cAnd;
    std::optional<std::string> dailstring;
    std::optional<std::string> email_adres;
    std::optional<std::string> email_afzender;
    std::optional<std::string> ftp_loc;
    OpdrHerhaal herhaal_actie = OpdrHerhaal::hStart;
    std::optional<std::string> herhaal_id;
    std::optional<std::string> herhaal_int;
    veldar::DateTime herhaal_start;
    std::optional<std::string> ID;
    std::optional<std::string> initstring;
    // Starts at -1, outside the 0 and up that a read value gives.
    std::int16_t lan = -1;
    std::optional<std::string> locatie;
    std::optional<std::string> login_req;
    std::optional<std::string> melding;
    RecvNieuwste nieuwste = RecvNieuwste::Nee;
    std::optional<std::string> omschrijving;
    std::optional<std::string> onderwerp;
    std::optional<std::string> ontvanger;
    OpdrTypes opdracht = OpdrTypes{0};
    OpdrOverschrijven overschrijven = OpdrOverschrijven::Nee;
    std::optional<std::string> Password;
    // pogingen is the number of tries allowed; result_pog starts at 0 and is kept apart from it.
    std::int16_t pogingen = 3;
    std::optional<std::string> resetstring;
    std::int16_t result_pog = 0;
    // An item counts as without error until a result is set.
    AllErrors resultaat = AllErrors::AllClear;
    std::optional<std::string> ServerName;
    std::optional<std::string> sms_centrale;
    std::optional<std::string> terugmelding;
    SendMailType type = SendMailType::Standaard;
    std::optional<std::string> UserName;
    std::optional<std::string> verbinding;
    SendRecvVerwijder verwijder = SendRecvVerwijder::Bewaar;
    MailZip unzip = MailZip::Nee;
    std::optional<std::string> zender;
    MailZip zip = MailZip::Nee;
    std::optional<std::string> zipfile;
    std::optional<std::string> zip_pass;
    // A plain string with a default, so unlike the optional texts it is never left out.
    std::string vanaf_datum = "19000101";
    bool email_apart = false;
    std::optional<std::string> email_reply;
    std::int16_t ftp_pasv = 0;
    std::int16_t secure = 0;
    std::optional<std::string> BCC;
    // Copy recipients of a mail (key CC), written back after BCC.
    std::optional<std::string> CC;
};

} // namespace zendpost
