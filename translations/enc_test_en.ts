<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>EncoderMonitor</name>
    <message>
        <source>Black Box speichern</source>
        <translation>Save black box</translation>
    </message>
    <message>
        <source>Encoder-Monitor</source>
        <translation>Encoder monitor</translation>
    </message>
    <message>
        <source>Encoder 1</source>
        <translation>Encoder 1</translation>
    </message>
    <message>
        <source>Profil: K3</source>
        <translation>Profile: K3</translation>
    </message>
    <message>
        <source>Eingangswort</source>
        <translation>In word</translation>
    </message>
    <message>
        <source>Wort</source>
        <translation>Word</translation>
    </message>
    <message>
        <source>Modus</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Drehzahl</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Fault</translation>
    </message>
    <message>
        <source>Statusbits</source>
        <translation>Status bits</translation>
    </message>
    <message>
        <source>Letztes Auslesen</source>
        <translation>Last read-out</translation>
    </message>
    <message>
        <source>Feld</source>
        <translation>Field</translation>
    </message>
    <message>
        <source>Wert</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>skaliert</source>
        <translation>scaled</translation>
    </message>
    <message>
        <source>Geschriebene Befehlswörter</source>
        <translation>Command words written</translation>
    </message>
    <message>
        <source>Verlauf</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>10 s</source>
        <translation>10 s</translation>
    </message>
    <message>
        <source>1 min</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>keine Aufzeichnung</source>
        <translation>no recording</translation>
    </message>
    <message>
        <source>&amp;Profil öffnen ...</source>
        <translation>&amp;Open profile ...</translation>
    </message>
    <message>
        <source>Stan&amp;dardprofil</source>
        <translation>&amp;Default profile</translation>
    </message>
    <message>
        <source>&amp;Zeitraum</source>
        <translation>&amp;Span</translation>
    </message>
    <message>
        <source>Pa&amp;use</source>
        <translation>Pa&amp;use</translation>
    </message>
    <message>
        <source>Zoom zu&amp;rücksetzen</source>
        <translation>&amp;Reset zoom</translation>
    </message>
    <message>
        <source>PNG &amp;exportieren ...</source>
        <translation>&amp;Export PNG ...</translation>
    </message>
    <message>
        <source>Zoom: Ziehen, Mausrad oder +/-; zurück: 0 oder rechte Maustaste</source>
        <translation>Zoom: drag, mouse wheel or +/-; back: 0 or right mouse button</translation>
    </message>
    <message>
        <source>&amp;Aufzeichnung starten ...</source>
        <translation>Start &amp;recording ...</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>Interbus-Encoder Testprogramm Win-NT</source>
        <translation>Interbus Encoder Test Program Win-NT</translation>
    </message>
    <message>
        <source>PC-ISA-WNT program: Encoder test</source>
        <translation>PC-ISA-WNT program: Encoder test</translation>
    </message>
    <message>
        <source>Controller Status</source>
        <translation>Controller Status</translation>
    </message>
    <message>
        <source>READY</source>
        <translation>READY</translation>
    </message>
    <message>
        <source>ACTIVE</source>
        <translation>ACTIVE</translation>
    </message>
    <message>
        <source>RUN</source>
        <translation>RUN</translation>
    </message>
    <message>
        <source>DETECT</source>
        <translation>DETECT</translation>
    </message>
    <message>
        <source>BUS FAIL</source>
        <translation>BUS FAIL</translation>
    </message>
    <message>
        <source>PER.-FAIL</source>
        <translation>PER.-FAIL</translation>
    </message>
    <message>
        <source>USER FAIL</source>
        <translation>USER FAIL</translation>
    </message>
    <message>
        <source>CTRL FAIL</source>
        <translation>CTRL FAIL</translation>
    </message>
    <message>
        <source>WARN</source>
        <translation>WARN</translation>
    </message>
    <message>
        <source>Datensicherung</source>
        <translation>Log to file</translation>
    </message>
    <message>
        <source>Encoder</source>
        <translation>Encoder</translation>
    </message>
    <message>
        <source>Outword</source>
        <translation>Outword</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Parametrierung</source>
        <translation>Parametrization</translation>
    </message>
    <message>
        <source>Auflösung: Schritte</source>
        <translation>Resolution: steps</translation>
    </message>
    <message>
        <source>Auflösung: Anzahl Umdrehungen</source>
        <translation>Resolution: number of revolutions</translation>
    </message>
    <message>
        <source>Drehrichtung rechts</source>
        <translation>Direction: clockwise</translation>
    </message>
    <message>
        <source>Drehrichtung links</source>
        <translation>Direction: counterclockwise</translation>
    </message>
    <message>
        <source>Nullpunktverschiebung</source>
        <translation>Zero point shift</translation>
    </message>
    <message>
        <source>Preset-Wert</source>
        <translation>Preset value</translation>
    </message>
    <message>
        <source>NPV initalisiere</source>
        <translation>Initialize zero point shift</translation>
    </message>
    <message>
        <source>VORTA-Preset</source>
        <translation>VORTA preset</translation>
    </message>
    <message>
        <source>Rücksetzen</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Out Word</source>
        <translation>Out Word</translation>
    </message>
    <message>
        <source>In Word</source>
        <translation>In Word</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;top</translation>
    </message>
    <message>
        <source>S&amp;end</source>
        <translation>S&amp;end</translation>
    </message>
    <message>
        <source>&amp;Freigabe</source>
        <translation>&amp;Release</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>16 Bit</source>
        <translation>16 Bit</translation>
    </message>
    <message>
        <source>18 Bit</source>
        <translation>18 Bit</translation>
    </message>
    <message>
        <source>24 Bit</source>
        <translation>24 Bit</translation>
    </message>
    <message>
        <source>L24</source>
        <translation>L24</translation>
    </message>
    <message>
        <source>25 Bit</source>
        <translation>25 Bit</translation>
    </message>
    <message>
        <source>L25</source>
        <translation>L25</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>Nocken ..</source>
        <translation>Cam ..</translation>
    </message>
    <message>
        <source>Erweitert ...</source>
        <translation>Extended ...</translation>
    </message>
    <message>
        <source>velo_start</source>
        <translation>velo_start</translation>
    </message>
    <message>
        <source>velo_stop</source>
        <translation>velo_stop</translation>
    </message>
