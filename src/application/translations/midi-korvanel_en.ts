<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>FileMessages</name>
    <message>
        <source>„%1“ ist keine MIDI-Datei (%3). Wählen Sie eine Standard-MIDI-Datei (.mid).</source>
        <translation>“%1” is not a MIDI file (%3). Choose a Standard MIDI File (.mid).</translation>
    </message>
    <message>
        <source>„%1“ ist unvollständig: die Datei endet, bevor ihre letzte Spur zu Ende ist (%3). Laden oder kopieren Sie sie noch einmal.</source>
        <translation>“%1” is incomplete: the file ends before its last track does (%3). Download or copy it again.</translation>
    </message>
    <message>
        <source>In „%1“ ist kein Lied (.mid, .midi, .kar, .rmi). Wählen Sie einen Ordner mit MIDI-Dateien.</source>
        <translation>There is no song (.mid, .midi, .kar, .rmi) in “%1”. Choose a folder with MIDI files.</translation>
    </message>
    <message>
        <source>„%1“ gibt es im Ordner „%2“ nicht (%3). Prüfen Sie den Namen und den Ordner.</source>
        <translation>There is no “%1” in the folder “%2” (%3). Check the name and the folder.</translation>
    </message>
    <message>
        <source>„%1“ darf nicht gelesen werden (%3). Erlauben Sie das Lesen der Datei oder wählen Sie eine andere.</source>
        <translation>“%1” may not be read (%3). Allow reading the file or choose another one.</translation>
    </message>
    <message>
        <source>„%1“ ist keine gewöhnliche Datei (%3). Wählen Sie eine MIDI-Datei.</source>
        <translation>“%1” is not a regular file (%3). Choose a MIDI file.</translation>
    </message>
    <message>
        <source>„%1“ konnte nicht geladen werden (%3). Wählen Sie eine andere Datei.</source>
        <translation>“%1” could not be loaded (%3). Choose another file.</translation>
    </message>
    <message>
        <source>Die SoundFont „%1“ gibt es nicht.</source>
        <translation>The SoundFont “%1” does not exist.</translation>
    </message>
    <message>
        <source>„%1“ ist keine gewöhnliche Datei und damit keine SoundFont.</source>
        <translation>“%1” is not a regular file and so not a SoundFont.</translation>
    </message>
    <message>
        <source>Die SoundFont „%1“ darf nicht gelesen werden.</source>
        <translation>The SoundFont “%1” may not be read.</translation>
    </message>
    <message>
        <source>„%1“ ist keine SoundFont: die Datei beginnt nicht wie eine SoundFont (.sf2) oder eine DLS-Datei.</source>
        <translation>“%1” is not a SoundFont: the file does not begin as a SoundFont (.sf2) or a DLS file does.</translation>
    </message>
    <message>
        <source> Der eingebaute Synthesizer spielt mit der SoundFont des Systems. Geben Sie bei --soundfont eine SoundFont-Datei (.sf2) an.</source>
        <translation> The built-in synthesizer plays with the system&apos;s SoundFont. Give a SoundFont file (.sf2) with --soundfont.</translation>
    </message>
    <message>
        <source> Die bisherige SoundFont spielt weiter. Wählen Sie eine SoundFont-Datei (.sf2 oder .sf3).</source>
        <translation> The SoundFont before plays on. Choose a SoundFont file (.sf2 or .sf3).</translation>
    </message>
    <message>
        <source>Die SoundFont „%1“ konnte nicht geladen werden (%2).</source>
        <translation>The SoundFont “%1” could not be loaded (%2).</translation>
    </message>
</context>
<context>
    <name>InstrumentNames</name>
    <message>
        <source>Schlagzeug</source>
        <translation>Drums</translation>
    </message>
</context>
<context>
    <name>RecentlyUsedFile</name>
    <message>
        <source>„%1“ ist keine Liste zuletzt benutzter Dateien (%2); sie bleibt, wie sie ist. Löschen Sie sie, damit sie neu angelegt wird.</source>
        <translation>“%1” is not a list of recently used files (%2); it stays as it is. Delete it to have it made anew.</translation>
    </message>
    <message>
        <source>Die Liste zuletzt benutzter Dateien „%1“ darf nicht gelesen werden (%2); sie bleibt, wie sie ist.</source>
        <translation>The list of recently used files “%1” may not be read (%2); it stays as it is.</translation>
    </message>
    <message>
        <source>Die Liste zuletzt benutzter Dateien „%1“ konnte nicht geschrieben werden (%2).</source>
        <translation>The list of recently used files “%1” could not be written (%2).</translation>
    </message>
</context>
<context>
    <name>TChannelsWindow</name>
    <message>
        <source>Kanäle</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>Lautstärke</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Stumm</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Solo</source>
        <translation>Solo</translation>
    </message>
