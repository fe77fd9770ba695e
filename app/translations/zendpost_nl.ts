<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl_NL">
<context>
    <name>GETDIR</name>
    <message>
        <source>Select directory</source>
        <translation>Kies een map</translation>
    </message>
</context>
<context>
    <name>PROGRES1</name>
    <message>
        <source>Message </source>
        <translation>Bericht </translation>
    </message>
</context>
<context>
    <name>PROGRES2</name>
    <message>
        <source>Header: </source>
        <translation>Kop: </translation>
    </message>
</context>
<context>
    <name>PROGRES3</name>
    <message>
        <source>Verstuur: </source>
        <translation>Verstuur: </translation>
    </message>
</context>
<context>
    <name>STOPSERV</name>
    <message>
        <source>Stopping services... please wait</source>
        <translatorcomment>Not translated: the line is also written to the log file, whose texts are fixed.</translatorcomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>app_rev</name>
    <message>
        <source>rev.</source>
        <translation>rev.</translation>
    </message>
</context>
<context>
    <name>app_ver</name>
    <message>
        <source>Version</source>
        <translation>Versie</translation>
    </message>
</context>
<context>
    <name>close_text</name>
    <message>
        <source>All background processing will be stopped!</source>
        <translation>Alle verwerking op de achtergrond wordt gestopt!</translation>
    </message>
</context>
<context>
    <name>close_title</name>
    <message>
        <source>Close Zendpost?</source>
        <translation>Zendpost afsluiten?</translation>
    </message>
</context>
<context>
    <name>dir_missing</name>
    <message>
        <source>Command folder not found: </source>
        <translation>Map met opdrachtbestanden niet gevonden: </translation>
    </message>
</context>
<context>
    <name>first_start</name>
    <message>
        <source>Zendpost is not set up yet: fill in the mail server and the sender&apos;s address (Account), check the command folder (Actions), then press OK.</source>
        <translation>Zendpost is nog niet ingesteld: vul de mailserver en het adres van de afzender in (Account), controleer de map met opdrachtbestanden (Acties) en kies OK.</translation>
    </message>
</context>
<context>
    <name>lbl_act</name>
    <message>
        <source>Activities</source>
        <translation>Activiteiten</translation>
    </message>
</context>
<context>
    <name>lbl_det</name>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
</context>
<context>
    <name>notice_failed</name>
    <message>
        <source>Zendpost: a request failed</source>
        <translation>Zendpost: een opdracht is mislukt</translation>
    </message>
</context>
<context>
    <name>proc_found</name>
    <message>
        <source>File Found: </source>
        <translatorcomment>Not translated: the line is also written to the log file, whose texts are fixed.</translatorcomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>tlbr_help</name>
    <message>
        <source>view help</source>
        <translation>help bekijken</translation>
    </message>
</context>
<context>
    <name>tlbr_log</name>
    <message>
        <source>view logging</source>
        <translation>logbestanden bekijken</translation>
    </message>
</context>
<context>
    <name>tlbr_pause</name>
    <message>
        <source>pause processing</source>
        <translation>verwerking onderbreken</translation>
    </message>
</context>
<context>
    <name>tlbr_props</name>
    <message>
        <source>edit properties</source>
        <translation>instellingen wijzigen</translation>
    </message>
</context>
<context>
    <name>tlbr_start</name>
    <message>
        <source>(re)start processing</source>
        <translation>verwerking (her)starten</translation>
    </message>
</context>
<context>
    <name>tray_autostart</name>
    <message>
        <source>Start with the session</source>
        <translation>Starten bij aanmelden</translation>
    </message>
</context>
<context>
    <name>tray_failed</name>
    <message>
        <source>Failed since the window was last opened: %1</source>
        <translation>Mislukt sinds het venster het laatst open was: %1</translation>
    </message>
</context>
<context>
    <name>tray_hide</name>
    <message>
        <source>Hide</source>
        <translation>Verbergen</translation>
    </message>
</context>
<context>
    <name>tray_idle</name>
    <message>
        <source>Zendpost: nothing to do</source>
        <translation>Zendpost: niets te doen</translation>
    </message>
</context>
<context>
    <name>tray_log</name>
    <message>
        <source>Sent &amp;&amp; received messages…</source>
        <translation>Verzonden &amp;&amp; ontvangen berichten…</translation>
    </message>
</context>
<context>
    <name>tray_pause</name>
    <message>
        <source>Pause</source>
        <translation>Onderbreken</translation>
    </message>
