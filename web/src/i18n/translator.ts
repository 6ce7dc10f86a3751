// Rewrites the window's English texts in place when German is chosen, and puts every English
// source back when English returns. Pages write English; names of players, instances and other
// outside texts sit in excluded elements and are never touched.
import { type Language, translateText } from './translate';

export const TRANSLATION_EXCLUSIONS = [
  '[translate="no"]', 'script', 'style', 'textarea', 'code', 'pre', '.friend-copy h3', '.friend-copy p', '.mod-copy h3', '.mod-copy p',
  '.mod-copy small:not(.mod-state):not(.compatibility)', '.profile-card h2', '.profile-card small', '.news-tile-copy', '.news-article-copy',
  '.server-row-name', '.directory-server-title', '.server-detail h2', '.balloon-name',
].join(',');
const ATTRIBUTES = ['title', 'aria-label', 'placeholder'];

let language: Language = 'en';
const textMemory = new WeakMap<Node, { source: string; output: string }>();
const attributeMemory = new WeakMap<Element, Map<string, { source: string; output: string }>>();

function excluded(element: Element | null): boolean {
  if (!element) return false;
  if (element.closest(TRANSLATION_EXCLUSIONS)) return true;
  // The catalogue's instance select shows instance names except for its "new" entry.
  const option = element.closest('#catalog-instance option');
  if (option) return (option as HTMLOptionElement).value !== 'new';
  const trigger = element.closest<HTMLElement>('.bedrock-select-trigger');
  if (trigger) {
    const select = document.getElementById('catalog-instance') as HTMLSelectElement | null;
    if (select && trigger.previousElementSibling === select && select.value !== 'new') return true;
  }
  return false;
}

function translateNode(node: Text): void {
  if (excluded(node.parentElement)) return;
  const current = node.data;
  const memory = textMemory.get(node);
  const source = memory && memory.output === current ? memory.source : current;
  const output = translateText(source, language);
  textMemory.set(node, { source, output });
  if (output !== current) node.data = output;
}

function translateAttributes(element: Element): void {
  if (element.closest('[translate="no"]')) return;
  for (const name of ATTRIBUTES) {
    const current = element.getAttribute(name);
    if (current === null) continue;
    let memory = attributeMemory.get(element);
    if (!memory) attributeMemory.set(element, (memory = new Map()));
    const known = memory.get(name);
    const source = known && known.output === current ? known.source : current;
    const output = translateText(source, language);
    memory.set(name, { source, output });
    if (output !== current) element.setAttribute(name, output);
  }
}

function walk(node: Node): void {
  if (node instanceof Text) return translateNode(node);
  if (!(node instanceof Element) || excluded(node)) return;
  translateAttributes(node);
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n instanceof Element && n.matches(TRANSLATION_EXCLUSIONS) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n instanceof Text) translateNode(n);
    else translateAttributes(n as Element);
  }
}

let started = false;

export function startTranslator(): void {
  if (started) return;
  started = true;
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'childList') record.addedNodes.forEach(walk);
      else if (record.type === 'characterData' && record.target instanceof Text) translateNode(record.target);
      else if (record.type === 'attributes' && record.target instanceof Element && !excluded(record.target)) translateAttributes(record.target);
    }
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ATTRIBUTES });
  walk(document.body);
}

export function applyLanguage(setting: string | undefined): void {
  const next: Language = setting === 'de' ? 'de' : 'en';
  document.documentElement.lang = next;
  if (next === language) return;
  language = next;
  walk(document.body);
}

export function currentLanguage(): Language {
  return language;
}
