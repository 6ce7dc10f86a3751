// Translating one text: the table first, then the pattern rules; surrounding white space stays.
import { germanTexts } from './german';

export type Language = 'en' | 'de';

const RULES: [RegExp, (m: RegExpExecArray) => string][] = [
  [/^Launch (.+)$/s, (m) => `Starten ${m[1]}`],
  [/^Launching (.+)$/s, (m) => `Startet ${m[1]}`],
  [/^Running (.+)$/s, (m) => `Läuft ${m[1]}`],
  [/^(\d+) clients? running$/, (m) => `${m[1]} ${m[1] === '1' ? 'laufende Instanz' : 'laufende Instanzen'}`],
  [/^(\d+) running · latest 2,000 lines$/, (m) => `${m[1]} laufend · letzte 2.000 Zeilen`],
  [/^(\d+) of (\d+) servers$/, (m) => `${m[1]} von ${m[2]} Servern`],
  [/^(\d+) servers(?: · (\d+) responding)?$/, (m) => `${m[1]} Server${m[2] === undefined ? '' : ` · ${m[2]} antworten`}`],
  [/^Status checked (.+)\. Refreshes are cached for one minute\.$/s, (m) => `Status um ${m[1]} geprüft. Abfragen werden eine Minute zwischengespeichert.`],
  [/^(.+) projects$/s, (m) => `${m[1]} Projekte`],
  [/^Requests(\d+)$/, (m) => `Anfragen${m[1]}`],
];

export function translateText(text: string, language: Language): string {
  if (language !== 'de') return text;
  const key = text.trim();
  if (!key) return text;
  const table = germanTexts.get(key);
  if (table !== undefined) return text.replace(key, () => table);
  for (const [pattern, german] of RULES) {
    const match = pattern.exec(key);
    if (match) {
      const output = german(match);
      return text.replace(key, () => output);
    }
  }
  return text;
}