</context>
<context>
    <name>tray_quit</name>
    <message>
        <source>Quit</source>
        <translation>Afsluiten</translation>
    </message>
</context>
<context>
    <name>tray_settings</name>
    <message>
        <source>Settings…</source>
        <translation>Instellingen…</translation>
    </message>
</context>
<context>
    <name>tray_show</name>
    <message>
        <source>Show</source>
        <translation>Tonen</translation>
    </message>
</context>
<context>
    <name>tray_start</name>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
</context>
<context>
    <name>tray_waiting</name>
    <message>
        <source>Zendpost: %1 waiting</source>
        <translation>Zendpost: %1 wachtend</translation>
    </message>
</context>
<context>
    <name>tray_working</name>
    <message>
        <source>Zendpost: working, %1 waiting</source>
        <translation>Zendpost: bezig, %1 wachtend</translation>
    </message>
</context>
<context>
    <name>zendpost::ConnectionTest</name>
    <message>
        <source>No answer within %1 s: the test was ended.</source>
        <translation>Geen antwoord binnen %1 s: de test is beëindigd.</translation>
    </message>
    <message>
        <source>Test cancelled.</source>
        <translation>Test afgebroken.</translation>
    </message>
    <message>
        <source>Running the password command…</source>
        <translation>Het wachtwoordcommando loopt…</translation>
    </message>
    <message>
        <source>Logging on to %1…</source>
        <translation>Aanmelden bij %1…</translation>
    </message>
    <message>
        <source>1 message</source>
        <translation>1 bericht</translation>
    </message>
    <message>
        <source>%1 messages</source>
        <translation>%1 berichten</translation>
    </message>
    <message>
        <source>Logged on to %1: folder %2 holds %3.</source>
        <translation>Aangemeld bij %1: map %2 bevat %3.</translation>
    </message>
    <message>
        <source>Logged on to %1: the mailbox holds %2.</source>
        <translation>Aangemeld bij %1: de mailbox bevat %2.</translation>
    </message>
    <message>
        <source>There is no e-mail address to send the test message to.</source>
        <translation>Er is geen e-mailadres om het testbericht naartoe te sturen.</translation>
    </message>
    <message>
        <source>This message was sent by the connection test in Zendpost&apos;s settings.</source>
        <translation>Dit bericht is verstuurd door de verbindingstest in de instellingen van Zendpost.</translation>
    </message>
    <message>
        <source>Sending a test message to %1…</source>
        <translation>Testbericht versturen naar %1…</translation>
    </message>
    <message>
        <source>Logged on to %1.</source>
        <translation>Aangemeld bij %1.</translation>
    </message>
    <message>
        <source>Logged on to %1 and sent a test message to %2.</source>
        <translation>Aangemeld bij %1 en een testbericht verstuurd naar %2.</translation>
    </message>
    <message>
        <source>Log-on to %1 failed: %2</source>
        <translation>Aanmelden bij %1 mislukt: %2</translation>
    </message>
</context>
<context>
    <name>zendpost::frmLog</name>
    <message>
        <source>Action</source>
        <translation>Actie</translation>
    </message>
    <message>
        <source>Message From</source>
        <translation>Bericht van</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Onderwerp</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Verzonden</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Ontvangen</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Aan</translation>
    </message>
    <message>
        <source>Sent &amp; received messages</source>
        <translation>Verzonden &amp; ontvangen berichten</translation>
    </message>
