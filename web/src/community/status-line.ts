import { isDesktop } from '../bridge';
// The status line of a community view: writing the text it already shows changes nothing, so a
// failure repeated by every poll is announced once.
export function setStatusLine(root: ParentNode, selector: string, text: string): void {
  const line = root.querySelector<HTMLElement>(selector);
  if (line && line.textContent !== text) line.textContent = text;
}

// Starts a freshly mounted view: wires and draws it, then loads it when an account is signed in
// and the desktop bridge is there (the preview says where the view works). True when it loads.
export function startView(view: { signedIn: boolean; wire(): void; draw(): void; status(text: string): void; load(): void }): boolean {
  view.wire();
  view.draw();
  if (!view.signedIn) return false;
  if (!isDesktop()) {
    view.status('Available in the desktop launcher.');
    return false;
  }
  view.load();
  return true;
}
