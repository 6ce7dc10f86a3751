// The account popover, the instance picker and the browser sign-in dialog.
import { fillPlayerHeads, playerHeadCanvas } from '../home/player-heads';
import { html, render, type TemplateResult } from 'lit-html';
import { unsafeHTML } from 'lit-html/directives/unsafe-html.js';
import { invokeCommand, isDesktop } from '../bridge';
import { pixelIcon } from '../controls/icons';
import { showNotice } from '../controls/notices';
import { closeModal, modalGeneration, openAnchoredPopover, openModal, type PopoverHandle } from '../controls/surface';
import { shellContext } from './context';
import { runtimeOf } from '../state/defaults';
import type { Account, Profile } from '../state/types';
import { accountCaption, type ListedAccount, NAME_PATTERN, NameCheck } from './account-rules';

const icon = (name: string) => unsafeHTML(pixelIcon(name));

export const SIGN_IN_POLL_MS = 750;

export interface AccountPopoverOptions {
  active: Account | null;
  running: boolean;
  onAdd(): void;
  onChanged(account: Account | null): void;
  notify(text: string): void;
}

interface Popover {
  element: HTMLElement;
  anchor: HTMLElement;
  handle: PopoverHandle;
  generation: number;
  options: AccountPopoverOptions;
  accounts: ListedAccount[];
  activeUuid: string | null;
  busy: boolean;
  loading: boolean;
  status: string;
  view: 'list' | 'remove' | 'rename';
  removing: ListedAccount | null;
  rename: { allowed: boolean; check: NameCheck; confirm: string };
}

let popover: Popover | null = null;
let generation = 0;

const current = (p: Popover) => popover === p && p.generation === generation && p.element.isConnected && p.anchor.isConnected;

export function closeAccountPopover(restoreFocus = false, immediate = false): void {
  const p = popover;
  if (!p) return;
  generation += 1;
  popover = null;
  p.anchor.setAttribute('aria-expanded', 'false');
  p.handle.close(() => {
    p.handle();
    p.element.remove();
  }, !immediate);
  if (restoreFocus && p.anchor.isConnected) p.anchor.focus();
}

function listView(p: Popover): TemplateResult {
  const off = p.busy || p.loading;
  const hasActive = p.activeUuid !== null;
  const actions = p.view === 'remove' && p.removing
    ? html`<div class="account-remove-confirm"><p>Remove <span translate="no">${p.removing.name}</span>?</p>
        <button class="button" id="account-remove-cancel" ?disabled=${off}>Cancel</button>
        <button class="button primary" id="account-remove-confirm" ?disabled=${off}>Remove</button></div>`
    : html`<div class="account-actions">
        <button class="button" id="account-refresh" ?disabled=${off || !hasActive}>${icon('refresh')}<span>Refresh account</span></button>
        <button class="button" id="account-rename" ?disabled=${off || !hasActive || p.options.running}>${icon('edit')}<span>Change name</span></button>
        <button class="button primary" id="account-add" ?disabled=${off} data-test="account-add">${icon('plus')}<span>Add account</span></button></div>`;
  return html`<header><h2>Accounts</h2><button class="button square" id="account-close" aria-label="Close accounts" title="Close accounts">${icon('close')}</button></header>
    <div class="saved-accounts">${p.accounts.length === 0 ? html`<p class="muted">No saved accounts</p>` : p.accounts.map((a) => html`
      <div class="saved-account ${a.uuid === p.activeUuid ? 'selected' : ''}">
        <button class="account-pick" data-account=${a.uuid} ?disabled=${off}>${playerHeadCanvas(a.uuid)}
          <span><strong translate="no">${a.name}</strong><small>${accountCaption(a, p.activeUuid)}</small></span>${a.uuid === p.activeUuid ? icon('check') : ''}</button>
        <button class="button square" data-remove-account=${a.uuid} aria-label=${`Remove ${a.name}`} title="Remove account" ?disabled=${off}>${icon('trash')}</button>
      </div>`)}</div>
    ${actions}
    <p class="account-status" role="status">${p.status}</p>`;
}