</context>
<context>
    <name>zendpost::frmOptions</name>
    <message>
        <source>None</source>
        <translation>Geen</translation>
    </message>
    <message>
        <source>TLS (implicit)</source>
        <translation>TLS (direct)</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Instellingen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuleren</translation>
    </message>
    <message>
        <source>Use non-standard port:</source>
        <translation>Afwijkende poort gebruiken:</translation>
    </message>
    <message>
        <source>SMTP Login</source>
        <translation>SMTP-aanmelding</translation>
    </message>
    <message>
        <source> Separate messages</source>
        <translation> Aparte berichten</translation>
    </message>
    <message>
        <source>Sender&apos;s name</source>
        <translation>Naam afzender</translation>
    </message>
    <message>
        <source>E-mail address</source>
        <translation>E-mailadres</translation>
    </message>
    <message>
        <source>Reply address</source>
        <translation>Antwoordadres</translation>
    </message>
    <message>
        <source>SMTP Host</source>
        <translation>SMTP-server</translation>
    </message>
    <message>
        <source>Servername</source>
        <translation>Servernaam</translation>
    </message>
    <message>
        <source>SMTP username</source>
        <translation>SMTP-gebruikersnaam</translation>
    </message>
    <message>
        <source>SMTP password</source>
        <translation>SMTP-wachtwoord</translation>
    </message>
    <message>
        <source>POP3 Host</source>
        <translation>POP3-server</translation>
    </message>
    <message>
        <source>POP3 username</source>
        <translation>POP3-gebruikersnaam</translation>
    </message>
    <message>
        <source>POP3 password</source>
        <translation>POP3-wachtwoord</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Connect using LAN</source>
        <translation>Verbinden via LAN</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normaal</translation>
    </message>
    <message>
        <source>Long</source>
        <translation>Lang</translation>
    </message>
    <message>
        <source>Dail-up connection:</source>
        <translation>Inbelverbinding:</translation>
    </message>
    <message>
        <source>Timeouts:</source>
        <translation>Wachttijden:</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netwerk</translation>
    </message>
    <message>
        <source>Directory for command files:</source>
        <translation>Map voor stuurbestanden:</translation>
    </message>
    <message>
        <source>Extended logging:</source>
        <translation>Uitgebreide logging:</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Acties</translation>
    </message>
    <message>
        <source>- Disabled -</source>
        <translation>- Uitgeschakeld -</translation>
    </message>
    <message>
        <source>Service:</source>
        <translation>Dienst:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Poort:</translation>
    </message>
    <message>
        <source>Server phone number:</source>
        <translation>Telefoonnummer server:</translation>
    </message>
    <message>
        <source>GSM modem (AT commands)</source>
        <translation>GSM-modem (AT-commando&apos;s)</translation>
    </message>
    <message>
        <source>SIM PIN:</source>
        <translation>Pincode simkaart:</translation>
    </message>
    <message>
        <source>Text Messages</source>
        <translation>Sms-berichten</translation>
    </message>
    <message>
        <source>Traditional (old peers)</source>
        <translation>Traditioneel (oude tegenpartijen)</translation>
    </message>
    <message>
        <source>system certificates only</source>
        <translation>alleen systeemcertificaten</translation>
    </message>
    <message>
        <source>Extra CA file:</source>
        <translation>Extra CA-bestand:</translation>
    </message>
    <message>
        <source>Zip encryption:</source>
        <translation>Zip-versleuteling:</translation>
    </message>
    <message>
        <source>Password scramble key:</source>
        <translation>Sleutel voor wachtwoorden:</translation>
    </message>
    <message>
        <source>from ~/.ssh/known_hosts</source>
        <translation>uit ~/.ssh/known_hosts</translation>
    </message>
    <message>
        <source>log on with the password</source>
        <translation>aanmelden met het wachtwoord</translation>
    </message>
    <message>
        <source>TLS peers are always verified against the system&apos;s certificates.</source>
        <translation>TLS-tegenpartijen worden altijd gecontroleerd tegen de certificaten van het systeem.</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Beveiliging</translation>
    </message>
    <message>
        <source>CA certificates</source>
        <translation>CA-certificaten</translation>
    </message>
    <message>
        <source>Certificates (*.pem *.crt);;All files (*)</source>
        <translation>Certificaten (*.pem *.crt);;Alle bestanden (*)</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Wachtwoord</translation>
    </message>
    <message>
        <source>Password from a command</source>
        <translation>Wachtwoord uit een commando</translation>
    </message>
    <message>
        <source>OAuth2 token (XOAUTH2)</source>
        <translation>OAuth2-token (XOAUTH2)</translation>
    </message>
    <message>
        <source>OAuth2 token (OAUTHBEARER)</source>
        <translation>OAuth2-token (OAUTHBEARER)</translation>
    </message>
    <message>
        <source>e.g. secret-tool lookup service zendpost user %1</source>
        <translation>bijv. secret-tool lookup service zendpost user %1</translation>
    </message>
    <message>
        <source>prints the access token</source>
        <translation>drukt het toegangstoken af</translation>
    </message>
    <message>
        <source>Log-on:</source>
        <translation>Aanmelden:</translation>
    </message>
    <message>
        <source>Password command:</source>
        <translation>Wachtwoordcommando:</translation>
    </message>
    <message>
        <source>Token command:</source>
        <translation>Tokencommando:</translation>
    </message>
    <message>
        <source>Security:</source>
        <translation>Beveiliging:</translation>
    </message>
    <message>
        <source>and send a test message to the e-mail address</source>
        <translation>en een testbericht naar het e-mailadres sturen</translation>
    </message>
    <message>
        <source>Test sending</source>
        <translation>Verzenden testen</translation>
    </message>
    <message>
        <source>none: handled messages are deleted</source>
        <translation>geen: afgehandelde berichten worden verwijderd</translation>
    </message>
    <message>
        <source>Protocol:</source>
        <translation>Protocol:</translation>
    </message>
    <message>
        <source>IMAP folder:</source>
        <translation>IMAP-map:</translation>
    </message>
    <message>
        <source>Move handled messages to:</source>
        <translation>Afgehandelde berichten naar:</translation>
    </message>
    <message>
        <source>Test receiving</source>
        <translation>Ontvangen testen</translation>
    </message>
    <message>
        <source>Receiving</source>
        <translation>Ontvangen</translation>
    </message>
    <message>
        <source>none: the only agent on this folder</source>
        <translation>geen: de enige agent op deze map</translation>
    </message>
    <message>
        <source>Desktop notification</source>
        <translation>Bureaubladmelding</translation>
    </message>
    <message>
        <source>Message of the tray icon</source>
        <translation>Bericht van het systeemvakpictogram</translation>
    </message>
    <message>
        <source>Agent name:</source>
        <translation>Naam agent:</translation>
    </message>
    <message>
        <source>A failed request is shown by:</source>
        <translation>Een mislukte opdracht melden met:</translation>
    </message>
    <message>
        <source>The best the server offers</source>
        <translation>Het beste dat de server biedt</translation>
    </message>
    <message>
        <source>Mechanism:</source>
        <translation>Mechanisme:</translation>
    </message>
    <message>
        <source>Messages per session:</source>
        <translation>Berichten per sessie:</translation>
    </message>
    <message>
        <source>Keep an unused session:</source>
        <translation>Ongebruikte sessie openhouden:</translation>
    </message>
    <message>
        <source>close at once</source>
        <translation>direct sluiten</translation>
    </message>
    <message>
        <source>Sessions</source>
        <translation>Sessies</translation>
    </message>
    <message>
        <source>Most parts per message:</source>
        <translation>Hoogste aantal delen per bericht:</translation>
    </message>
    <message>
        <source>Largest unpacked archive:</source>
        <translation>Grootste uitgepakte archief:</translation>
    </message>
    <message>
        <source>SFTP</source>
        <translation>SFTP</translation>
    </message>
    <message>
        <source>Host key (SHA256):</source>
        <translation>Hostsleutel (SHA256):</translation>
    </message>
    <message>
        <source>Key file:</source>
        <translation>Sleutelbestand:</translation>
    </message>
    <message>
        <source>host or host:port</source>
        <translation>host of host:poort</translation>
    </message>
    <message>
        <source>none: anonymous</source>
        <translation>geen: anoniem</translation>
    </message>
    <message>
        <source>FTPS (AUTH TLS)</source>
        <translation>FTPS (AUTH TLS)</translation>
    </message>
    <message>
        <source>FTPS (implicit TLS)</source>
        <translation>FTPS (directe TLS)</translation>
    </message>
    <message>
        <source>Trust this host key</source>
        <translation>Deze hostsleutel vertrouwen</translation>
    </message>
    <message>
        <source>Try a server</source>
        <translation>Een server proberen</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Gebruikersnaam:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Wachtwoord:</translation>
    </message>
    <message>
        <source>Test log-on</source>
        <translation>Aanmelden testen</translation>
    </message>
    <message>
        <source>File Transfer</source>
        <translation>Bestandsoverdracht</translation>
    </message>
    <message>
        <source>IMAP Host</source>
        <translation>IMAP-server</translation>
    </message>
    <message>
        <source>IMAP username</source>
        <translation>IMAP-gebruikersnaam</translation>
    </message>
    <message>
        <source>IMAP password</source>
        <translation>IMAP-wachtwoord</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 0 to 65535.</source>
        <translation>De poort &quot;%1&quot; is geen getal van 0 tot 65535.</translation>
    </message>
    <message>
        <source>The settings cannot be tried as they stand.</source>
        <translation>De instellingen kunnen zo niet geprobeerd worden.</translation>
    </message>
    <message>
        <source>Cancel test</source>
        <translation>Test afbreken</translation>
    </message>
    <message>
        <source>Testing…</source>
        <translation>Bezig met testen…</translation>
    </message>
    <message>
        <source>Host key: %1</source>
        <translation>Hostsleutel: %1</translation>
    </message>
</context>
</TS>