</context>
<context>
    <name>Form2</name>
    <message>
        <source>Parameter:</source>
        <translation>Parameter:</translation>
    </message>
    <message>
        <source>Seriennummer auslesen</source>
        <translation>Read serial number</translation>
    </message>
    <message>
        <source>Schritte auslesen</source>
        <translation>Read steps</translation>
    </message>
    <message>
        <source>Umdrehungen auslesen</source>
        <translation>Read revolutions</translation>
    </message>
    <message>
        <source>Complement auslesen</source>
        <translation>Read complement</translation>
    </message>
    <message>
        <source>Presetwert auslesen</source>
        <translation>Read preset value</translation>
    </message>
    <message>
        <source>Nullpunktverschiebung auslesen</source>
        <translation>Read zero point shift</translation>
    </message>
    <message>
        <source>Preset-Flag auslesen</source>
        <translation>Read preset flag</translation>
    </message>
    <message>
        <source>Softwareversion</source>
        <translation>Software version</translation>
    </message>
    <message>
        <source>Betriebszeit</source>
        <translation>Operating time</translation>
    </message>
    <message>
        <source>K3</source>
        <translation>K3</translation>
    </message>
    <message>
        <source>OPC-Register auslesen</source>
        <translation>Read OPC register</translation>
    </message>
    <message>
        <source>EEPROM Adresse auslesen</source>
        <translation>Read EEPROM address</translation>
    </message>
    <message>
        <source>höchste genutzte EEPROM Adresse</source>
        <translation>Highest EEPROM address used</translation>
    </message>
    <message>
        <source>read out stop</source>
        <translation>Read-out stop</translation>
    </message>
    <message>
        <source>Programmfehler aufheben</source>
        <translation>Clear program fault</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
