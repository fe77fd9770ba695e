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
        <translatorcomment>Not translated: the line is also written to the log file, whose texts are fixed.</translatorcomment><translation type="unfinished" />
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
    <name>proc_found</name>
    <message>
        <source>File Found: </source>
        <translatorcomment>Not translated: the line is also written to the log file, whose texts are fixed.</translatorcomment><translation type="unfinished" />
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
    <name>tray_hide</name>
    <message>
        <source>Hide</source>
        <translation>Verbergen</translation>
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
        <source>Sender's name</source>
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
        <source>SMTP security:</source>
        <translation>SMTP-beveiliging:</translation>
    </message>
    <message>
        <source>POP3 security:</source>
        <translation>POP3-beveiliging:</translation>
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
        <source>SFTP host key (SHA256):</source>
        <translation>SFTP-hostsleutel (SHA256):</translation>
    </message>
    <message>
        <source>SFTP key file:</source>
        <translation>SFTP-sleutelbestand:</translation>
    </message>
    <message>
        <source>TLS peers are always verified against the system's certificates.</source>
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
</context>
</TS>