function renameView(p: Popover): TemplateResult {
  const r = p.rename;
  const off = p.busy || !r.allowed;
  return html`<header><button class="button square" id="account-back" aria-label="Back to accounts" title="Back to accounts">${icon('back')}</button>
      <h2>Change Minecraft name</h2></header>
    <form id="rename-account-form" novalidate>
      <label><span>New name</span><input id="account-new-name" minlength="3" maxlength="16" pattern="[A-Za-z0-9_]{3,16}" autocomplete="off"
        spellcheck="false" required ?disabled=${off} .value=${p.options.active?.name ?? ''} /></label>
      <small>Minecraft allows a name change every 30 days.</small>
      <div class="rename-buttons"><button class="button" type="button" id="account-check" ?disabled=${off}>Check</button>
        <button class="button primary" type="submit" ?disabled=${p.busy || !r.allowed || !r.check.confirmed}>Change name</button></div>
      <div class="rename-confirm">${r.confirm ? html`<p>Change <span translate="no">${p.options.active?.name ?? ''}</span> to <span translate="no">${r.confirm}</span>?</p>
        <button class="button" type="button" id="rename-cancel">Cancel</button><button class="button primary" type="button" id="rename-confirm">Confirm</button>` : ''}</div>
    </form>
    <p class="account-status" role="status">${p.status}</p>`;
}

function draw(p: Popover): void {
  const focusedId = p.element.contains(document.activeElement) ? (document.activeElement as HTMLElement).id : '';
  render(p.view === 'rename' ? renameView(p) : listView(p), p.element);
  fillPlayerHeads(p.element);
  const same = focusedId ? p.element.querySelector<HTMLElement>(`#${focusedId}:not([disabled])`) : null;
  (same ?? p.element.querySelector<HTMLElement>('button:not([disabled]), input:not([disabled])'))?.focus();
}

function runAccountCommand(p: Popover, name: string, args: Record<string, unknown>, success: string): void {
  if (p.busy || p.loading || !isDesktop()) return;
  p.busy = true;
  p.status = 'Please wait…';
  draw(p);
  invokeCommand<Account | null>(name, args).then((answer) => {
    if (current(p)) closeAccountPopover();
    p.options.onChanged(name === 'remove_account' ? null : answer);
    p.options.notify(success);
  }, (error) => {
    if (current(p)) {
      p.status = String(error);
    } else p.options.notify(String(error));
  }).finally(() => {
    if (!current(p)) return;
    p.busy = false;
    draw(p);
  });
}

function openRename(p: Popover): void {
  if (p.busy || !p.activeUuid || p.options.running || !current(p)) return;
  p.view = 'rename';
  p.rename = { allowed: false, check: new NameCheck(), confirm: '' };
  p.status = 'Checking account…';
  draw(p);
  invokeCommand<{ nameChangeAllowed: boolean }>('username_info').then((info) => {
    p.rename.allowed = Boolean(info.nameChangeAllowed);
    p.status = p.rename.allowed ? '' : 'Minecraft does not allow a name change yet.';
  }, (error) => (p.status = String(error))).finally(() => {
    if (!current(p) || p.view !== 'rename') return;
    draw(p);
    const field = p.element.querySelector<HTMLInputElement>('#account-new-name');
    if (field && !field.disabled) {
      field.focus();
      field.select();
    }
  });
}

function onPopoverClick(p: Popover, event: MouseEvent): void {
  const button = (event.target as HTMLElement).closest<HTMLButtonElement>('button');
  if (!button || button.disabled) return;
  const id = button.id;
  if (id === 'account-close') return closeAccountPopover(true);
  if (button.dataset.account) {
    if (button.dataset.account === p.activeUuid) return closeAccountPopover(true);
    return runAccountCommand(p, 'switch_account', { uuid: button.dataset.account }, 'Account selected.');
  }
  if (button.dataset.removeAccount) {
    if (p.busy) return;
    p.removing = p.accounts.find((a) => a.uuid === button.dataset.removeAccount) ?? null;
    p.view = 'remove';
    return draw(p);
  }
  if (id === 'account-remove-cancel') {
    p.view = 'list';
    return draw(p);
  }
  if (id === 'account-remove-confirm' && p.removing) return runAccountCommand(p, 'remove_account', { uuid: p.removing.uuid }, 'Account removed.');
  if (id === 'account-refresh') return runAccountCommand(p, 'refresh_account', {}, 'Account refreshed.');
  if (id === 'account-rename') return openRename(p);
  if (id === 'account-add') {
    if (p.busy || p.loading) return;
    closeAccountPopover();
    return p.options.onAdd();
  }
  if (id === 'account-back') {
    if (p.busy) return;
    p.view = 'list';
    p.status = p.options.running && p.activeUuid ? 'Close the client to change your name.' : '';
    return draw(p);
  }
  if (id === 'account-check') return checkName(p);
  if (id === 'rename-cancel') {
    p.rename.confirm = '';
    return draw(p);
  }
  if (id === 'rename-confirm') {
    const name = p.rename.confirm;
    p.rename.confirm = '';
    return runAccountCommand(p, 'change_username', { name }, 'Minecraft name changed.');
  }
}

