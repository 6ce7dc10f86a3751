import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { BASE_TEXTS, germanTexts, MORE_TEXTS } from '../src/i18n/german';
import { translateText } from '../src/i18n/translate';

const de = (text: string) => translateText(text, 'de');

describe('German table', () => {
  it('holds 73 base and 292 further entries, none repeated', () => {
    assert.equal(BASE_TEXTS.length, 73);
    assert.equal(MORE_TEXTS.length, 292);
    assert.equal(germanTexts.size, 365);
    assert.equal(new Set(BASE_TEXTS.map(([en]) => en)).size, 73);
  });

  it('uses the given German texts', () => {
    const given: [string, string][] = [
      ['Sign in to play', 'Anmelden'], ['Fancy UI font', 'Velmora-Schrift'], ['Installing...', 'Wird installiert…'], ['Loading…', 'Wird geladen…'],
      ['Home', 'Start'], ['Locker', 'Spind'], ['Game logs', 'Spielprotokoll'], ['Release channel', 'Update-Kanal'],
      ['Select the text and press Ctrl+C to copy.', 'Markiere den Text und drücke Strg+C zum Kopieren.'],
      ['Enter a unique instance name.', 'Gib einen noch nicht verwendeten Instanznamen ein.'], ['Install into world', 'Installieren in Welt'],
    ];
    for (const [en, german] of given) assert.equal(de(en), german, en);
    for (const same of ['UPDATE', 'Client', 'Mods', 'Shop', 'Modpacks', 'Downloads', 'Audio', 'Launcher', 'Build', 'Name', 'Navigation', 'Status', 'Server', 'Offline', 'Online']) {
      assert.equal(germanTexts.get(same), same);
    }
  });
});

describe('translateText', () => {
  it('keeps surrounding white space and leaves English alone', () => {
    assert.equal(de('  Settings '), '  Einstellungen ');
    assert.equal(translateText('  Settings ', 'en'), '  Settings ');
    assert.equal(de('Something nobody wrote'), 'Something nobody wrote');
    assert.equal(de('   '), '   ');
  });

  it('applies the pattern rules to whole texts only', () => {
    const cases: [string, string][] = [
      ['Launch Velmora 1.21.11', 'Starten Velmora 1.21.11'],
      ['Launching 1.21.11', 'Startet 1.21.11'],
      ['Running 26.1', 'Läuft 26.1'],
      ['1 client running', '1 laufende Instanz'],
      ['3 clients running', '3 laufende Instanzen'],
      ['2 running · latest 2,000 lines', '2 laufend · letzte 2.000 Zeilen'],
      ['4 of 12 servers', '4 von 12 Servern'],
      ['12 servers', '12 Server'],
      ['12 servers · 9 responding', '12 Server · 9 antworten'],
      ['Status checked 14:02. Refreshes are cached for one minute.', 'Status um 14:02 geprüft. Abfragen werden eine Minute zwischengespeichert.'],
      ['1,204 projects', '1,204 Projekte'],
      ['Requests3', 'Anfragen3'],
      ['Launch', 'Launch'],
      ['x clients running', 'x clients running'],
    ];
    for (const [en, german] of cases) assert.equal(de(en), german, en);
  });

  it('never reads a replacement pattern out of the text', () => {
    assert.equal(de('Launch $& $1'), 'Starten $& $1');
  });

  it('does not translate its own German output again', () => {
    for (const [, german] of [...BASE_TEXTS, ...MORE_TEXTS]) {
      if (germanTexts.has(german)) continue;
      assert.equal(de(german), german, german);
    }
  });
});
