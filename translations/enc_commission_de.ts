<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>commission</name>
    <message>
        <source>answers</source>
        <translation>Antwort</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>fault</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>serial</source>
        <translation>Seriennr.</translation>
    </message>
    <message>
        <source>steps</source>
        <translation>Schritte</translation>
    </message>
    <message>
        <source>revolutions</source>
        <translation>Umdrehungen</translation>
    </message>
    <message>
        <source>direction</source>
        <translation>Drehrichtung</translation>
    </message>
    <message>
        <source>left</source>
        <translation>links</translation>
    </message>
    <message>
        <source>right</source>
        <translation>rechts</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>keine Antwort</translation>
    </message>
    <message>
        <source>zero_shift</source>
        <translation>Nullpunktverschiebung</translation>
    </message>
    <message>
        <source>preset</source>
        <translation>Preset</translation>
    </message>
    <message>
        <source>preset_flag</source>
        <translation>Preset-Merker</translation>
    </message>
    <message>
        <source>not run</source>
        <translation>nicht ausgeführt</translation>
    </message>
    <message>
        <source>encoder %1: send %2</source>
        <translation>Encoder %1: sende %2</translation>
    </message>
    <message>
        <source>wait %1 ms</source>
        <translation>warte %1 ms</translation>
    </message>
    <message>
        <source>encoder %1: send %2 (release)</source>
        <translation>Encoder %1: sende %2 (Freigabe)</translation>
    </message>
    <message>
        <source>wait %1 ms (take-over)</source>
        <translation>warte %1 ms (Übernahme)</translation>
    </message>
    <message>
        <source>encoder %1: read back and verify</source>
        <translation>Encoder %1: zurücklesen und prüfen</translation>
    </message>
    <message>
        <source>starting the bus</source>
        <translation>starte den Bus</translation>
    </message>
    <message>
        <source>not parametrized: the bus did not start</source>
        <translation>nicht parametriert: der Bus ist nicht angelaufen</translation>
    </message>
    <message>
        <source>bus</source>
        <translation>Bus</translation>
    </message>
    <message>
        <source>started</source>
        <translation>angelaufen</translation>
    </message>
    <message>
        <source>unknown key</source>
        <translation>unbekannter Schlüssel</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <source>must be true or false</source>
        <translation>muss true oder false sein</translation>
    </message>
    <message>
        <source>must be a number from %1 to %2</source>
        <translation>muss eine Zahl von %1 bis %2 sein</translation>
    </message>
    <message>
        <source>must be a list</source>
        <translation>muss eine Liste sein</translation>
    </message>
    <message>
        <source>must be a list of tables ([[%1]])</source>
        <translation>muss eine Liste von Tabellen sein ([[%1]])</translation>
    </message>
    <message>
        <source>must be a whole number from %1 to %2</source>
        <translation>muss eine ganze Zahl von %1 bis %2 sein</translation>
    </message>
    <message>
        <source>must be a text</source>
        <translation>muss ein Text sein</translation>
    </message>
    <message>
        <source>must be a table</source>
        <translation>muss eine Tabelle sein</translation>
    </message>
    <message>
        <source>%1 is below first (%2)</source>
        <translation>%1 liegt unter first (%2)</translation>
    </message>
    <message>
        <source>must be &quot;right&quot; or &quot;left&quot;</source>
        <translation>muss &quot;right&quot; oder &quot;left&quot; sein</translation>
    </message>
    <message>
        <source>must be one of %1</source>
        <translation>muss eines von %1 sein</translation>
    </message>
    <message>
        <source>cannot stand beside resolution (the preset sets it)</source>
        <translation>kann nicht neben resolution stehen (die Vorgabe setzt es)</translation>
    </message>
    <message>
        <source>must be a list, one serial number per encoder</source>
        <translation>muss eine Liste sein, eine Seriennummer je Encoder</translation>
    </message>
    <message>
        <source>has %1 entries for %2 encoders</source>
        <translation>hat %1 Einträge für %2 Encoder</translation>
    </message>
    <message>
        <source>encoder %1 is in an earlier range too</source>
        <translation>Encoder %1 steht auch in einem früheren Bereich</translation>
    </message>
    <message>
        <source>no [[range]] entries</source>
        <translation>keine [[range]]-Einträge</translation>
    </message>
    <message>
        <source>must be a whole number from %1 to %2, not %3</source>
        <translation>muss eine ganze Zahl von %1 bis %2 sein, nicht %3</translation>
    </message>
    <message>
        <source>steps x revolutions = %1 is beyond 2^25 (33554432)</source>
        <translation>Schritte x Umdrehungen = %1 liegt über 2^25 (33554432)</translation>
    </message>
    <message>
        <source>%1 is not below the position count %2</source>
        <translation>%1 liegt nicht unter der Zahl der Positionen %2</translation>
    </message>
    <message>
        <source>while reading %1</source>
        <translation>beim Lesen von %1</translation>
    </message>
    <message>
        <source>software_version</source>
        <translation>Softwarestand</translation>
    </message>
    <message>
        <source>operating_time</source>
        <translation>Betriebszeit</translation>
    </message>
    <message>
        <source>after the read-outs</source>
        <translation>nach dem Auslesen</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>unterbrochen</translation>
    </message>
    <message>
        <source>not started</source>
        <translation>nicht begonnen</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>passed</source>
        <translation>bestanden</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>nicht bestanden</translation>
    </message>
    <message>
        <source>its content does not match its SHA-256</source>
        <translation>sein Inhalt passt nicht zu seinem SHA-256</translation>
    </message>
    <message>
        <source>the SHA-256 of %1 is missing</source>
        <translation>der SHA-256 von %1 fehlt</translation>
    </message>
    <message>
        <source>%1 is missing beside it</source>
        <translation>%1 fehlt daneben</translation>
    </message>
    <message>
        <source>%1 does not match its SHA-256</source>
        <translation>%1 passt nicht zu seinem SHA-256</translation>
    </message>
    <message>
        <source>it names a key but carries no signature</source>
        <translation>er nennt einen Schlüssel, trägt aber keine Signatur</translation>
    </message>
    <message>
        <source>its signature does not match its content</source>
        <translation>seine Signatur passt nicht zu seinem Inhalt</translation>
    </message>
    <message>
        <source>expected %1, measured %2</source>
        <translation>erwartet %1, gemessen %2</translation>
    </message>
    <message>
        <source>Commissioning report: %1</source>
        <translation>Inbetriebnahmebericht: %1</translation>
    </message>
    <message>
        <source>Commissioning report</source>
        <translation>Inbetriebnahmebericht</translation>
    </message>
    <message>
        <source>Result: %1 (%2 of %3 encoders passed)</source>
        <translation>Ergebnis: %1 (%2 von %3 Encodern bestanden)</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Befehl</translation>
    </message>
    <message>
        <source>Plan or snapshot</source>
        <translation>Plan oder Abbild</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Bearbeiter</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>Begonnen</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Beendet</translation>
    </message>
    <message>
        <source>Baud rate</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>Tool</source>
        <translation>Werkzeug</translation>
    </message>
    <message>
        <source>Signed with the key</source>
        <translation>Signiert mit dem Schlüssel</translation>
    </message>
    <message>
        <source>Signature</source>
        <translation>Signatur</translation>
    </message>
    <message>
        <source>Run interrupted</source>
        <translation>Lauf unterbrochen</translation>
    </message>
    <message>
        <source>by %1 at encoder %2, %3</source>
        <translation>durch %1 bei Encoder %2, %3</translation>
    </message>
    <message>
        <source>Bus start failed</source>
        <translation>Busstart fehlgeschlagen</translation>
    </message>
    <message>
        <source>Run stopped</source>
        <translation>Lauf abgebrochen</translation>
    </message>
    <message>
        <source>%1 at encoder %2, %3</source>
        <translation>%1 bei Encoder %2, %3</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Übersicht</translation>
    </message>
    <message>
        <source>Encoder</source>
        <translation>Encoder</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Checks</source>
        <translation>Prüfungen</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>(expected %1)</source>
        <translation>(erwartet %1)</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Prüfung</translation>
    </message>
    <message>
        <source>Expected</source>
        <translation>Erwartet</translation>
    </message>
    <message>
        <source>Measured</source>
        <translation>Gemessen</translation>
    </message>
    <message>
        <source>pass</source>
        <translation>bestanden</translation>
    </message>
    <message>
        <source>fail</source>
        <translation>nicht bestanden</translation>
    </message>
    <message>
        <source>the folder cannot be made: %1</source>
        <translation>der Ordner kann nicht angelegt werden: %1</translation>
    </message>
    <message>
        <source>no random bytes from the kernel: %1</source>
        <translation>keine Zufallsbytes vom Kernel: %1</translation>
    </message>
    <message>
        <source>a key is there already; it is not overwritten</source>
        <translation>dort liegt schon ein Schlüssel; er wird nicht überschrieben</translation>
    </message>
    <message>
        <source>the private key is not a regular file</source>
        <translation>der private Schlüssel ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>the private key belongs to another user</source>
        <translation>der private Schlüssel gehört einem anderen Benutzer</translation>
    </message>
    <message>
        <source>the private key may be read or written by others (make it mode 0600)</source>
        <translation>der private Schlüssel darf von anderen gelesen oder geschrieben werden (Modus 0600 setzen)</translation>
    </message>
    <message>
        <source>the private key: %1</source>
        <translation>der private Schlüssel: %1</translation>
    </message>
    <message>
        <source>the private key is not 64 hexadecimal digits</source>
        <translation>der private Schlüssel besteht nicht aus 64 Hexadezimalziffern</translation>
    </message>
    <message>
        <source>the trusted key: %1</source>
        <translation>der vertraute Schlüssel: %1</translation>
    </message>
    <message>
        <source>not a public key (64 hexadecimal digits)</source>
        <translation>kein öffentlicher Schlüssel (64 Hexadezimalziffern)</translation>
    </message>
    <message>
        <source>not a snapshot (%1)</source>
        <translation>kein Abbild (%1)</translation>
    </message>
    <message>
        <source>--first %1 is above --last %2</source>
        <translation>--first %1 liegt über --last %2</translation>
    </message>
    <message>
        <source>--topic-prefix and --credentials need --broker</source>
        <translation>--topic-prefix und --credentials brauchen --broker</translation>
    </message>
    <message>
        <source>giving up: %1</source>
        <translation>gebe auf: %1</translation>
    </message>
    <message>
        <source>ending on %1</source>
        <translation>Ende durch %1</translation>
    </message>