function checkName(p: Popover): void {
  if (p.busy || !p.rename.allowed) return;
  const field = p.element.querySelector<HTMLInputElement>('#account-new-name')!;
  const name = field.value.trim();
  if (!NAME_PATTERN.test(name)) {
    p.status = 'Use 3–16 letters, numbers or underscores.';
    return draw(p);
  }
  const ticket = p.rename.check.start();
  p.busy = true;
  p.status = 'Checking name…';
  draw(p);
  invokeCommand<{ status: string }>('check_username', { name }).then((answer) => {
    const text = p.rename.check.answer(ticket, name, answer.status);
    if (text !== null) p.status = text;
  }, (error) => {
    if (ticket === p.rename.check.counter) p.status = String(error);
  }).finally(() => {
    if (!current(p) || p.view !== 'rename') return;
    p.busy = false;
    draw(p);
  });
}

export function openAccountPopover(anchor: HTMLElement, options: AccountPopoverOptions, mode: 'toggle' | 'hint'): void {
  if (popover) {
    if (popover.handle.isClosing()) {
      popover.handle.open();
      popover.anchor.setAttribute('aria-expanded', 'true');
      return;
    }
    if (mode === 'hint') return popover.handle.hint();
    return closeAccountPopover(true);
  }
  generation += 1;
  anchor.setAttribute('aria-expanded', 'true');
  anchor.setAttribute('aria-haspopup', 'dialog');
  const element = document.createElement('section');
  element.className = 'anchored-popover accounts-dropdown';
  element.setAttribute('role', 'dialog');
  element.setAttribute('aria-label', 'Minecraft accounts');
  document.body.append(element);
  const active = options.active;
  const p: Popover = {
    element, anchor, generation, options, handle: null as unknown as PopoverHandle,
    accounts: active ? [{ ...active }] : [], activeUuid: active?.uuid ?? null, busy: false, loading: isDesktop(),
    status: isDesktop() ? 'Loading accounts…' : 'Sign-in is available in the desktop launcher.',
    view: 'list', removing: null, rename: { allowed: false, check: new NameCheck(), confirm: '' },
  };
  popover = p;
  draw(p);
  p.handle = openAnchoredPopover(element, anchor, { width: 344, preferred: 'down', align: 'start', dismiss: () => closeAccountPopover(true) });
  element.addEventListener('click', (event) => onPopoverClick(p, event));
  element.addEventListener('input', (event) => {
    if ((event.target as HTMLElement).id !== 'account-new-name') return;
    p.rename.check.edited();
    p.rename.confirm = '';
    p.status = '';
    const submit = element.querySelector<HTMLButtonElement>('#rename-account-form [type="submit"]');
    if (submit) submit.disabled = true;
    const area = element.querySelector('.rename-confirm');
    if (area) area.replaceChildren();
    const line = element.querySelector('.account-status');
    if (line) line.textContent = '';
  });
  element.addEventListener('submit', (event) => {
    event.preventDefault();
    const field = element.querySelector<HTMLInputElement>('#account-new-name');
    if (p.busy || !p.rename.allowed || !field || !p.rename.check.canChange(field.value)) return;
    p.rename.confirm = p.rename.check.confirmed;
    draw(p);
  });
  if (!isDesktop()) return;
  invokeCommand<{ accounts: ListedAccount[]; activeUuid: string | null }>('list_accounts').then((list) => {
    if (!current(p)) return;
    p.accounts = list.accounts;
    p.activeUuid = list.activeUuid;
    p.status = options.running && p.activeUuid ? 'Close the client to change your name.' : '';
  }, (error) => {
    if (current(p)) p.status = String(error);
  }).finally(() => {
    if (!current(p)) return;
    p.loading = false;
    draw(p);
  });
}

// The instance picker of the launch bar.
let picker: { element: HTMLElement; anchor: HTMLElement; handle: PopoverHandle; cleanup: () => void } | null = null;

export function closeInstancePicker(immediate = false): void {
  const p = picker;
  if (!p) return;
  picker = null;
  p.cleanup();
  p.anchor.setAttribute('aria-expanded', 'false');
  p.handle.close(() => {
    p.handle();
    p.element.remove();
  }, !immediate);
}

