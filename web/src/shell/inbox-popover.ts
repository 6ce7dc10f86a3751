// The title bar's inbox popover: anchored to the bell, with a header, a close button and the inbox
// body. The body asks for the messages only with an account and the desktop bridge; a failure
// (such as a build without the community service) shows as the body's status line.
import { html, render } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { openAnchoredPopover, type PopoverHandle } from '../controls/surface';

interface InboxMessage {
  title?: unknown;
  senderName?: unknown;
}

interface Inbox {
  element: HTMLElement;
  bell: HTMLElement;
  handle: PopoverHandle;
  generation: number;
}

let inbox: Inbox | null = null;
let generation = 0;

const icon = (name: string) => unsafeHTML(pixelIcon(name));

function firstButton(element: HTMLElement): void {
  element.querySelector<HTMLElement>('button')?.focus();
}

function showBody(p: Inbox, status: string, messages: InboxMessage[] = []): void {
  if (inbox !== p || p.generation !== generation) return;
  const body = p.element.querySelector<HTMLElement>('.inbox-body');
  if (!body) return;
  render(html`${messages.length > 0 ? html`<ul class="inbox-list" aria-label="Messages">${messages.map((m) => html`<li>
      ${icon('mail')}<strong>${String(m.title ?? '')}</strong><small>${String(m.senderName || 'Velmora')}</small></li>`)}</ul>` : ''}
    <p class="inbox-status muted" role="status">${status}</p>`, body);
}

export function closeInboxPopover(focusBell = false, immediate = false): void {
  const p = inbox;
  if (!p) return;
  inbox = null;
  generation += 1;
  p.bell.setAttribute('aria-expanded', 'false');
  if (focusBell && p.bell.isConnected) p.bell.focus();
  p.handle.close(() => {
    p.handle();
    p.element.remove();
  }, !immediate);
}

// Opens the popover at the bell, or closes it when open (opening it again while it closes).
export function toggleInboxPopover(bell: HTMLElement, signedIn: boolean): void {
  if (inbox) {
    if (inbox.handle.isClosing()) {
      inbox.handle.open();
      inbox.bell.setAttribute('aria-expanded', 'true');
      firstButton(inbox.element);
    } else closeInboxPopover(true);
    return;
  }
  generation += 1;
  const element = document.createElement('section');
  element.className = 'anchored-popover inbox-dropdown';
  element.setAttribute('role', 'dialog');
  element.setAttribute('aria-label', 'Inbox');
  render(html`<header><h2>Inbox</h2><button class="button square" id="close-inbox" aria-label="Close inbox" title="Close inbox">${icon('close')}</button></header>
    <div class="inbox-body"></div>`, element);
  (document.querySelector('.window') ?? document.body).append(element);
  bell.setAttribute('aria-expanded', 'true');
  const p: Inbox = { element, bell, generation, handle: null as unknown as PopoverHandle };
  inbox = p;
  p.handle = openAnchoredPopover(element, bell, { width: 450, preferred: 'down', align: 'end', dismiss: () => closeInboxPopover(true) });
  element.querySelector('#close-inbox')!.addEventListener('click', () => closeInboxPopover(true));
  firstButton(element);
  if (!signedIn || !isDesktop()) {
    showBody(p, 'Sign in to view your inbox.');
    return;
  }
  showBody(p, 'Loading messages…');
  invokeCommand<{ inbox?: unknown }>('launcher_inbox').then((answer) => {
    const messages = Array.isArray(answer?.inbox) ? (answer.inbox as InboxMessage[]) : [];
    showBody(p, messages.length > 0 ? '' : 'No messages.', messages);
  }, (error) => showBody(p, String(error)));
}