</context>
<context>
    <name>TContextMenu</name>
    <message>
        <source>Kanäle…</source>
        <translation>Channels…</translation>
    </message>
    <message>
        <source>Als Audio speichern…</source>
        <translation>Save as audio…</translation>
    </message>
    <message>
        <source>Wiederholen</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>MIDI-Eingang</source>
        <translation>MIDI input</translation>
    </message>
    <message>
        <source>Kein Eingang</source>
        <translation>No input</translation>
    </message>
    <message>
        <source>%1 (getrennt)</source>
        <translation>%1 (disconnected)</translation>
    </message>
    <message>
        <source>Üben…</source>
        <translation>Practise…</translation>
    </message>
    <message>
        <source>Zuletzt geöffnet</source>
        <translation>Recently opened</translation>
    </message>
    <message>
        <source>Nichts</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Dieses Lied</source>
        <translation>This song</translation>
    </message>
    <message>
        <source>Die ganze Liste</source>
        <translation>The whole list</translation>
    </message>
    <message>
        <source>Zufällig</source>
        <translation>Shuffle</translation>
    </message>
    <message>
        <source>Liste…</source>
        <translation>Playlist…</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Laden</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Anhalten</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Abspielen</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Midi-Datei</source>
        <translation>MIDI file</translation>
    </message>
</context>
<context>
    <name>TPlayListWindow</name>
    <message>
        <source>Liste</source>
        <translation>Playlist</translation>
    </message>
    <message>
        <source> (nicht lesbar)</source>
        <translation> (cannot be read)</translation>
    </message>
</context>
<context>
    <name>TPracticeSession</name>
    <message>
        <source>Spur %1</source>
        <translation>Track %1</translation>
    </message>
    <message>
        <source>%1 – Kanal %2, %3</source>
        <translation>%1 – channel %2, %3</translation>
    </message>
    <message>
        <source>falsch</source>
        <translation>wrong</translation>
    </message>
    <message>
        <source>verpasst</source>
        <translation>missed</translation>
    </message>
    <message>
        <source>pünktlich</source>
        <translation>on time</translation>
    </message>
    <message>
        <source>%1 ms zu früh</source>
        <translation>%1 ms early</translation>
    </message>
    <message>
        <source>%1 ms zu spät</source>
        <translation>%1 ms late</translation>
    </message>
    <message>
        <source>Letzte Runde: %1</source>
        <translation>Last round: %1</translation>
    </message>
    <message>
        <source>Richtig %1 · Falsch %2 · Verpasst %3</source>
        <translation>Right %1 · wrong %2 · missed %3</translation>
    </message>
    <message>
        <source> · Abweichung: Median %1 ms, 90 % ±%2 ms</source>
        <translation> · off by: median %1 ms, 90 % ±%2 ms</translation>
    </message>
    <message>
        <source>„%1“ ist getrennt: das Lied spielt ohne Warten weiter.</source>
        <translation>“%1” is disconnected: the song plays on without waiting.</translation>
    </message>
</context>
<context>
    <name>TPracticeWindow</name>
    <message>
        <source>Üben</source>
        <translation>Practise</translation>
    </message>
    <message>
        <source>Warten</source>
        <translation>Wait</translation>
    </message>
    <message>
        <source>Metronom</source>
        <translation>Metronome</translation>
    </message>
    <message>
        <source>Üben – %1</source>
        <translation>Practise – %1</translation>
    </message>
</context>
<context>
    <name>TSongView</name>
    <message>
        <source> (Tempo %1 %)</source>
        <translation> (speed %1 %)</translation>
    </message>
    <message>
        <source> (Transponiert %1%2)</source>
        <translation> (transposed %1%2)</translation>
    </message>
    <message>
        <source> (kein Ton)</source>
        <translation> (no sound)</translation>
    </message>
</context>
<context>
    <name>TSoundChoice</name>
    <message>
        <source>Klang</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>Nur für den eingebauten Synthesizer</source>
        <translation>Only for the built-in synthesizer</translation>
    </message>
    <message>
        <source>%1 wird geladen…</source>
        <translation>Loading %1…</translation>
    </message>
    <message>
        <source>Andere…</source>
        <translation>Other…</translation>
    </message>
    <message>
        <source>Nachhall und Chorus…</source>
        <translation>Reverb and Chorus…</translation>
    </message>
    <message>
        <source>SoundFont wählen</source>
        <translation>Choose a SoundFont</translation>
    </message>
    <message>
        <source>SoundFont</source>
        <translation>SoundFont</translation>
    </message>
</context>
<context>
    <name>TSoundDialog</name>
    <message>
        <source>Nachhall und Chorus</source>
        <translation>Reverb and Chorus</translation>
    </message>
    <message>
        <source>Nachhall</source>
        <translation>Reverb</translation>
    </message>
    <message>
        <source>Chorus</source>
        <translation>Chorus</translation>
    </message>
    <message>
        <source>Stärke</source>
        <translation>Level</translation>
    </message>
    <message>
        <source>Raumgröße</source>
        <translation>Room size</translation>
    </message>
</context>
<context>
    <name>TSoundExport</name>
    <message>
        <source>Als Audio speichern</source>
        <translation>Save as audio</translation>
    </message>
    <message>
        <source>Als Audio speichern…</source>
        <translation>Save as audio…</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Als Audio speichern: %1</source>
        <translation>Save as audio: %1</translation>
    </message>
    <message>
        <source>Das Speichern ist noch nicht fertig. Abbrechen und schließen?</source>
        <translation>Saving is not finished yet. Cancel it and close?</translation>
    </message>
    <message>
        <source>Abbrechen und schließen</source>
        <translation>Cancel and close</translation>
    </message>
    <message>
        <source>Erst fertig speichern</source>
        <translation>Finish saving first</translation>
    </message>
    <message>
        <source>Nicht schließen</source>
        <translation>Don&apos;t close</translation>
    </message>
    <message>
        <source>%1 — noch %2</source>
        <translation>%1 — %2 left</translation>
    </message>
</context>
</TS>