</context>
<context>
    <name>Form_Cam</name>
    <message>
        <source>Nocken</source>
        <translation>Cam</translation>
    </message>
    <message>
        <source>Run (Exit Parameterization Mode)</source>
        <translation>Run (Exit Parameterization Mode)</translation>
    </message>
    <message>
        <source>Start Cam Program:</source>
        <translation>Start Cam Program:</translation>
    </message>
    <message>
        <source>Set Config</source>
        <translation>Set Config</translation>
    </message>
    <message>
        <source>hex</source>
        <translation>hex</translation>
    </message>
    <message>
        <source>Set Shift_iw</source>
        <translation>Set Shift_iw</translation>
    </message>
    <message>
        <source>Parametrierung</source>
        <translation>Parametrization</translation>
    </message>
    <message>
        <source>Cam No.:</source>
        <translation>Cam No.:</translation>
    </message>
    <message>
        <source>Startwert:</source>
        <translation>Start value:</translation>
    </message>
    <message>
        <source>Endwert:</source>
        <translation>End value:</translation>
    </message>
    <message>
        <source>Execute</source>
        <translation>Execute</translation>
    </message>
    <message>
        <source>Read ...</source>
        <translation>Read ...</translation>
    </message>
    <message>
        <source>Start Value</source>
        <translation>Start Value</translation>
    </message>
    <message>
        <source>for Cam:</source>
        <translation>for Cam:</translation>
    </message>
    <message>
        <source>End Value</source>
        <translation>End Value</translation>
    </message>
    <message>
        <source>Read Config</source>
        <translation>Read Config</translation>
    </message>
    <message>
        <source>Read Shift_iw</source>
        <translation>Read Shift_iw</translation>
    </message>
    <message>
        <source>Exit Cam mode</source>
        <translation>Exit Cam mode</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>Interbus-Encoder Testprogramm Win-NT</source>
        <translation>Interbus Encoder Test Program Win-NT</translation>
    </message>
</context>
<context>
    <name>monitor::BlackBoxSaving</name>
    <message>
        <source>Black Box speichern</source>
        <translation>Save black box</translation>
    </message>
    <message>
        <source>Black Box gespeichert: %1</source>
        <translation>Black box saved: %1</translation>
    </message>
    <message>
        <source>Black Box nicht gespeichert, sie bleibt im Speicher: %1</source>
        <translation>Black box not saved, it stays in memory: %1</translation>
    </message>
</context>
<context>
    <name>monitor::CsvSaveDialog</name>
    <message>
        <source>CSV, Semikolon und Dezimalkomma (*.csv)</source>
        <translation>CSV, semicolon and decimal comma (*.csv)</translation>
    </message>
    <message>
        <source>CSV, Komma und Dezimalpunkt (*.csv)</source>
        <translation>CSV, comma and decimal point (*.csv)</translation>
    </message>