</context>
<context>
    <name>commission::Bus</name>
    <message>
        <source>after the bus start</source>
        <translation>nach dem Busstart</translation>
    </message>
    <message>
        <source>no board answers (driver error %1)</source>
        <translation>keine Anschaltbaugruppe antwortet (Treiberfehler %1)</translation>
    </message>
    <message>
        <source>no board answers (driver error %1): %2</source>
        <translation>keine Anschaltbaugruppe antwortet (Treiberfehler %1): %2</translation>
    </message>
    <message>
        <source>the board&apos;s nodes are open by another program (is enc_test connected?)</source>
        <translation>die Knoten der Anschaltbaugruppe sind von einer anderen Anwendung geöffnet (ist enc_test verbunden?)</translation>
    </message>
    <message>
        <source>the board&apos;s nodes do not open (driver error %1)</source>
        <translation>die Knoten der Anschaltbaugruppe öffnen sich nicht (Treiberfehler %1)</translation>
    </message>
    <message>
        <source>the bus did not start: %1 failed (%2)</source>
        <translation>der Bus ist nicht angelaufen: %1 fehlgeschlagen (%2)</translation>
    </message>
    <message>
        <source>the bus did not start: %1 failed (%2): %3</source>
        <translation>der Bus ist nicht angelaufen: %1 fehlgeschlagen (%2): %3</translation>
    </message>
    <message>
        <source>the board does not answer (driver error %1) %2</source>
        <translation>die Anschaltbaugruppe antwortet nicht (Treiberfehler %1) %2</translation>
    </message>
    <message>
        <source>%1 (status %2, parameter %3) %4</source>
        <translation>%1 (Status %2, Parameter %3) %4</translation>
    </message>
