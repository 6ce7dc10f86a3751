// The title bar's inbox popover: anchored to the bell, with a header, a close button and the inbox
// (community/inbox.ts), which asks for the messages only with an account and the desktop bridge.
import { html, render } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { inboxMarkup, mountInbox } from '../community/inbox';
import { pixelIcon } from '../controls/icons';
import { openAnchoredPopover, type PopoverHandle } from '../controls/surface';

interface Inbox {
  element: HTMLElement;
  bell: HTMLElement;
  handle: PopoverHandle;
}

let inbox: Inbox | null = null;

const icon = (name: string) => unsafeHTML(pixelIcon(name));

function firstButton(element: HTMLElement): void {
  element.querySelector<HTMLElement>('button')?.focus();
}

export function closeInboxPopover(focusBell = false, immediate = false): void {
  const p = inbox;
  if (!p) return;
  inbox = null;
  p.bell.setAttribute('aria-expanded', 'false');
  if (focusBell && p.bell.isConnected) p.bell.focus();
  p.handle.close(() => {
    p.handle();
    p.element.remove();
  }, !immediate);
}

// Opens the popover at the bell, or closes it when open (opening it again while it closes).
// `friendRequests` is what a friend-request message's button does.
export function toggleInboxPopover(bell: HTMLElement, uuid: string | null, friendRequests: () => void): void {
  if (inbox) {
    if (inbox.handle.isClosing()) {
      inbox.handle.open();
      inbox.bell.setAttribute('aria-expanded', 'true');
      firstButton(inbox.element);
    } else closeInboxPopover(true);
    return;
  }
  const element = document.createElement('section');
  element.className = 'anchored-popover inbox-dropdown';
  element.setAttribute('role', 'dialog');
  element.setAttribute('aria-label', 'Inbox');
  render(html`<header><h2>Inbox</h2><button class="button square" id="close-inbox" aria-label="Close inbox" title="Close inbox">${icon('close')}</button></header>
    <div class="inbox-body">${inboxMarkup(uuid !== null)}</div>`, element);
  (document.querySelector('.window') ?? document.body).append(element);
  bell.setAttribute('aria-expanded', 'true');
  const p: Inbox = { element, bell, handle: null as unknown as PopoverHandle };
  inbox = p;
  p.handle = openAnchoredPopover(element, bell, { width: 450, preferred: 'down', align: 'end', dismiss: () => closeInboxPopover(true) });
  element.querySelector('#close-inbox')!.addEventListener('click', () => closeInboxPopover(true));
  mountInbox(uuid, friendRequests, element.querySelector<HTMLElement>('.inbox-page'));
  firstButton(element);
}
