// Rebuilds a patch-note document as page content with no markup of its own choosing: the text
// is parsed into an inert document (nothing in it loads or runs) and walked; only plain text
// elements are rebuilt, without any attribute, and everything else keeps only its text.

export interface SourceNode {
  nodeType: number;
  nodeName: string;
  nodeValue: string | null;
  childNodes: ArrayLike<SourceNode>;
}

export interface Builder<T> {
  element(name: string): T;
  text(value: string): T;
  append(parent: T, child: T): void;
}

const DROPPED = new Set(['SCRIPT', 'STYLE', 'IFRAME', 'OBJECT', 'SVG', 'FORM']);
const KEPT = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'UL', 'OL', 'LI', 'STRONG', 'B', 'EM', 'I', 'CODE', 'PRE', 'BLOCKQUOTE', 'BR']);
const TEXT_NODE = 3;
const ELEMENT_NODE = 1;

export function rebuildChildren<T>(source: SourceNode, target: T, build: Builder<T>): void {
  for (const node of Array.from(source.childNodes)) {
    if (node.nodeType === TEXT_NODE) {
      build.append(target, build.text(node.nodeValue ?? ''));
      continue;
    }
    if (node.nodeType !== ELEMENT_NODE) continue;
    const name = node.nodeName.toUpperCase();
    if (DROPPED.has(name)) continue;
    if (KEPT.has(name)) {
      const copy = build.element(name.toLowerCase());
      rebuildChildren(node, copy, build);
      build.append(target, copy);
    } else {
      rebuildChildren(node, target, build);
    }
  }
}

// In the page: the answer's text becomes a fragment of fresh elements.
export function sanitizePatchNotes(html: string): DocumentFragment {
  const inert = new DOMParser().parseFromString(html, 'text/html');
  const fragment = document.createDocumentFragment();
  rebuildChildren<Node>(inert.body, fragment, {
    element: (name) => document.createElement(name),
    text: (value) => document.createTextNode(value),
    append: (parent, child) => void parent.appendChild(child),
  });
  return fragment;
}