</context>
<context>
    <name>commission::Interrupted</name>
    <message>
        <source>interrupted by %1</source>
        <translation>unterbrochen durch %1</translation>
    </message>
</context>
<context>
    <name>commission::Run</name>
    <message>
        <source>reading %1 encoders</source>
        <translation>lese %1 Encoder</translation>
    </message>
    <message>
        <source>serial</source>
        <translation>Seriennr.</translation>
    </message>
    <message>
        <source>not parametrized: another serial number at this position</source>
        <translation>nicht parametriert: eine andere Seriennummer an dieser Position</translation>
    </message>
    <message>
        <source>answers</source>
        <translation>Antwort</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>not parametrized: the encoder does not answer</source>
        <translation>nicht parametriert: der Encoder antwortet nicht</translation>
    </message>
    <message>
        <source>sending the parameter words</source>
        <translation>sende die Parameterworte</translation>
    </message>
    <message>
        <source>while sending to encoder %1</source>
        <translation>beim Senden an Encoder %1</translation>
    </message>
    <message>
        <source>waiting after the parameter words</source>
        <translation>warte nach den Parameterworten</translation>
    </message>
    <message>
        <source>during the wait after the parameter words</source>
        <translation>während der Wartezeit nach den Parameterworten</translation>
    </message>
    <message>
        <source>sending the release</source>
        <translation>sende die Freigabe</translation>
    </message>
    <message>
        <source>while releasing encoder %1</source>
        <translation>bei der Freigabe von Encoder %1</translation>
    </message>
    <message>
        <source>waiting for the take-over</source>
        <translation>warte auf die Übernahme</translation>
    </message>
    <message>
        <source>during the take-over wait</source>
        <translation>während der Wartezeit der Übernahme</translation>
    </message>
    <message>
        <source>reading back</source>
        <translation>lese zurück</translation>
    </message>
    <message>
        <source>not verified: the run was interrupted (%1)</source>
        <translation>nicht geprüft: der Lauf wurde unterbrochen (%1)</translation>
    </message>
    <message>
        <source>not verified: the run stopped (%1)</source>
        <translation>nicht geprüft: der Lauf wurde abgebrochen (%1)</translation>
    </message>
    <message>
        <source>run</source>
        <translation>Lauf</translation>
    </message>
    <message>
        <source>completed</source>
        <translation>vollständig</translation>
    </message>
    <message>
        <source>bus</source>
        <translation>Bus</translation>
    </message>
    <message>
        <source>no fault</source>
        <translation>kein Fehler</translation>
    </message>