</context>
<context>
    <name>monitor::EncoderMonitor</name>
    <message>
        <source>Profil: %1</source>
        <translation>Profile: %1</translation>
    </message>
    <message>
        <source>Encoder-Monitor ...</source>
        <translation>Encoder monitor ...</translation>
    </message>
    <message>
        <source>Encoder %1</source>
        <translation>Encoder %1</translation>
    </message>
    <message>
        <source>unbekannt</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>%1 Schritte</source>
        <translation>%1 steps</translation>
    </message>
    <message>
        <source>  =  %1 U + %2 Schritte</source>
        <translation>  =  %1 rev + %2 steps</translation>
    </message>
    <message>
        <source>%1 U/min   (%2 Schritte/s, %3)</source>
        <translation>%1 rpm   (%2 steps/s, %3)</translation>
    </message>
    <message>
        <source>aus der Positionsänderung</source>
        <translation>from the change of position</translation>
    </message>
    <message>
        <source>Geschwindigkeitsmodus</source>
        <translation>velocity mode</translation>
    </message>
    <message>
        <source>0 (kein Fehler)</source>
        <translation>0 (no fault)</translation>
    </message>
    <message>
        <source>%1: %2 Zeilen</source>
        <translation>%1: %2 rows</translation>
    </message>
    <message>
        <source>keine Aufzeichnung</source>
        <translation>no recording</translation>
    </message>
    <message>
        <source>%1: %2 Zeilen, beendet</source>
        <translation>%1: %2 rows, stopped</translation>
    </message>
    <message>
        <source>Profil öffnen</source>
        <translation>Open profile</translation>
    </message>
    <message>
        <source>Encoder-Profile (*.toml);;Alle Dateien (*)</source>
        <translation>Encoder profiles (*.toml);;All files (*)</translation>
    </message>
    <message>
        <source>verlauf.png</source>
        <translation>trend.png</translation>
    </message>
    <message>
        <source>&amp;Ring ...</source>
        <translation>&amp;Ring ...</translation>
    </message>
    <message>
        <source>Ring</source>
        <translation>Ring</translation>
    </message>
    <message>
        <source>Felder des Eingangsworts</source>
        <translation>Fields of the in word</translation>
    </message>
    <message>
        <source>Geschriebene Befehlswörter</source>
        <translation>Command words written</translation>
    </message>
    <message>
        <source>Zeitraum</source>
        <translation>Span</translation>
    </message>
    <message>
        <source>Verlauf von Position und Drehzahl</source>
        <translation>Trend of position and speed</translation>
    </message>
    <message>
        <source>%1: Schreiben fehlgeschlagen, Aufzeichnung beendet (%2)</source>
        <translation>%1: writing failed, recording stopped (%2)</translation>
    </message>
    <message>
        <source>&amp;Aufzeichnung beenden</source>
        <translation>Stop &amp;recording</translation>
    </message>
    <message>
        <source>&amp;Aufzeichnung starten ...</source>
        <translation>Start &amp;recording ...</translation>
    </message>
    <message>
        <source>%1: %2 Zeilen, Schreiben fehlgeschlagen, bis zur letzten ganzen Zeile erhalten</source>
        <translation>%1: %2 rows, writing failed, kept up to the last whole row</translation>
    </message>
    <message>
        <source>, Seriennummer %1</source>
        <translation>, serial number %1</translation>
    </message>
    <message>
        <source>%1: PNG konnte nicht geschrieben werden (%2)</source>
        <translation>%1: PNG could not be written (%2)</translation>
    </message>
    <message>
        <source>CSV-Aufzeichnung speichern</source>
        <translation>Save CSV recording</translation>
    </message>
    <message>
        <source>Diagramm als PNG speichern</source>
        <translation>Save chart as PNG</translation>
    </message>
    <message>
        <source>PNG (*.png)</source>
        <translation>PNG (*.png)</translation>
    </message>
</context>
<context>
    <name>monitor::TrendChart</name>
    <message>
        <source>Position [Schritte]</source>
        <translation>Position [steps]</translation>
    </message>
    <message>
        <source>Drehzahl [U/min]</source>
        <translation>Speed [rpm]</translation>
    </message>
    <message>
        <source>   Position %1 Schritte</source>
        <translation>   position %1 steps</translation>
    </message>
    <message>
        <source>   Drehzahl %1 U/min</source>
        <translation>   speed %1 rpm</translation>
    </message>
    <message>
        <source>Uhrzeit</source>
        <translation>Time of day</translation>
    </message>
</context>
<context>
    <name>ringview::RingTable</name>
    <message>
        <source>nicht gelesen</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>Störung</source>
        <translation>fault</translation>
    </message>
    <message>
        <source>keine Antwort</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>Busfehler hier</source>
        <translation>bus fault here</translation>
    </message>
    <message>
        <source>Nr.</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Seriennummer</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>Modus</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Position (Schritte)</source>
        <translation>Position (steps)</translation>
    </message>
    <message>
        <source>Umdrehungen + Schritte</source>
        <translation>Revolutions + steps</translation>
    </message>
    <message>
        <source>Drehzahl (U/min)</source>
        <translation>Speed (rpm)</translation>
    </message>
    <message>
        <source>Fehler-Nr.</source>
        <translation>Fault no.</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Fault</translation>
    </message>
    <message>
        <source>Statusbits</source>
        <translation>Status bits</translation>
    </message>
    <message>
        <source>Zustand</source>
        <translation>State</translation>
    </message>
    <message>
        <source>Letzte Änderung</source>
        <translation>Last change</translation>
    </message>
    <message>
        <source>unbekannt</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>%1 U + %2</source>
        <translation>%1 rev + %2</translation>
    </message>
    <message>
        <source>%1 Schritte/s</source>
        <translation>%1 steps/s</translation>
    </message>
    <message>
        <source>kein Fehler</source>
        <translation>no fault</translation>
    </message>