export function openInstancePicker(anchor: HTMLElement, profiles: Profile[], activeId: string,
  pick: (id: string) => void, create: () => void, edit: (id: string) => void): void {
  if (picker) {
    if (picker.handle.isClosing()) {
      picker.handle.open();
      picker.anchor.setAttribute('aria-expanded', 'true');
      picker.element.querySelector<HTMLInputElement>('input')?.focus();
    } else closeInstancePicker();
    return;
  }
  const element = document.createElement('section');
  element.className = 'anchored-popover instance-popover';
  element.setAttribute('role', 'dialog');
  element.setAttribute('aria-label', 'Select instance');
  render(html`<input type="search" class="instance-popover-search" aria-label="Search instances" placeholder="Search instances…" />
    <div class="instance-options">${profiles.map((p) => html`<div class="instance-option ${p.id === activeId ? 'current' : ''}">
      <button class="instance-pick" data-pick=${p.id}>${icon(runtimeOf(p) === 'native' ? 'velmora' : 'cube')}
        <span><strong translate="no">${p.name}</strong><small>Minecraft ${p.version}</small></span>${p.id === activeId ? icon('check') : ''}</button>
      <button class="button square" data-pick-edit=${p.id} aria-label=${`Edit ${p.name}`} title=${`Edit ${p.name}`}>${icon('settings')}</button>
    </div>`)}</div>
    <footer><button class="button primary" data-pick-new>${icon('plus')}<span>New instance</span></button></footer>`, element);
  document.body.append(element);
  anchor.setAttribute('aria-expanded', 'true');
  const handle = openAnchoredPopover(element, anchor, { width: 420, preferred: 'up', align: 'start' });
  const search = element.querySelector<HTMLInputElement>('input')!;
  search.addEventListener('input', () => {
    const needle = search.value.toLowerCase();
    element.querySelectorAll<HTMLElement>('.instance-option').forEach((row) => {
      row.hidden = !(row.textContent ?? '').toLowerCase().includes(needle);
    });
  });
  element.addEventListener('click', (event) => {
    const button = (event.target as HTMLElement).closest<HTMLElement>('button');
    if (!button) return;
    const { pick: id, pickEdit } = button.dataset;
    const isNew = button.dataset.pickNew !== undefined;
    if (!id && !pickEdit && !isNew) return;
    closeInstancePicker(true);
    if (id) pick(id);
    else if (pickEdit) edit(pickEdit);
    else create();
  });
  const outside = (event: PointerEvent) => {
    const target = event.target as Node;
    if (picker && !element.contains(target) && !anchor.contains(target)) closeInstancePicker();
  };
  const keys = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || !picker || picker.handle.isClosing()) return;
    event.preventDefault();
    closeInstancePicker();
    anchor.focus();
  };
  document.addEventListener('pointerdown', outside, true);
  document.addEventListener('keydown', keys);
  picker = { element, anchor, handle, cleanup: () => {
    document.removeEventListener('pointerdown', outside, true);
    document.removeEventListener('keydown', keys);
  } };
  search.focus();
}

// Sign-in through the core's Microsoft window, followed by a dialog here.
let pollTimer = 0;

export async function browserSignIn(launchAfter = false): Promise<void> {
  clearTimeout(pollTimer);
  const before = modalGeneration;
  await closeModal(true, false);
  if (modalGeneration !== before + 1) return;
  const dialog = openModal('Microsoft sign-in', html`<p class="sign-in-text">Connecting…</p>`, html`<button class="button" data-action="dismiss">Cancel</button>`);
  if (!dialog) return;
  const mine = modalGeneration;
  const stillOpen = () => modalGeneration === mine && dialog.isConnected;
  try {
    await invokeCommand('begin_browser_login');
  } catch (error) {
    if (stillOpen()) throw error;
    return;
  }
  if (!stillOpen()) return;
  // In place of "Connecting…": render() adds to what a container already holds.
  const content = dialog.querySelector<HTMLElement>('.modal-content')!;
  content.replaceChildren();
  render(html`<p class="sign-in-text">Complete your sign-in in the Microsoft window.</p>
    <p id="login-status" role="status" aria-live="polite">Waiting for your Minecraft account…</p>`, content);
  const poll = () => {
    if (!stillOpen()) return;
    invokeCommand<boolean>('poll_browser_login').then(async (done) => {
      if (!stillOpen()) return;
      if (!done) {
        pollTimer = window.setTimeout(poll, SIGN_IN_POLL_MS);
        return;
      }
      // The attempt is over: closing the dialog now only sends cancellations with nothing to end.
      await closeModal();
      await shellContext.model.refreshState().catch(() => {});
      shellContext.renderShell();
      if (launchAfter) shellContext.startLaunch();
      else showNotice('Signed in.');
    }, (error) => {
      const line = dialog.querySelector('#login-status');
      if (stillOpen() && line) line.textContent = String(error);
    });
  };
  pollTimer = window.setTimeout(poll, SIGN_IN_POLL_MS);
}