</context>
<context>
    <name>commission::SnapshotReader</name>
    <message>
        <source>not an enc_commission snapshot (&quot;format&quot; is not &quot;%1&quot;)</source>
        <translation>kein Abbild von enc_commission (&quot;format&quot; ist nicht &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>&quot;taken&quot; must be a text</source>
        <translation>&quot;taken&quot; muss ein Text sein</translation>
    </message>
    <message>
        <source>&quot;baud_kbit&quot; must be a whole number from 0 to 2000</source>
        <translation>&quot;baud_kbit&quot; muss eine ganze Zahl von 0 bis 2000 sein</translation>
    </message>
    <message>
        <source>no encoders</source>
        <translation>keine Encoder</translation>
    </message>
    <message>
        <source>more than %1 encoders</source>
        <translation>mehr als %1 Encoder</translation>
    </message>
    <message>
        <source>an encoder without a position 1..%1</source>
        <translation>ein Encoder ohne Position 1..%1</translation>
    </message>
    <message>
        <source>encoder %1: %2</source>
        <translation>Encoder %1: %2</translation>
    </message>
    <message>
        <source>stands in the snapshot twice</source>
        <translation>steht zweimal im Abbild</translation>
    </message>
    <message>
        <source>&apos;answered&apos; must be true or false</source>
        <translation>&apos;answered&apos; muss true oder false sein</translation>
    </message>
    <message>
        <source>&apos;fault&apos; must be a whole number from 0 to 15</source>
        <translation>&apos;fault&apos; muss eine ganze Zahl von 0 bis 15 sein</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is missing</source>
        <translation>&apos;%1&apos; fehlt</translation>
    </message>
    <message>
        <source>&apos;%1&apos; has a wrong type or value</source>
        <translation>&apos;%1&apos; hat einen falschen Typ oder Wert</translation>
    </message>
    <message>
        <source>encoder %1: &apos;%2&apos; %3</source>
        <translation>Encoder %1: &apos;%2&apos; %3</translation>
    </message>
    <message>
        <source>unknown key &apos;%1&apos;</source>
        <translation>unbekannter Schlüssel &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>commission::Watcher</name>
    <message>
        <source>%1 of %2 positions did not answer the scan and are not watched (first: %3)</source>
        <translation>%1 von %2 Positionen haben beim Einlesen nicht geantwortet und werden nicht beobachtet (erste: %3)</translation>
    </message>
    <message>
        <source>while watching</source>
        <translation>beim Beobachten</translation>
    </message>
    <message>
        <source>the bus runs again</source>
        <translation>der Bus läuft wieder</translation>
    </message>
    <message>
        <source>restarting the bus after %1 s of fault</source>
        <translation>starte den Bus nach %1 s Fehler neu</translation>
    </message>
    <message>
        <source>the bus was restarted</source>
        <translation>der Bus wurde neu gestartet</translation>
    </message>
    <message>
        <source>enc</source>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>serial</source>
        <translation>Seriennr.</translation>
    </message>
    <message>
        <source>mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>fault / status</source>
        <translation>Fehler / Status</translation>
    </message>
    <message>
        <source> (no answer)</source>
        <translation> (keine Antwort)</translation>
    </message>
    <message>
        <source>bus running</source>
        <translation>Bus läuft</translation>
    </message>
    <message>
        <source>BUS FAULT</source>
        <translation>BUSFEHLER</translation>
    </message>
    <message>
        <source>, broker online</source>
        <translation>, Broker verbunden</translation>
    </message>
    <message>
        <source>, broker away</source>
        <translation>, Broker nicht erreichbar</translation>
    </message>
</context>
<context>
    <name>i18n</name>
    <message>
        <source>warning: the report is not published: %1</source>
        <translation>Warnung: der Bericht wird nicht veröffentlicht: %1</translation>
    </message>
    <message>
        <source>%1; the bus was stopped</source>
        <translation>%1; der Bus wurde gestoppt</translation>
    </message>
    <message>
        <source>enc</source>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>serial</source>
        <translation>Seriennr.</translation>
    </message>
    <message>
        <source>sw</source>
        <translation>SW</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>Std.</translation>
    </message>
    <message>
        <source>steps</source>
        <translation>Schritte</translation>
    </message>
    <message>
        <source>revs</source>
        <translation>Umdr.</translation>
    </message>
    <message>
        <source>dir</source>
        <translation>Ri.</translation>
    </message>
    <message>
        <source>preset</source>
        <translation>Preset</translation>
    </message>
    <message>
        <source>flag</source>
        <translation>Merk.</translation>
    </message>
    <message>
        <source>shift</source>
        <translation>Versatz</translation>
    </message>
    <message>
        <source>state</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>no answer (in word %1)</source>
        <translation>keine Antwort (Eingangswort %1)</translation>
    </message>
    <message>
        <source> (serial %1)</source>
        <translation> (Seriennummer %1)</translation>
    </message>
    <message>
        <source>encoder %1%2: passed</source>
        <translation>Encoder %1%2: bestanden</translation>
    </message>
    <message>
        <source>encoder %1%2: FAILED</source>
        <translation>Encoder %1%2: NICHT BESTANDEN</translation>
    </message>
    <message>
        <source>%1: expected %2, measured %3</source>
        <translation>%1: erwartet %2, gemessen %3</translation>
    </message>
    <message>
        <source>run interrupted at encoder %1 (%2): %3</source>
        <translation>Lauf unterbrochen bei Encoder %1 (%2): %3</translation>
    </message>
    <message>
        <source>run stopped at encoder %1 (%2): %3</source>
        <translation>Lauf abgebrochen bei Encoder %1 (%2): %3</translation>
    </message>
    <message>
        <source>%1: the report cannot be written there (%2)</source>
        <translation>%1: der Bericht kann dort nicht geschrieben werden (%2)</translation>
    </message>
    <message>
        <source>%1; the report cannot be signed</source>
        <translation>%1; der Bericht kann nicht signiert werden</translation>
    </message>
    <message>
        <source>starting the bus</source>
        <translation>starte den Bus</translation>
    </message>
    <message>
        <source>stopping the bus</source>
        <translation>stoppe den Bus</translation>
    </message>
    <message>
        <source>interrupted by %1 at encoder %2 (%3); the bus was stopped</source>
        <translation>unterbrochen durch %1 bei Encoder %2 (%3); der Bus wurde gestoppt</translation>
    </message>
    <message>
        <source>bus fault during the run: %1</source>
        <translation>Busfehler während des Laufs: %1</translation>
    </message>
    <message>
        <source>no differences (%1 encoders)</source>
        <translation>keine Unterschiede (%1 Encoder)</translation>
    </message>
    <message>
        <source>%1: no encoder at position %2</source>
        <translation>%1: kein Encoder an Position %2</translation>
    </message>
    <message>
        <source>%1: not a JSON report</source>
        <translation>%1: kein JSON-Bericht</translation>
    </message>
    <message>
        <source>%1: has no &quot;sha256&quot;</source>
        <translation>%1: hat kein &quot;sha256&quot;</translation>
    </message>
    <message>
        <source>%1: signed by %2, intact</source>
        <translation>%1: signiert von %2, unverändert</translation>
    </message>
    <message>
        <source>%1: intact but unsigned, not signed by the trusted key %2</source>
        <translation>%1: unverändert, aber nicht signiert, nicht mit dem vertrauten Schlüssel %2 signiert</translation>
    </message>
    <message>
        <source>%1: intact but unsigned</source>
        <translation>%1: unverändert, aber nicht signiert</translation>
    </message>
    <message>
        <source>%1: signed by %2, intact, but not by the trusted key %3</source>
        <translation>%1: signiert von %2, unverändert, aber nicht mit dem vertrauten Schlüssel %3</translation>
    </message>
    <message>
        <source>%1: changed: %2</source>
        <translation>%1: verändert: %2</translation>
    </message>
    <message>
        <source>private key: %1 (mode 0600; keep it to yourself)</source>
        <translation>privater Schlüssel: %1 (Modus 0600; behalten Sie ihn für sich)</translation>
    </message>
    <message>
        <source>public key: %1 (give it to whoever checks your reports)</source>
        <translation>öffentlicher Schlüssel: %1 (geben Sie ihn dem, der Ihre Berichte prüft)</translation>
    </message>
    <message>
        <source>fingerprint: %1</source>
        <translation>Fingerabdruck: %1</translation>
    </message>
    <message>
        <source>warning: the language is not remembered: %1</source>
        <translation>Warnung: die Sprache wird nicht gemerkt: %1</translation>
    </message>
    <message>
        <source>--publish needs --broker</source>
        <translation>--publish braucht --broker</translation>
    </message>
    <message>
        <source>--broker is for --publish</source>
        <translation>--broker gilt nur mit --publish</translation>
    </message>
    <message>
        <source>--first %1 is above --last %2</source>
        <translation>--first %1 liegt über --last %2</translation>
    </message>
    <message>
        <source>%1; the capture ends there</source>
        <translation>%1; die Aufzeichnung endet dort</translation>
    </message>
    <message>
        <source>cannot go on: %1</source>
        <translation>kann nicht weitermachen: %1</translation>
    </message>
    <message>
        <source>cannot go on: an unknown error</source>
        <translation>kann nicht weitermachen: ein unbekannter Fehler</translation>
    </message>
    <message>
        <source>Value %1 not in range %2 to %3</source>
        <translation>Wert %1 liegt nicht im Bereich %2 bis %3</translation>
    </message>
    <message>
        <source>%1 not in %2</source>
        <translation>%1 nicht in %2</translation>
    </message>
    <message>
        <source>A subcommand is required</source>
        <translation>Ein Befehl ist nötig</translation>
    </message>
    <message>
        <source>%1 is required</source>
        <translation>%1 ist nötig</translation>
    </message>
    <message>
        <source>The following argument was not expected: %1</source>
        <translation>Dieses Argument war nicht erwartet: %1</translation>
    </message>
    <message>
        <source>The following arguments were not expected: %1</source>
        <translation>Diese Argumente waren nicht erwartet: %1</translation>
    </message>
    <message>
        <source>Could not convert: %1 = %2</source>
        <translation>Nicht umwandelbar: %1 = %2</translation>
    </message>
    <message>
        <source>cannot be opened: %1</source>
        <translation>kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>cannot be examined: %1</source>
        <translation>kann nicht untersucht werden: %1</translation>
    </message>
    <message>
        <source>cannot be read: %1</source>
        <translation>kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>is a folder, not a regular file</source>
        <translation>ist ein Ordner, keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>is a FIFO, not a regular file</source>
        <translation>ist ein FIFO, keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>is a socket, not a regular file</source>
        <translation>ist ein Socket, keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>is a device, not a regular file</source>
        <translation>ist ein Gerät, keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>is not a regular file</source>
        <translation>ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>is larger than %1</source>
        <translation>ist größer als %1</translation>
    </message>
    <message>
        <source>Run with --help for more information.</source>
        <translation>Mehr mit --help.</translation>
    </message>
</context>
<context>
    <name>std</name>
    <message>
        <source>no answer</source>
        <translation>keine Antwort</translation>
    </message>
    <message>
        <source>reading the encoders before</source>
        <translation>lese die Encoder vorher</translation>
    </message>
    <message>
        <source>%1 at the controller board (reset needed)</source>
        <translation>%1 an der Anschaltbaugruppe (Reset nötig)</translation>
    </message>
    <message>
        <source>%1 in the segment between device %2 and %3</source>
        <translation>%1 im Segment zwischen Teilnehmer %2 und %3</translation>
    </message>
    <message>
        <source>%1: no device %2 although configured</source>
        <translation>%1: kein Teilnehmer %2, obwohl konfiguriert</translation>
    </message>
    <message>
        <source>%1 at segment %2, device %3</source>
        <translation>%1 in Segment %2, Teilnehmer %3</translation>
    </message>
    <message>
        <source>bus fault</source>
        <translation>Busfehler</translation>
    </message>
    <message>
        <source>peripheral fault</source>
        <translation>Peripheriefehler</translation>
    </message>
    <message>
        <source>user fault %1</source>
        <translation>Anwenderfehler %1</translation>
    </message>
    <message>
        <source>controller board fault %1</source>
        <translation>Fehler der Anschaltbaugruppe %1</translation>
    </message>
    <message>
        <source>the bus stopped running</source>
        <translation>der Bus läuft nicht mehr</translation>
    </message>
    <message>
        <source>no fault</source>
        <translation>kein Fehler</translation>
    </message>
    <message>
        <source>signal %1</source>
        <translation>Signal %1</translation>
    </message>
    <message>
        <source>%1 (status %2, parameter %3)</source>
        <translation>%1 (Status %2, Parameter %3)</translation>
    </message>
    <message>
        <source>parameter fault (1)</source>
        <translation>Parameterfehler (1)</translation>
    </message>
    <message>
        <source>fault %1</source>
        <translation>Fehler %1</translation>
    </message>
    <message>
        <source>right</source>
        <translation>rechts</translation>
    </message>
    <message>
        <source>left</source>
        <translation>links</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>answered %1, fault %2</source>
        <translation>geantwortet %1, Fehler %2</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>read-out before: %1</source>
        <translation>ausgelesen vorher: %1</translation>
    </message>
    <message>
        <source>read-out after: %1</source>
        <translation>ausgelesen danach: %1</translation>
    </message>
    <message>
        <source>note: %1</source>
        <translation>Hinweis: %1</translation>
    </message>
    <message>
        <source>This page is vouched for only by report.json, which holds its SHA-256: check both with %1.</source>
        <translation>Für diese Seite bürgt nur report.json, das ihren SHA-256 enthält: prüfen Sie beide mit %1.</translation>
    </message>
    <message>
        <source>A signature shows that the holder of the key named above made the report as it stands.</source>
        <translation>Eine Signatur zeigt, dass der Inhaber des oben genannten Schlüssels den Bericht so erstellt hat, wie er vorliegt.</translation>
    </message>
    <message>
        <source>The report is not signed: its SHA-256 catches accidental changes, not edits.</source>
        <translation>Der Bericht ist nicht signiert: sein SHA-256 deckt versehentliche Änderungen auf, keine absichtlichen.</translation>
    </message>
    <message>
        <source>no folder for the key: neither XDG_CONFIG_HOME nor HOME is set</source>
        <translation>kein Ordner für den Schlüssel: weder XDG_CONFIG_HOME noch HOME ist gesetzt</translation>
    </message>
    <message>
        <source>encoder %1: replaced: serial %2 -&gt; %3</source>
        <translation>Encoder %1: getauscht: Seriennummer %2 -&gt; %3</translation>
    </message>
    <message>
        <source>encoder %1: does not answer</source>
        <translation>Encoder %1: antwortet nicht</translation>
    </message>
    <message>
        <source>encoder %1: %2 %3 -&gt; %4</source>
        <translation>Encoder %1: %2 %3 -&gt; %4</translation>
    </message>
    <message>
        <source> encoder %1</source>
        <translation> Encoder %1</translation>
    </message>
    <message>
        <source> serial %1</source>
        <translation> Seriennummer %1</translation>
    </message>
    <message>
        <source> mode %1</source>
        <translation> Modus %1</translation>
    </message>
    <message>
        <source> position %1</source>
        <translation> Position %1</translation>
    </message>
    <message>
        <source> speed %1 rpm</source>
        <translation> Drehzahl %1 rpm</translation>
    </message>
    <message>
        <source> fault %1 %2</source>
        <translation> Fehler %1 %2</translation>
    </message>
    <message>
        <source> no fault</source>
        <translation> kein Fehler</translation>
    </message>
    <message>
        <source> (no answer)</source>
        <translation> (keine Antwort)</translation>
    </message>
    <message>
        <source>--sparkplug needs --broker</source>
        <translation>--sparkplug braucht --broker</translation>
    </message>
    <message>
        <source>reports spooled by earlier runs go to the JSON reports topic %1</source>
        <translation>Berichte, die frühere Läufe zurückgelegt haben, gehen an das JSON-Berichtsthema %1</translation>
    </message>
</context>
</TS>