</context>
<context>
    <name>ringview::RingWindow</name>
    <message>
        <source>Fehler Anschaltbaugruppe (Reset notwendig!)</source>
        <translation>controller board fault (reset required!)</translation>
    </message>
    <message>
        <source>Bussegment zwischen Teilnehmer %1 und %2</source>
        <translation>bus segment between device %1 and %2</translation>
    </message>
    <message>
        <source>Kein Teilnehmer %1 obwohl vorgesehen!</source>
        <translation>no device %1 although configured!</translation>
    </message>
    <message>
        <source>Bussegment: %1 Teilnehmer: %2</source>
        <translation>bus segment: %1 device: %2</translation>
    </message>
    <message>
        <source>Seriennummer</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>Schritte pro Umdrehung</source>
        <translation>steps per revolution</translation>
    </message>
    <message>
        <source>Umdrehungen</source>
        <translation>revolutions</translation>
    </message>
    <message>
        <source>Zählrichtung</source>
        <translation>counting direction</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>parameter</translation>
    </message>
    <message>
        <source>Ring</source>
        <translation>Ring</translation>
    </message>
    <message>
        <source>Bus:</source>
        <translation>Bus:</translation>
    </message>
    <message>
        <source>Encoder im &amp;Ring:</source>
        <translation>Encoders in the &amp;ring:</translation>
    </message>
    <message>
        <source>Encoder im Ring</source>
        <translation>Encoders in the ring</translation>
    </message>
    <message>
        <source>Ring &amp;einlesen</source>
        <translation>&amp;Scan ring</translation>
    </message>
    <message>
        <source>Ring einlesen</source>
        <translation>Scan ring</translation>
    </message>
    <message>
        <source>Meldung:</source>
        <translation>Message:</translation>
    </message>
    <message>
        <source>Encoder des Rings</source>
        <translation>Encoders of the ring</translation>
    </message>
    <message>
        <source>Verlauf</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>Encoder im &amp;Verlauf (bis %1):</source>
        <translation>Encoders in the &amp;trend (up to %1):</translation>
    </message>
    <message>
        <source>Encoder im Verlauf</source>
        <translation>Encoders in the trend</translation>
    </message>
    <message>
        <source>z. B. 1, 2, 5</source>
        <translation>e.g. 1, 2, 5</translation>
    </message>
    <message>
        <source>Größe im Verlauf</source>
        <translation>Quantity in the trend</translation>
    </message>
    <message>
        <source>Position [Schritte]</source>
        <translation>Position [steps]</translation>
    </message>
    <message>
        <source>Drehzahl [U/min]</source>
        <translation>Speed [rpm]</translation>
    </message>
    <message>
        <source>&amp;Größe:</source>
        <translation>&amp;Quantity:</translation>
    </message>
    <message>
        <source>Zeitraum</source>
        <translation>Span</translation>
    </message>
    <message>
        <source>10 s</source>
        <translation>10 s</translation>
    </message>
    <message>
        <source>1 min</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>&amp;Zeitraum:</source>
        <translation>S&amp;pan:</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>Pa&amp;use</translation>
    </message>
    <message>
        <source>Verlauf anhalten</source>
        <translation>Pause the trend</translation>
    </message>
    <message>
        <source>PNG &amp;speichern ...</source>
        <translation>Save P&amp;NG ...</translation>
    </message>
    <message>
        <source>Verlauf als PNG speichern</source>
        <translation>Save the trend as PNG</translation>
    </message>
    <message>
        <source>&amp;Aufzeichnung starten ...</source>
        <translation>Start &amp;recording ...</translation>
    </message>
    <message>
        <source>Aufzeichnung aller Encoder</source>
        <translation>Recording of all encoders</translation>
    </message>
    <message>
        <source>CSV:</source>
        <translation>CSV:</translation>
    </message>
    <message>
        <source>Ring ...</source>
        <translation>Ring ...</translation>
    </message>
    <message>
        <source>Verlauf der gewählten Encoder</source>
        <translation>Trend of the chosen encoders</translation>
    </message>
    <message>
        <source>Verlauf: „%1“ ist keine Encodernummer (1 bis %2).</source>
        <translation>Trend: “%1” is not an encoder number (1 to %2).</translation>
    </message>
    <message>
        <source>Verlauf: höchstens %1 Encoder auf einmal.</source>
        <translation>Trend: at most %1 encoders at once.</translation>
    </message>
    <message>
        <source>Encoder %1</source>
        <translation>Encoder %1</translation>
    </message>
    <message>
        <source>%1: PNG konnte nicht erzeugt werden</source>
        <translation>%1: the PNG could not be made</translation>
    </message>
    <message>
        <source>Verlauf gespeichert: %1</source>
        <translation>Trend saved: %1</translation>
    </message>
    <message>
        <source>%1: %2 Zeilen</source>
        <translation>%1: %2 rows</translation>
    </message>
    <message>
        <source>keine Aufzeichnung</source>
        <translation>no recording</translation>
    </message>
    <message>
        <source>Aufzeichnung &amp;beenden</source>
        <translation>Stop &amp;recording</translation>
    </message>
    <message>
        <source>Busstörung! Fehlerort: %1</source>
        <translation>Bus fault! Location: %1</translation>
    </message>
    <message>
        <source>Peripheriestörung! Fehlerort: Bussegment: %1   Teilnehmer: %2</source>
        <translation>Peripheral fault! Location: bus segment: %1   device: %2</translation>
    </message>
    <message>
        <source>nicht verbunden (Start im Hauptfenster)</source>
        <translation>not connected (Start in the main window)</translation>
    </message>
    <message>
        <source>läuft, keine Störung</source>
        <translation>running, no fault</translation>
    </message>
    <message>
        <source>verbunden, Bus läuft nicht</source>
        <translation>connected, bus not running</translation>
    </message>
    <message>
        <source> – Encoder %1 ist markiert</source>
        <translation> – encoder %1 is marked</translation>
    </message>
    <message>
        <source>Encoder %1 kann das Hauptfenster nicht ansprechen (nur Encoder 1 bis %2).</source>
        <translation>The main window cannot address encoder %1 (only encoders 1 to %2).</translation>
    </message>
    <message>
        <source>Encoder %1 im Hauptfenster gewählt.</source>
        <translation>Encoder %1 chosen in the main window.</translation>
    </message>
    <message>
        <source>Peripheriestörung</source>
        <translation>peripheral fault</translation>
    </message>
    <message>
        <source>der Bus wurde gestoppt</source>
        <translation>the bus was stopped</translation>
    </message>
    <message>
        <source>Ring einlesen nicht möglich: der Bus muss laufen (Start im Hauptfenster).</source>
        <translation>Cannot scan the ring: the bus must be running (Start in the main window).</translation>
    </message>
    <message>
        <source>Ring einlesen nicht möglich: eine Parametrierung, die Geschwindigkeitsüberwachung oder ein Nockenprogramm schreibt gerade auf die Encoder. Bitte warten, bis sie beendet ist.</source>
        <translation>Cannot scan the ring: a parametrization, the velocity check or a cam program is writing to the encoders. Please wait until it has finished.</translation>
    </message>
    <message>
        <source>ein anderes Fenster hat an Encoder %1 geschrieben</source>
        <translation>another window wrote to encoder %1</translation>
    </message>
    <message>
        <source>Ring einlesen: %1 (%2 von %3) ...</source>
        <translation>Scanning the ring: %1 (%2 of %3) ...</translation>
    </message>
    <message>
        <source>Encoder %1 hat eine neue Seriennummer (%2, vorher %3)</source>
        <translation>encoder %1 has a new serial number (%2, before %3)</translation>
    </message>
    <message>
        <source>Ring eingelesen: %1 von %2 Encodern antworten.</source>
        <translation>Ring scanned: %1 of %2 encoders answer.</translation>
    </message>
    <message>
        <source>Ring einlesen abgebrochen beim Lesen von %1: %2. %3 Encoder bis dahin gelesen.</source>
        <translation>Ring scan stopped while reading %1: %2. %3 encoders read until then.</translation>
    </message>
    <message>
        <source>Ring-Diagramm als PNG speichern</source>
        <translation>Save ring chart as PNG</translation>
    </message>
    <message>
        <source>PNG (*.png)</source>
        <translation>PNG (*.png)</translation>
    </message>
    <message>
        <source>Ring-Aufzeichnung speichern</source>
        <translation>Save ring recording</translation>
    </message>
</context>
</TS>
